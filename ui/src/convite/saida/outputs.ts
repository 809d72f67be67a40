// Pure rules of the invitation output run: file names (unique within one run), the sheet-fit rule
// of the print PDF, the number fields, the approval body, the generated-file records and the
// summary lines of the done screen.
import { buildVariables, conviteFileName, substituteVariables, type ConviteItem, type ConviteLayout } from "../model";
import type { ConviteSheet } from "../pdf";

export type ConviteDestino = "pasta" | "pdf" | "galeria" | "entrega" | "aprovacao";

/** One generated output as the server records it. */
export interface ConviteGerado {
  template_id: number | null;
  codigo_turma_id: number | null;
  selecao_id?: number | null;
  selecao_foto_id?: number | null;
  formando_id?: number | null;
  formando_nome?: string;
  destino: ConviteDestino;
  arquivo: string;
}

/** The name with the text after its last "." (the dot included) replaced by "." and ext. */
export function replaceExtension(name: string, ext: string): string {
  const dot = name.lastIndexOf(".");
  return `${dot < 0 ? name : name.slice(0, dot)}.${ext}`;
}

/** The file name of one invitation: the layout's pattern (or "{indice}-{nome}") filled in. */
export function outputFileName(
  layout: ConviteLayout,
  item: ConviteItem,
  indice: number,
  total: number,
  formato: string,
): string {
  const pattern = layout.padraoNomeArquivo || "{indice}-{nome}";
  return conviteFileName(substituteVariables(pattern, buildVariables(layout, item, indice, total)), formato);
}

/**
 * Keeps names unique within one run: a name already given (case ignored, as on file systems that
 * ignore it) gets "-2", "-3"… before its extension. Records the answer in `used`.
 */
export function uniqueFileName(name: string, used: Set<string>): string {
  const dot = name.lastIndexOf(".");
  const stem = dot < 0 ? name : name.slice(0, dot);
  const ext = dot < 0 ? "" : name.slice(dot);
  let candidate = name;
  for (let n = 2; used.has(candidate.toLowerCase()); n++) candidate = `${stem}-${n}${ext}`;
  used.add(candidate.toLowerCase());
  return candidate;
}

/**
 * Whether an invitation of w × h mm (bleed included) stays on the sheet: the grid puts its first
 * column one margin in from the left and its first row one margin down from the top, so a wider
 * or taller invitation than the sheet less one margin runs off it.
 */
export function conviteFitsSheet(
  sheet: Pick<ConviteSheet, "largura" | "altura">,
  margem: number,
  w: number,
  h: number,
): boolean {
  return w <= sheet.largura - margem && h <= sheet.altura - margem;
}

export const SHEET_TOO_SMALL = "O convite não cabe nesta folha.";
export const SHEET_TOO_SMALL_TOAST = "Escolha uma folha maior ou uma página por convite.";

// ---- number fields --------------------------------------------------------------------------

/** The value a typed text stores: a finite number, else the last value (an emptied field keeps it). */
export function typedNumber(text: string, last: number): number {
  const t = text.trim().replace(",", ".");
  if (t === "") return last;
  const v = Number(t);
  return Number.isFinite(v) ? v : last;
}

/** The value kept when the field is left: within min and max. */
export function clampNumber(v: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, Number.isFinite(v) ? v : min));
}

// ---- records and the approval ------------------------------------------------------------------

/** The main photo's id for a folder record: only photos of the invitation or the selection count. */
export function selecaoFotoIdOf(item: ConviteItem): number | null {
  const foto = item.fotos[0];
  if (!foto) return null;
  return foto.origem === undefined || foto.origem === "convite" || foto.origem === "selecao" ? foto.fotoId : null;
}

export function itemRecord(
  layout: ConviteLayout,
  codigoTurmaId: number | null,
  item: ConviteItem,
  destino: ConviteDestino,
  arquivo: string,
): ConviteGerado {
  return {
    template_id: layout.serverId,
    codigo_turma_id: codigoTurmaId,
    selecao_id: item.selecaoId,
    ...(destino === "pasta" ? { selecao_foto_id: selecaoFotoIdOf(item) } : {}),
    formando_id: item.formandoId,
    formando_nome: item.formandoNome,
    destino,
    arquivo,
  };
}

export interface ApprovalForm {
  titulo: string;
  instrucoes: string;
  prazo: string;
  push: boolean;
}

export interface ApprovalEntry {
  item: ConviteItem;
  nomeArquivo: string;
  base64: string;
}

export function approvalBody(
  layout: ConviteLayout,
  codigoTurmaId: number | null,
  form: ApprovalForm,
  entries: readonly ApprovalEntry[],
) {
  const prazo = form.prazo.trim();
  return {
    codigo_turma_id: codigoTurmaId,
    template_id: layout.serverId,
    titulo: form.titulo,
    instrucoes: form.instrucoes.trim() === "" ? null : form.instrucoes,
    data_limite: /^\d{4}-\d{2}-\d{2}$/.test(prazo) ? prazo : null,
    notificar_push: form.push,
    itens: entries.map((e) => ({
      formando_id: e.item.formandoId,
      formando_nome: e.item.formandoNome,
      email: e.item.email,
      selecao_id: e.item.selecaoId,
      nome_arquivo: e.nomeArquivo,
      arquivo: e.base64,
      mime_type: "image/jpeg",
    })),
  };
}

// ---- summary lines ----------------------------------------------------------------------------

export const deliverySummary = (queued: number, skipped: number, failed: number) =>
  `${queued} convite(s) na fila das entregas${skipped > 0 ? ` · ${skipped} sem seleção vinculada` : ""}${failed > 0 ? ` · ${failed} falha(s)` : ""}`;

export interface ApprovalAnswer {
  aprovacao_id: number;
  enviados: number;
  notificados: number;
  falhas: unknown;
}

const countOf = (v: unknown) => (Array.isArray(v) ? v.length : typeof v === "number" && Number.isFinite(v) ? v : 0);

export function approvalSummary(answer: ApprovalAnswer): string {
  const falhas = countOf(answer.falhas);
  return (
    `Aprovação #${answer.aprovacao_id} enviada a ${answer.enviados} formando(s)` +
    (Number(answer.notificados) ? ` · ${answer.notificados} notificado(s)` : "") +
    (falhas > 0 ? ` · ${falhas} falha(s)` : "")
  );
}

export const lowResSummary = (n: number) => `⚠ ${n} convite(s) sem foto em alta (impressos da miniatura)`;
export const failedLoadSummary = (nomes: readonly string[]) =>
  `⚠ ${nomes.length} convite(s) sem foto ou arte (falha ao carregar): ${nomes.join(", ")}`;

/** The directory and file name of a path chosen in the save dialog. */
export function splitSavePath(path: string): { dir: string; filename: string } {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut < 0) return { dir: "", filename: path };
  const dir = path.slice(0, cut);
  return { dir: dir === "" ? path[cut] : dir, filename: path.slice(cut + 1) };
}
