// Child windows: every screen besides the sign-in screen and the workspace opens in a window of
// its own that loads the page with a "view" parameter. At most one window per label; opening a
// label again brings the existing window to the front.
import { onCurrentWindow, shellServices } from "../windowing";

export interface ChildWindowRequest {
  label: string;
  view: string;
  title: string;
  width?: number;
  height?: number;
  params?: Record<string, string | number | boolean | null | undefined>;
  decorations?: boolean;
  minWidth?: number;
  minHeight?: number;
}

/** "index.html?view=…" followed by every given parameter, each URL-encoded. */
export function childWindowUrl(view: string, params: ChildWindowRequest["params"] = {}): string {
  const q = new URLSearchParams();
  q.set("view", view);
  for (const [k, v] of Object.entries(params)) {
    if (v === null || v === undefined) continue;
    q.set(k, String(v));
  }
  return `index.html?${q.toString()}`;
}

export async function openChildWindow(req: ChildWindowRequest): Promise<boolean> {
  const services = shellServices();
  if (!services) return false;
  let existing = null;
  try {
    existing = await services.windowByLabel(req.label);
  } catch {
    existing = null;
  }
  if (existing) {
    await existing.setFocus().catch(() => {});
    return true;
  }
  try {
    await services.createWindow(req.label, {
      url: childWindowUrl(req.view, req.params),
      title: req.title,
      width: req.width ?? 1040,
      height: req.height ?? 760,
      minWidth: req.minWidth ?? 720,
      minHeight: req.minHeight ?? 520,
      center: true,
      resizable: true,
      decorations: req.decorations ?? true,
      focus: true,
    });
    return true;
  } catch {
    return false;
  }
}

type Id = number | string;
const named = (prefix: string, name: unknown, fallback: string) =>
  typeof name === "string" && name ? `${prefix}${name}` : fallback;

export function openGraduatePhotosWindow(p: {
  galeriaId: Id;
  usuarioId: Id;
  formandoId?: Id | null;
  nome: string;
  leiturasRestantes?: number | null;
  leiturasLimite?: number | null;
}): Promise<boolean> {
  return openChildWindow({
    label: `child-formando-${p.galeriaId}-${p.usuarioId}`,
    view: "formando-fotos",
    title: `Fotos · ${p.nome}`,
    width: 1040,
    height: 780,
    params: {
      galeriaId: p.galeriaId,
      usuarioId: p.usuarioId,
      formandoId: p.formandoId,
      nome: p.nome,
      leiturasRestantes: p.leiturasRestantes,
      leiturasLimite: p.leiturasLimite,
    },
  });
}

export function openProductionDetailWindow(p: {
  selecaoId: Id;
  nome?: string | null;
  tab?: string | null;
}): Promise<boolean> {
  return openChildWindow({
    label: `child-producao-${p.selecaoId}`,
    view: "producao-detalhe",
    title: named("Seleção · ", p.nome, `Seleção #${p.selecaoId}`),
    width: 1120,
    height: 820,
    params: { selecaoId: p.selecaoId, tab: p.tab },
  });
}

export const appointmentStorageKey = (id: Id) => `agenda-detalhe-${id}`;

export function openAppointmentWindow(ag: {
  id: Id;
  formando_nome?: string | null;
  nome_externo?: string | null;
  [k: string]: unknown;
}): Promise<boolean> {
  try {
    window.localStorage.setItem(appointmentStorageKey(ag.id), JSON.stringify(ag));
  } catch {
    // the window then says the appointment was not found
  }
  const name = ag.formando_nome || ag.nome_externo || "Agendamento";
  return openChildWindow({
    label: `child-agenda-${ag.id}`,
    view: "agenda-detalhe",
    title: `Agendamento · ${name}`,
    width: 760,
    height: 820,
    params: { id: ag.id },
  });
}

export function openSelectionWindow(s: { id: Id; nome?: string | null }): Promise<boolean> {
  return openChildWindow({
    label: `child-selecao-${s.id}`,
    view: "selecao-detalhe",
    title: named("Seleção · ", s.nome, `Seleção #${s.id}`),
    width: 900,
    height: 840,
    params: { id: s.id },
  });
}

