// The state of the invitation output step: the destinations and their settings (the settings the
// computer keeps are saved when a run starts), the run with its phases, and the step's navigation.
import { useMemo, useState } from "react";
import { authorizeLocalPreviews } from "../../platform/files/localAssets";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { pickFolder, saveFileDialog, savePrintFile } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import type { ConviteHostState } from "../stepHost";
import { useStepNav } from "../../platform/ui/stepNav";
import { createDelivery, createGallery, type GaleriaInput } from "../../platform/api";
import { registerGeneratedConvites, requestConviteApproval } from "../api";
import type { ConviteLayout } from "../model";
import { computeSheetGrid, conviteSheet } from "../pdf";
import { blobToBase64, renderConviteFile } from "../render";
import { loadConvitePrefs, loadLocalLayout, saveConvitePrefs, type ConvitePrefs } from "../store";
import {
  conviteFitsSheet,
  SHEET_TOO_SMALL,
  SHEET_TOO_SMALL_TOAST,
  type ApprovalAnswer,
  type ApprovalForm,
} from "./outputs";
import { defaultGalleryName, RUN_FAILED, runConviteSaida, type SaidaDeps, type SaidaPhase } from "./runSaida";

export const APPROVAL_INSTRUCTIONS =
  "Confira o nome, a foto e o enquadramento. Se algo estiver errado, peça alteração dizendo o que mudar.";

const BUSY: readonly SaidaPhase[] = ["render", "gravando", "pdf", "upload"];

export type SaidaDestinos = { pasta: boolean; pdf: boolean; galeria: boolean; entrega: boolean; aprovacao: boolean };

/** The sheet line of the folha mode: how many fit, or the refusal when one does not. */
export function sheetLine(
  layout: ConviteLayout,
  prefs: Pick<ConvitePrefs, "pdfFolha" | "pdfMargem" | "pdfEspacamento">,
  count: number,
): { fits: boolean; text: string } {
  const p = layout.pagina;
  const w = p.largura + 2 * p.sangria;
  const h = p.altura + 2 * p.sangria;
  const sheet = conviteSheet(prefs.pdfFolha);
  if (!conviteFitsSheet(sheet, prefs.pdfMargem, w, h)) return { fits: false, text: SHEET_TOO_SMALL };
  const g = computeSheetGrid(
    { largura: sheet.largura, altura: sheet.altura, margem: prefs.pdfMargem, espacamento: prefs.pdfEspacamento },
    w,
    h,
  );
  const n = g.colunas * g.linhas;
  return {
    fits: true,
    text: `Cabem ${n} convite(s) por folha (${g.colunas} × ${g.linhas}) — ${Math.ceil(count / n)} folha(s).`,
  };
}

