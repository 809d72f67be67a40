// The per-tenant layout store in local storage, its synchronisation with the server's templates,
// JSON import/export and the output preferences.
import { ApiError } from "../platform/api";
import {
  createConviteTemplate,
  deleteConviteTemplate,
  listConviteTemplates,
  updateConviteTemplate,
  uploadConviteArt,
  type ConviteTemplate,
  type ConviteTemplateBody,
} from "./api";
import { newConviteId, normalizeConviteLayout, type ConviteLayout } from "./model";

export type TenantId = string | number | null | undefined;

export interface ConviteLayoutStore {
  version: 1;
  layouts: Record<string, ConviteLayout>;
  pendentes: string[];
}

export interface ConvitePrefs {
  pastaDestino: string | null;
  formato: "jpg" | "png";
  qualidade: number;
  pdfModo: "pagina" | "folha";
  pdfFolha: string;
  pdfMargem: number;
  pdfEspacamento: number;
  pdfMarcasCorte: boolean;
}

export const defaultConvitePrefs: Readonly<ConvitePrefs> = Object.freeze({
  pastaDestino: null,
  formato: "jpg",
  qualidade: 0.95,
  pdfModo: "folha",
  pdfFolha: "A4 retrato",
  pdfMargem: 10,
  pdfEspacamento: 4,
  pdfMarcasCorte: true,
});

export const SYNC_FAILED_MESSAGE = "Falha ao sincronizar com o servidor.";
export const NOT_SAVED_MESSAGE = "Não foi possível guardar o layout neste computador nem enviá-lo ao servidor.";

const tenantKey = (tenant: TenantId) =>
  tenant === null || tenant === undefined || tenant === "" ? "anon" : String(tenant);
export const layoutsKey = (tenant: TenantId) => `kestro_uploader_convite_layouts_v1:${tenantKey(tenant)}`;
export const prefsKey = (tenant: TenantId) => `kestro_uploader_convite_prefs_v1:${tenantKey(tenant)}`;

const emptyStore = (): ConviteLayoutStore => ({ version: 1, layouts: {}, pendentes: [] });

export function readLayoutStore(tenant: TenantId): ConviteLayoutStore {
  try {
    const parsed = JSON.parse(localStorage.getItem(layoutsKey(tenant)) ?? "");
    if (!parsed || parsed.version !== 1 || typeof parsed.layouts !== "object" || parsed.layouts === null)
      return emptyStore();
    return {
      version: 1,
      layouts: parsed.layouts,
      pendentes: Array.isArray(parsed.pendentes) ? parsed.pendentes.filter((x: unknown) => typeof x === "string") : [],
    };
  } catch {
    return emptyStore();
  }
}

/** Writes the whole store; on a full storage once more without the art data whose art is on the
 *  server (art that exists only here is never dropped). False when nothing could be written. */
export function writeLayoutStore(tenant: TenantId, store: ConviteLayoutStore): boolean {
  try {
    localStorage.setItem(layoutsKey(tenant), JSON.stringify(store));
    return true;
  } catch {
    // retried below without the art copies the server holds
  }
  const slim: ConviteLayoutStore = { ...store, layouts: {} };
  for (const [id, l] of Object.entries(store.layouts)) {
    slim.layouts[id] = l.arte?.url && l.arte.dataUrl ? { ...l, arte: { ...l.arte, dataUrl: null } } : l;
  }
  try {
    localStorage.setItem(layoutsKey(tenant), JSON.stringify(slim));
    return true;
  } catch {
    console.warn("[convite] não foi possível guardar os layouts localmente");
    return false;
  }
}

export function loadLocalLayout(tenant: TenantId, id: string): ConviteLayout | null {
  const l = readLayoutStore(tenant).layouts[id];
  return l ? normalizeConviteLayout(l) : null;
}