export function openNewGalleryWindow(): Promise<boolean> {
  return openChildWindow({
    label: "child-nova-galeria",
    view: "nova-galeria",
    title: "Nova Galeria",
    width: 860,
    height: 880,
  });
}

export function openEditGalleryWindow(g: { id: Id; nome?: string | null }): Promise<boolean> {
  return openChildWindow({
    label: `child-editar-galeria-${g.id}`,
    view: "editar-galeria",
    title: named("Editar · ", g.nome, "Editar Galeria"),
    width: 860,
    height: 880,
    params: { id: g.id },
  });
}

export function openNewSelectionWindow(): Promise<boolean> {
  return openChildWindow({
    label: "child-nova-selecao",
    view: "nova-selecao",
    title: "Nova Seleção",
    width: 1120,
    height: 820,
  });
}

export function openNewDeliveryWindow(): Promise<boolean> {
  return openChildWindow({
    label: "child-nova-entrega",
    view: "nova-entrega",
    title: "Nova Entrega",
    width: 1120,
    height: 820,
  });
}

export function openLtvUploadWindow(): Promise<boolean> {
  return openChildWindow({
    label: "child-ltv-upload",
    view: "ltv-upload",
    title: "Enviar vídeo",
    width: 1080,
    height: 820,
    decorations: false,
  });
}

export function openLtvVideoWindow(v: { id: Id; titulo?: string | null }): Promise<boolean> {
  return openChildWindow({
    label: `child-ltv-video-${v.id}`,
    view: "ltv-video",
    title: named("Vídeo · ", v.titulo, "Vídeo"),
    width: 1180,
    height: 800,
    decorations: false,
    params: { id: v.id },
  });
}

export function openLtvCategoryWindow(
  c: { id?: Id | null; nome?: string | null; proximaOrdem?: number | null } = {},
): Promise<boolean> {
  const hasId = c.id !== null && c.id !== undefined && c.id !== "";
  return openChildWindow({
    label: hasId ? `child-ltv-categoria-${c.id}` : "child-ltv-categoria-nova",
    view: "ltv-categoria",
    title: hasId ? named("Categoria · ", c.nome, "Editar categoria") : "Nova categoria",
    width: 720,
    height: 860,
    decorations: false,
    params: { id: hasId ? c.id : undefined, proximaOrdem: c.proximaOrdem },
  });
}

export function openSettingsWindow(): Promise<boolean> {
  return openChildWindow({
    label: "child-settings",
    view: "settings",
    title: "Configurações",
    width: 900,
    height: 820,
  });
}

export function openDeadlinesWindow(): Promise<boolean> {
  return openChildWindow({
    label: "child-prazos",
    view: "prazos",
    title: "Sinalização de prazos",
    width: 560,
    height: 640,
  });
}

export function openPhotoLinksWindow(p: { galeriaId: Id; usuarioId: Id; nome: string }): Promise<boolean> {
  return openChildWindow({
    label: `child-vinculos-${p.galeriaId}-${p.usuarioId}`,
    view: "editar-vinculos",
    title: `Editar vínculos · ${p.nome}`,
    width: 980,
    height: 760,
    params: { galeriaId: p.galeriaId, usuarioId: p.usuarioId, nome: p.nome },
  });
}

export function openPhotoEditorWindow(p: { fotoId: Id; url: string; nome?: string | null }): Promise<boolean> {
  return openChildWindow({
    label: `child-editor-${p.fotoId}`,
    view: "foto-editor",
    title: named("Edição · ", p.nome, "Edição rápida"),
    width: 1180,
    height: 820,
    params: { url: p.url, nome: p.nome },
  });
}

// ---- the current window's own operations (no effect outside the shell, errors ignored) -------

export const closeCurrentWindow = () => onCurrentWindow((w) => w.close());
export const minimizeCurrentWindow = () => onCurrentWindow((w) => w.minimize());
export const toggleMaximizeCurrentWindow = () => onCurrentWindow((w) => w.toggleMaximize());
export const setCurrentWindowTitle = (title: string) => onCurrentWindow((w) => w.setTitle(title));
