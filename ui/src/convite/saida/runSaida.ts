// The output run of an invitation batch: every included invitation rendered once at print
// resolution, then handed to the chosen destinations one after the other. The outside world
// (rendering, native files, the server, the upload queue) comes in as `deps`, so the run's rules
// can be followed step by step.
import { folderNameOf } from "../../platform/files/nativeFiles";
import { hasHighResPhoto } from "../images";
import { conviteFileName, type ConviteItem, type ConviteLayout } from "../model";
import { buildConvitePdf, computeSheetGrid, conviteSheet, jpegSize, type PdfImage } from "../pdf";
import type { ConviteFalha } from "../render";
import {
  approvalBody,
  approvalSummary,
  deliverySummary,
  failedLoadSummary,
  itemRecord,
  lowResSummary,
  outputFileName,
  replaceExtension,
  splitSavePath,
  uniqueFileName,
  type ApprovalAnswer,
  type ApprovalEntry,
  type ApprovalForm,
  type ConviteGerado,
} from "./outputs";

export type SaidaPhase = "idle" | "render" | "gravando" | "pdf" | "upload" | "done" | "erro";

export interface SaidaOptions {
  pasta: boolean;
  pdf: boolean;
  galeria: boolean;
  entrega: boolean;
  aprovacao: boolean;
  pastaDestino: string | null;
  formato: "jpg" | "png";
  qualidade: number;
  pdfModo: "pagina" | "folha";
  pdfFolha: string;
  pdfMargem: number;
  pdfEspacamento: number;
  pdfMarcasCorte: boolean;
  galeriaNome: string;
  aprovacaoForm: ApprovalForm;
}

export interface SaidaBatch {
  layout: ConviteLayout;
  /** The included items, in batch order. */
  itens: readonly ConviteItem[];
  turmaNome: string | null;
  codigoTurmaId: number | null;
}

export type UploadFileTarget = { kind: "gallery" | "entrega"; id: number; nome: string };

export interface SaidaDeps {
  renderFile(
    layout: ConviteLayout,
    item: ConviteItem,
    opts: { formato: string; qualidade: number; indice: number; total: number; onFalha: (f: ConviteFalha) => void },
  ): Promise<Blob>;
  toBase64(blob: Blob): Promise<string>;
  /** Writes the bytes as they are (handed to the shell raw, never turned into text on the way). */
  savePrintFile(dir: string, filename: string, data: Blob | Uint8Array): Promise<unknown>;
  saveDialog(defaultName: string): Promise<string | null>;
  createGallery(body: Record<string, unknown>): Promise<{ id: number; nome?: string | null }>;
  createDelivery(body: { selecao_id: number }): Promise<Record<string, unknown> | null | undefined>;
  addFiles(target: UploadFileTarget, files: File[]): Promise<void>;
  requestApproval(body: ReturnType<typeof approvalBody>): Promise<ApprovalAnswer>;
  registerGenerated(records: ConviteGerado[]): Promise<void>;
}

export interface SaidaResult {
  linhas: string[];
  /** Names of the graduates whose invitation lost a photo, the art or a mask. */
  falhasCarga: string[];
  records: ConviteGerado[];
}

export const RUN_FAILED = "Falha ao gerar os convites.";
export const NO_DELIVERY_ID = "entrega sem id";

interface Rendered {
  item: ConviteItem;
  indice: number;
  nome: string;
  blob: Blob;
  jpeg: Blob | null;
}

const mimeOf = (formato: string) => (formato === "png" ? "image/png" : "image/jpeg");

/** The gallery name field's value, or the class's default name. */
export const defaultGalleryName = (turmaNome: string | null) => `Convites ${turmaNome ?? ""}`.trim();

/**
 * Runs the whole output. Failures that stop the run (a render, a folder write, the PDF, the gallery
 * creation) are thrown; what was written or queued before stays, and nothing is recorded.
 */