export function useConviteSaida({
  state,
  tenantId,
  onBack,
}: {
  state: ConviteHostState;
  tenantId: string;
  onBack: () => void;
}) {
  const { notify } = useToast();
  const { addFiles } = useUploads();
  const convite = state.convite;
  const layout = useMemo(
    () => (convite.layoutId ? loadLocalLayout(tenantId, convite.layoutId) : null),
    [tenantId, convite.layoutId],
  );
  const itens = useMemo(() => convite.itens.filter((i) => i.incluir), [convite.itens]);
  const turmaNome = convite.turmaNome;

  const [prefs, setPrefs] = useState<ConvitePrefs>(() => loadConvitePrefs(tenantId));
  const [dest, setDest] = useState<SaidaDestinos>({
    pasta: true,
    pdf: false,
    galeria: false,
    entrega: false,
    aprovacao: false,
  });
  const [aprovacao, setAprovacao] = useState<ApprovalForm>({
    titulo: `Convite de formatura${turmaNome ? ` · ${turmaNome}` : ""}`,
    instrucoes: APPROVAL_INSTRUCTIONS,
    prazo: "",
    push: true,
  });
  const [galeriaNome, setGaleriaNome] = useState(defaultGalleryName(turmaNome));
  const [phase, setPhase] = useState<SaidaPhase>("idle");
  const [progress, setProgress] = useState("");
  const [erro, setErro] = useState<string | null>(null);
  const [linhas, setLinhas] = useState<string[]>([]);
  const [comAvisos, setComAvisos] = useState(false);

  const busy = BUSY.includes(phase);
  const setPref = <K extends keyof ConvitePrefs>(k: K, v: ConvitePrefs[K]) => setPrefs((p) => ({ ...p, [k]: v }));
  const sheet = layout ? sheetLine(layout, prefs, itens.length) : null;

  const chooseFolder = async () => {
    const dir = await pickFolder("Pasta de destino dos convites");
    if (!dir) return;
    setPrefs(saveConvitePrefs(tenantId, { pastaDestino: dir }));
  };

  const run = async () => {
    if (!layout || busy) return;
    if (!Object.values(dest).some(Boolean)) return notify("Escolha pelo menos um destino.", "info");
    if (dest.pasta && !prefs.pastaDestino) return notify("Escolha a pasta de destino.", "info");
    if (dest.pdf && prefs.pdfModo === "folha" && sheet && !sheet.fits) return notify(SHEET_TOO_SMALL_TOAST, "info");
    setErro(null);
    setLinhas([]);
    setComAvisos(false);
    saveConvitePrefs(tenantId, {
      formato: prefs.formato,
      qualidade: prefs.qualidade,
      pdfModo: prefs.pdfModo,
      pdfFolha: prefs.pdfFolha,
      pdfMargem: prefs.pdfMargem,
      pdfEspacamento: prefs.pdfEspacamento,
      pdfMarcasCorte: prefs.pdfMarcasCorte,
    });
    const deps: SaidaDeps = {
      renderFile: (l, item, o) => renderConviteFile(l, item, o),
      toBase64: blobToBase64,
      savePrintFile,
      saveDialog: (defaultPath) => saveFileDialog({ defaultPath, filters: [{ name: "PDF", extensions: ["pdf"] }] }),
      createGallery: (body) => createGallery(body as unknown as GaleriaInput),
      createDelivery: (body) => createDelivery(body),
      addFiles: (target, files) => addFiles(target, files),
      requestApproval: (body) => requestConviteApproval(body) as Promise<ApprovalAnswer>,
      registerGenerated: (records) => registerGeneratedConvites(records),
    };
    try {
      // photos from the computer are readable by the page only once allowed in this session
      await authorizeLocalPreviews(
        itens.flatMap((i) => i.fotos.map((f) => f.localPath).filter((x): x is string => Boolean(x))),
      );
      const result = await runConviteSaida(
        { layout, itens, turmaNome, codigoTurmaId: convite.codigoTurmaId },
        { ...dest, ...prefs, galeriaNome, aprovacaoForm: aprovacao },
        deps,
        (p, text) => {
          setPhase(p);
          setProgress(text);
        },
      );
      setLinhas(result.linhas);
      setComAvisos(result.falhasCarga.length > 0);
      setPhase("done");
    } catch (err) {
      console.warn("[convite] falha na saída", err);
      setErro(err instanceof Error && err.message ? err.message : RUN_FAILED);
      setPhase("erro");
    }
  };

  useStepNav(
    phase === "done"
      ? {}
      : {
          back: onBack,
          backDisabled: busy,
          primary: {
            label: phase === "erro" ? "Tentar novamente" : `Gerar ${itens.length} convite(s)`,
            onClick: () => void run(),
            disabled: busy || !layout || itens.length === 0,
          },
        },
    [phase, busy, layout, itens.length, dest, prefs, aprovacao, galeriaNome],
  );

  return {
    layout,
    itens,
    turmaNome,
    prefs,
    setPref,
    dest,
    setDest,
    aprovacao,
    setAprovacao,
    galeriaNome,
    setGaleriaNome,
    phase,
    busy,
    progress,
    erro,
    linhas,
    comAvisos,
    sheet,
    chooseFolder: () => void chooseFolder(),
  };
}

export type ConviteSaidaState = ReturnType<typeof useConviteSaida>;