/** Stores the layout (stamped now), pending or not; false when the storage refused it. */
export function saveLocalLayout(tenant: TenantId, layout: ConviteLayout, pending = true): boolean {
  const store = readLayoutStore(tenant);
  store.layouts[layout.id] = { ...layout, atualizadoEm: new Date().toISOString() };
  store.pendentes = store.pendentes.filter((x) => x !== layout.id);
  if (pending) store.pendentes.push(layout.id);
  return writeLayoutStore(tenant, store);
}

export function removeLocalLayout(tenant: TenantId, id: string): boolean {
  const store = readLayoutStore(tenant);
  delete store.layouts[id];
  store.pendentes = store.pendentes.filter((x) => x !== id);
  return writeLayoutStore(tenant, store);
}

export function pendingLayouts(tenant: TenantId): ConviteLayout[] {
  const store = readLayoutStore(tenant);
  return store.pendentes.filter((id) => store.layouts[id]).map((id) => normalizeConviteLayout(store.layouts[id]));
}

export function templateToLayout(t: ConviteTemplate): ConviteLayout {
  const l = normalizeConviteLayout(t.layout, {
    codigoTurmaId: t.codigo_turma_id ?? null,
    turmaNome: t.turma_nome ?? null,
  });
  return {
    ...l,
    serverId: t.id,
    nome: t.nome || l.nome,
    descricao: t.descricao || l.descricao,
    codigoTurmaId: t.codigo_turma_id ?? null,
    turmaNome: t.turma_nome ?? l.turmaNome,
    arte: {
      ...l.arte,
      url: t.arte_url ?? l.arte.url,
      s3Key: t.arte_s3_key ?? l.arte.s3Key,
      largura: t.arte_largura ?? l.arte.largura,
      altura: t.arte_altura ?? l.arte.altura,
    },
    atualizadoEm: t.updated_at || t.created_at || l.atualizadoEm,
  };
}

export async function listConviteLayouts(
  tenant: TenantId,
  codigoTurmaId?: number | null,
): Promise<{ layouts: ConviteLayout[]; offline: boolean }> {
  const local = Object.values(readLayoutStore(tenant).layouts).map((l) => normalizeConviteLayout(l));
  const forClass = (l: ConviteLayout) =>
    codigoTurmaId === undefined ||
    codigoTurmaId === null ||
    l.codigoTurmaId === codigoTurmaId ||
    l.codigoTurmaId === null;
  let templates: ConviteTemplate[];
  try {
    templates = await listConviteTemplates({ codigoTurmaId });
  } catch {
    console.warn("[convite] servidor indisponível, usando layouts locais");
    return { layouts: local.filter(forClass), offline: true };
  }
  const server = templates.map((t) => {
    const l = templateToLayout(t);
    const cached = local.find((x) => x.serverId === l.serverId && x.arte.dataUrl);
    return cached ? { ...l, arte: { ...l.arte, dataUrl: cached.arte.dataUrl } } : l;
  });
  const onServer = new Set(server.map((l) => l.serverId));
  const localOnly = local.filter((l) => (l.serverId === null || !onServer.has(l.serverId)) && forClass(l));
  return { layouts: [...server, ...localOnly], offline: false };
}

export function templateBody(layout: ConviteLayout, thumbUrl: string | null = null): ConviteTemplateBody {
  return {
    nome: layout.nome,
    descricao: layout.descricao,
    codigo_turma_id: layout.codigoTurmaId,
    layout: { ...layout, arte: { ...layout.arte, dataUrl: null } },
    arte_url: layout.arte.url,
    arte_s3_key: layout.arte.s3Key,
    arte_largura: layout.arte.largura,
    arte_altura: layout.arte.altura,
    thumb_url: thumbUrl,
  };
}

export interface SyncResult {
  template: ConviteLayout;
  sincronizado: boolean;
  erro?: string;
  /** Whether this computer's copy was written. */
  guardado: boolean;
}

/** Stores locally as pending, uploads the art once, creates or updates the template. Server
 *  failures leave the layout pending and are answered, not thrown; a save that reached neither the
 *  local store nor the server fails. */
