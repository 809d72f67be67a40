// What the layout step and the layout library share: copies, JSON export and the file import.
import { openFileDialog, saveTextFile } from "../../platform/files/nativeFiles";
import { invokeCommand } from "../../platform/shell/core";
import { newConviteId, type ConviteLayout } from "../model";
import { exportLayoutJson, readLayoutStore, saveLocalLayout, type TenantId } from "../store";

export const UNSAVED_SWITCH = "Há alterações não salvas neste layout. Trocar mesmo assim?";
export const UNSAVED_LEAVE = "Há alterações não salvas neste layout. Sair mesmo assim?";

export const errorText = (err: unknown, fallback: string) =>
  err instanceof Error && err.message ? err.message : fallback;

/** A copy under a new id that the server does not know yet. */
export function layoutCopy(layout: ConviteLayout, patch: Partial<ConviteLayout> = {}): ConviteLayout {
  return { ...layout, id: newConviteId("tpl"), serverId: null, ...patch };
}

/** The label of a layout in lists: its name, " · modelo" for a company model, " · só neste PC" when never sent. */
export function layoutLabel(l: ConviteLayout): string {
  return `${l.nome}${l.codigoTurmaId === null ? " · modelo" : ""}${l.serverId === null ? " · só neste PC" : ""}`;
}

/** The list with the saved layout first, replacing the entry with its id. */
export const withSavedFirst = (list: readonly ConviteLayout[], saved: ConviteLayout) => [
  saved,
  ...list.filter((l) => l.id !== saved.id),
];

/** Writes the layout's JSON where the user chooses; true when written. */
export function exportLayoutFile(layout: ConviteLayout): Promise<boolean> {
  const name = layout.nome ? `${layout.nome}.json` : "layout-convite.json";
  return saveTextFile(name, exportLayoutJson(layout), "json");
}

/** One path from the open dialog, or null when cancelled. */
export async function pickOne(options: Parameters<typeof openFileDialog>[0]): Promise<string | null> {
  const answer = await openFileDialog({ ...options, multiple: false });
  if (Array.isArray(answer)) return typeof answer[0] === "string" ? answer[0] : null;
  return typeof answer === "string" ? answer : null;
}

export const readTextFile = (path: string) => invokeCommand<string>("read_text_file", { path });

/** Going on with a layout: this computer keeps a copy for the next steps, still pending when it was. */
export function keepForNextSteps(tenant: TenantId, layout: ConviteLayout): void {
  const pending = readLayoutStore(tenant).pendentes.includes(layout.id);
  saveLocalLayout(tenant, layout, pending);
}