export async function runConviteSaida(
  batch: SaidaBatch,
  opts: SaidaOptions,
  deps: SaidaDeps,
  progress: (phase: SaidaPhase, text: string) => void = () => {},
): Promise<SaidaResult> {
  const { layout, itens, codigoTurmaId } = batch;
  const total = itens.length;
  const linhas: string[] = [];
  const records: ConviteGerado[] = [];
  const failedIds = new Set<string>();
  const falhasCarga: string[] = [];
  const used = new Set<string>();
  const noteFalha = (item: ConviteItem) => (f: ConviteFalha) => {
    console.warn("[convite] falha ao carregar", f.tipo, "de", item.formandoNome, f.mensagem);
    if (failedIds.has(item.id)) return;
    failedIds.add(item.id);
    falhasCarga.push(item.formandoNome);
  };
  const render = (item: ConviteItem, indice: number, formato: string) =>
    deps.renderFile(layout, item, { formato, qualidade: opts.qualidade, indice, total, onFalha: noteFalha(item) });

  // render
  const rendered: Rendered[] = [];
  progress("render", `Montando os convites em alta 0/${total}…`);
  for (let i = 0; i < total; i++) {
    const item = itens[i];
    const blob = await render(item, i, opts.formato);
    const nome = uniqueFileName(outputFileName(layout, item, i, total, opts.formato), used);
    const jpeg = opts.pdf ? (opts.formato === "jpg" ? blob : await render(item, i, "jpg")) : null;
    rendered.push({ item, indice: i, nome, blob, jpeg });
    progress("render", `Montando os convites em alta ${i + 1}/${total}…`);
  }
  const jpegOf = async (r: Rendered): Promise<Blob> => {
    if (!r.jpeg) r.jpeg = opts.formato === "jpg" ? r.blob : await render(r.item, r.indice, "jpg");
    return r.jpeg;
  };

  // folder
  if (opts.pasta && opts.pastaDestino) {
    const dir = opts.pastaDestino;
    progress("gravando", `Gravando na pasta 0/${total}…`);
    for (let i = 0; i < rendered.length; i++) {
      const r = rendered[i];
      await deps.savePrintFile(dir, r.nome, r.blob);
      records.push(itemRecord(layout, codigoTurmaId, r.item, "pasta", r.nome));
      progress("gravando", `Gravando na pasta ${i + 1}/${total}…`);
    }
    linhas.push(`${rendered.length} arquivo(s) em ${folderNameOf(dir)}`);
  }

  // print PDF
  if (opts.pdf && rendered.length > 0) {
    progress("pdf", "Montando o PDF…");
    const images: PdfImage[] = [];
    for (const r of rendered) {
      const bytes = new Uint8Array(await (await jpegOf(r)).arrayBuffer());
      const { largura, altura } = jpegSize(bytes);
      images.push({ jpeg: bytes, larguraPx: largura, alturaPx: altura });
    }
    const p = layout.pagina;
    const w = p.largura + 2 * p.sangria;
    const h = p.altura + 2 * p.sangria;
    const sheet = conviteSheet(opts.pdfFolha);
    const grid = computeSheetGrid(
      { largura: sheet.largura, altura: sheet.altura, margem: opts.pdfMargem, espacamento: opts.pdfEspacamento },
      w,
      h,
    );
    const pdf = buildConvitePdf(images, {
      modo: opts.pdfModo,
      conviteLargura: w,
      conviteAltura: h,
      titulo: `Convites ${batch.turmaNome ?? ""}`.trim(),
      ...(opts.pdfModo === "folha"
        ? {
            folha: {
              largura: sheet.largura,
              altura: sheet.altura,
              margem: opts.pdfMargem,
              espacamento: opts.pdfEspacamento,
              colunas: grid.colunas,
              linhas: grid.linhas,
              marcasCorte: opts.pdfMarcasCorte,
            },
          }
        : {}),
    });
    const chosen = await deps.saveDialog(conviteFileName(`convites-${batch.turmaNome || "turma"}`, "pdf"));
    if (chosen) {
      const { dir, filename } = splitSavePath(chosen);
      await deps.savePrintFile(dir, filename, pdf);
      linhas.push(`PDF com ${images.length} convite(s) salvo`);
      records.push({ template_id: layout.serverId, codigo_turma_id: codigoTurmaId, destino: "pdf", arquivo: filename });
    } else {
      linhas.push("PDF cancelado no diálogo de salvar");
    }
  }

  if (opts.galeria || opts.entrega || opts.aprovacao) progress("upload", "Preparando os envios…");

  // class gallery
  if (opts.galeria) {
    const nome = opts.galeriaNome.trim() || defaultGalleryName(batch.turmaNome);
    const galeria = await deps.createGallery({
      nome,
      descricao: `Convites gerados pela Esteira de Convite (layout ${layout.nome}).`,
      tipo: "photoshoot",
      categoria: "fotos",
      codigo_turma_id: codigoTurmaId,
      is_publica: false,
      reconhecimento_facial_ativo: false,
    });
    const files = rendered.map((r) => new File([r.blob], r.nome, { type: mimeOf(opts.formato) }));
    await deps.addFiles({ kind: "gallery", id: Number(galeria.id), nome: galeria.nome || nome }, files);
    for (const r of rendered) records.push(itemRecord(layout, codigoTurmaId, r.item, "galeria", r.nome));
    linhas.push(`Galeria "${galeria.nome || nome}" criada — ${files.length} envio(s) na fila`);
  }

  // each graduate's delivery
  if (opts.entrega) {
    let queued = 0;
    let skipped = 0;
    let failed = 0;
    for (const r of rendered) {
      if (r.item.selecaoId === null || r.item.selecaoId === undefined) {
        skipped++;
        continue;
      }
      try {
        const answer = await deps.createDelivery({ selecao_id: r.item.selecaoId });
        const id = Number(answer?.Id ?? answer?.id);
        if (!Number.isFinite(id) || id <= 0) throw new Error(NO_DELIVERY_ID);
        const nome = replaceExtension(r.nome, "jpg");
        await deps.addFiles({ kind: "entrega", id, nome: `Entrega #${id}` }, [
          new File([await jpegOf(r)], nome, { type: "image/jpeg" }),
        ]);
        records.push(itemRecord(layout, codigoTurmaId, r.item, "entrega", nome));
        queued++;
      } catch (err) {
        failed++;
        console.warn("[convite] falha ao preparar a entrega", r.item.formandoNome, err);
      }
    }
    linhas.push(deliverySummary(queued, skipped, failed));
  }

  // approval by the graduates
  if (opts.aprovacao) {
    const comFormando = rendered.filter((r) => r.item.formandoId !== null && r.item.formandoId !== undefined);
    const sem = rendered.length - comFormando.length;
    if (comFormando.length === 0) {
      linhas.push("Aprovação não enviada: nenhum convite tem formando vinculado");
    } else {
      const entries: ApprovalEntry[] = [];
      for (const r of comFormando)
        entries.push({
          item: r.item,
          nomeArquivo: replaceExtension(r.nome, "jpg"),
          base64: await deps.toBase64(await jpegOf(r)),
        });
      try {
        const answer = await deps.requestApproval(approvalBody(layout, codigoTurmaId, opts.aprovacaoForm, entries));
        linhas.push(approvalSummary(answer));
        for (const e of entries) records.push(itemRecord(layout, codigoTurmaId, e.item, "aprovacao", e.nomeArquivo));
      } catch (err) {
        linhas.push(
          `Aprovação não enviada: ${err instanceof Error && err.message ? err.message : "falha no servidor"}`,
        );
      }
      if (sem > 0) linhas.push(`${sem} convite(s) sem formando ficaram fora da aprovação`);
    }
  }

  const lowRes = itens.filter((i) => !hasHighResPhoto(i)).length;
  if (lowRes > 0) linhas.push(lowResSummary(lowRes));
  if (falhasCarga.length > 0) linhas.push(failedLoadSummary(falhasCarga));

  if (records.length > 0) {
    deps.registerGenerated(records).catch((err) => console.warn("[convite] falha ao registrar o lote", err));
  }
  return { linhas, falhasCarga, records };
}