export async function syncConviteLayout(
  tenant: TenantId,
  layout: ConviteLayout,
  opts: { thumbUrl?: string | null } = {},
): Promise<SyncResult> {
  let current = layout;
  saveLocalLayout(tenant, current, true);
  try {
    if (current.arte.dataUrl && !current.arte.url) {
      const art = await uploadConviteArt({
        arquivo: current.arte.dataUrl,
        filename: current.nome || "arte",
        largura: current.arte.largura,
        altura: current.arte.altura,
      });
      current = { ...current, arte: { ...current.arte, url: art.url, s3Key: art.s3_key } };
    }
    const body = templateBody(current, opts.thumbUrl ?? null);
    if (current.serverId !== null) await updateConviteTemplate(current.serverId, body);
    else current = { ...current, serverId: (await createConviteTemplate(body)).id };
  } catch (err) {
    const erro =
      err instanceof ApiError || err instanceof Error ? err.message || SYNC_FAILED_MESSAGE : SYNC_FAILED_MESSAGE;
    const guardado = saveLocalLayout(tenant, current, true);
    if (!guardado) throw new Error(NOT_SAVED_MESSAGE);
    return { template: current, sincronizado: false, erro, guardado };
  }
  const guardado = saveLocalLayout(tenant, current, false);
  return { template: current, sincronizado: true, guardado };
}

export async function syncPendingLayouts(tenant: TenantId): Promise<{ enviados: number; falhas: number }> {
  let enviados = 0;
  let falhas = 0;
  for (const layout of pendingLayouts(tenant)) {
    try {
      if ((await syncConviteLayout(tenant, layout)).sincronizado) enviados++;
      else falhas++;
    } catch {
      falhas++;
    }
  }
  return { enviados, falhas };
}

/** Deletes on the server, then here. A server refusal is thrown and the local copy kept; a
 *  template the server no longer has (404) counts as deleted. */
export async function deleteConviteLayout(tenant: TenantId, layout: ConviteLayout): Promise<void> {
  if (layout.serverId !== null) {
    try {
      await deleteConviteTemplate(layout.serverId);
    } catch (err) {
      if (!(err instanceof ApiError && err.status === 404)) {
        console.warn("[convite] falha ao excluir no servidor");
        throw err;
      }
    }
  }
  removeLocalLayout(tenant, layout.id);
}

export function exportLayoutJson(layout: ConviteLayout): string {
  return JSON.stringify({ ...layout, serverId: null }, null, 2);
}

/** The layout in a JSON file; its id is kept unless a stored or listed layout already has it. */
export function importLayoutJson(
  text: string,
  opts: { tenant?: TenantId; ids?: Iterable<string> } = {},
): ConviteLayout {
  const layout = normalizeConviteLayout(JSON.parse(text));
  const taken = new Set(opts.ids ?? []);
  if (opts.tenant !== undefined) for (const id of Object.keys(readLayoutStore(opts.tenant).layouts)) taken.add(id);
  return {
    ...layout,
    id: taken.has(layout.id) ? newConviteId("tpl") : layout.id,
    serverId: null,
    atualizadoEm: new Date().toISOString(),
  };
}

export function loadConvitePrefs(tenant: TenantId): ConvitePrefs {
  try {
    const stored = JSON.parse(localStorage.getItem(prefsKey(tenant)) ?? "null");
    return { ...defaultConvitePrefs, ...(stored && typeof stored === "object" ? stored : {}) };
  } catch {
    return { ...defaultConvitePrefs };
  }
}

export function saveConvitePrefs(tenant: TenantId, patch: Partial<ConvitePrefs>): ConvitePrefs {
  const next = { ...loadConvitePrefs(tenant), ...patch };
  try {
    localStorage.setItem(prefsKey(tenant), JSON.stringify(next));
  } catch {
    // preferences that cannot be written are kept for this call only
  }
  return next;
}
