// Company presets kept by the backend (personal or shared with the whole company), their form for
// the pipeline's edit step, and the import of Lightroom preset files.
import { apiRequest } from "../../platform/api";
import { invokeCommand, isDesktopShell } from "../../platform/shell/core";
import { open as openDialog } from "../../platform/shell/dialog";
import { normalizeAdjustments, type Adjustments } from "../pixels/adjustments";
import { parseLightroomPreset, type ParsedPreset } from "./lightroom";

export type PresetScope = "usuario" | "tenant";

export interface FotoPreset {
  id: number;
  nome: string;
  ajustes: Partial<Adjustments>;
  escopo: PresetScope;
  origem?: string | null;
  pode_editar: boolean;
}

export interface AutoEditPreset {
  id: number;
  name: string;
  adj: Adjustments;
  escopo: PresetScope;
  origem?: string | null;
  canEdit: boolean;
  builtin: boolean;
}

const BASE = "/api/galerias-admin/foto-presets";

export function toAutoEditPreset(p: FotoPreset): AutoEditPreset {
  return {
    id: p.id,
    name: p.nome,
    adj: normalizeAdjustments(p.ajustes),
    escopo: p.escopo,
    origem: p.origem,
    canEdit: p.pode_editar,
    builtin: false,
  };
}

export async function listFotoPresets(): Promise<FotoPreset[]> {
  const answer = await apiRequest<{ presets?: FotoPreset[] } | null>(BASE);
  return answer?.presets ?? [];
}

export async function createFotoPreset(preset: {
  nome: string;
  escopo: PresetScope;
  ajustes: Partial<Adjustments>;
}): Promise<FotoPreset> {
  const answer = await apiRequest<{ preset: FotoPreset }>(BASE, {
    method: "POST",
    body: { nome: preset.nome, escopo: preset.escopo, ajustes: preset.ajustes },
  });
  return answer.preset;
}

export async function deleteFotoPreset(id: number): Promise<void> {
  await apiRequest(`${BASE}/${id}`, { method: "DELETE" });
}

export async function importLightroomPresets(
  presets: { nome: string; ajustes: Partial<Adjustments> }[],
  escopo: PresetScope,
): Promise<{ presets: FotoPreset[]; importados: number }> {
  const answer = await apiRequest<{ presets?: FotoPreset[]; importados?: number } | null>(`${BASE}/import-lightroom`, {
    method: "POST",
    body: { escopo, presets: presets.map((p) => ({ nome: p.nome, ajustes: p.ajustes })) },
  });
  return { presets: answer?.presets ?? [], importados: answer?.importados ?? 0 };
}

/** Multi-file picker over the shell's dialog binding; the chosen paths, [] when cancelled. */
async function pickPresetFiles(): Promise<string[]> {
  const chosen = await openDialog({
    multiple: true,
    title: "Selecione presets do Lightroom",
    filters: [{ name: "Preset Lightroom", extensions: ["xmp", "lrtemplate"] }],
  });
  if (!chosen) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/** Lightroom presets the operator picks; unreadable or unknown files are left out. */
export async function pickLightroomPresets(): Promise<ParsedPreset[]> {
  if (!isDesktopShell()) return [];
  const paths = await pickPresetFiles();
  const parsed: ParsedPreset[] = [];
  for (const path of paths) {
    try {
      const text = await invokeCommand<string>("read_text_file", { path });
      const preset = parseLightroomPreset(text, baseName(path));
      if (preset) parsed.push(preset);
    } catch {
      // a file that cannot be read is skipped
    }
  }
  return parsed;
}
