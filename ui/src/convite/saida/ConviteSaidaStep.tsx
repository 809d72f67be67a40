// The step saida of the invitation pipeline: the output form (folder, print PDF, class gallery,
// graduates' approval, graduates' deliveries), the run with its phases and the done screen.
import { useMemo, useState, type ReactNode } from "react";
import { authorizeLocalPreviews } from "../../platform/files/localAssets";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { pickFolder, saveFileDialog, savePrintFile } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import type { ConviteHostState } from "../stepHost";
import { useStepNav } from "../../platform/ui/stepNav";
import { createDelivery, createGallery, type GaleriaInput } from "../../platform/api";
import { registerGeneratedConvites, requestConviteApproval } from "../api";
import type { ConviteLayout } from "../model";
import { computeSheetGrid, conviteSheet, conviteSheets } from "../pdf";
import { blobToBase64, renderConviteFile } from "../render";
import { loadConvitePrefs, loadLocalLayout, saveConvitePrefs, type ConvitePrefs } from "../store";
import { NumberField } from "./NumberField";
import {
  conviteFitsSheet,
  SHEET_TOO_SMALL,
  SHEET_TOO_SMALL_TOAST,
  type ApprovalAnswer,
  type ApprovalForm,
} from "./outputs";
import { defaultGalleryName, RUN_FAILED, runConviteSaida, type SaidaDeps, type SaidaPhase } from "./runSaida";
import "./saida.css";

export const APPROVAL_INSTRUCTIONS =
  "Confira o nome, a foto e o enquadramento. Se algo estiver errado, peça alteração dizendo o que mudar.";

const BUSY: readonly SaidaPhase[] = ["render", "gravando", "pdf", "upload"];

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

export function ConviteSaidaStep({
  state,
  tenantId,
  onBack,
  onDone,
}: {
  state: ConviteHostState;
  tenantId: string;
  onBack: () => void;
  onDone: () => void;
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
  const [dest, setDest] = useState({ pasta: true, pdf: false, galeria: false, entrega: false, aprovacao: false });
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

  if (!layout) {
    return (
      <section className="convite-step convite-saida">
        <h2>Layout não encontrado</h2>
        <p className="esteira__muted">Volte à etapa de Layout e salve o layout da turma.</p>
      </section>
    );
  }

  if (phase === "done") {
    return (
      <section className="convite-step convite-saida esteira-done" data-phase="done">
        <div className={`convite-saida__check${comAvisos ? " is-warn" : ""}`} aria-hidden="true">
          {comAvisos ? "!" : "✓"}
        </div>
        <h2>{comAvisos ? "Convites gerados com avisos" : "Convites gerados!"}</h2>
        <ul className="convite-saida__resumo">
          {linhas.map((l, i) => (
            <li key={i}>{l}</li>
          ))}
        </ul>
        <button type="button" className="btn btn--primary" onClick={onDone}>
          Concluir esteira
        </button>
      </section>
    );
  }

  const p = layout.pagina;
  const section = (key: keyof typeof dest, title: string, body: ReactNode) => (
    <fieldset className={`convite-saida__dest${dest[key] ? " is-on" : ""}`} data-dest={key} disabled={busy}>
      <legend>
        <label>
          <input
            type="checkbox"
            checked={dest[key]}
            onChange={(e) => setDest((d) => ({ ...d, [key]: e.target.checked }))}
          />{" "}
          {title}
        </label>
      </legend>
      {body}
    </fieldset>
  );

  return (
    <section className="convite-step convite-saida" data-phase={phase}>
      <h2>Saída dos convites</h2>
      <p className="esteira__muted">
        {`${itens.length} convite(s) da turma `}
        <b>{turmaNome || "turma"}</b>
        {` em ${p.largura}×${p.altura} mm a ${p.dpi} dpi. Marque quantos destinos quiser — a renderização é feita uma vez só.`}
      </p>

      {section(
        "pasta",
        "Pasta no computador",
        <>
          <div className="convite-saida__row">
            <button type="button" className="btn btn--ghost" disabled={!dest.pasta} onClick={() => void chooseFolder()}>
              {prefs.pastaDestino ? "Trocar pasta" : "Escolher pasta"}
            </button>
            <span className="convite-saida__pasta">{prefs.pastaDestino || "nenhuma pasta escolhida"}</span>
          </div>
          <label className="convite-saida__row">
            <span>Formato</span>
            <select
              className="input"
              value={prefs.formato}
              onChange={(e) => setPref("formato", e.target.value === "png" ? "png" : "jpg")}
            >
              <option value="jpg">JPG (menor arquivo)</option>
              <option value="png">PNG (sem perdas, com transparência)</option>
            </select>
          </label>
          {prefs.formato === "jpg" && (
            <label className="convite-saida__row">
              <span>Qualidade</span>
              <NumberField
                value={prefs.qualidade}
                min={0.5}
                max={1}
                step={0.05}
                onChange={(v) => setPref("qualidade", v)}
                ariaLabel="Qualidade"
              />
            </label>
          )}
          <p className="esteira__muted">
            {"Nome do arquivo: "}
            <code>{layout.padraoNomeArquivo || "{indice}-{nome}"}</code>
            {" (ajustável no layout)."}
          </p>
        </>,
      )}

      {section(
        "pdf",
        "PDF de impressão",
        <>
          <label className="convite-saida__row">
            <span>Montagem</span>
            <select
              className="input"
              value={prefs.pdfModo}
              onChange={(e) => setPref("pdfModo", e.target.value === "pagina" ? "pagina" : "folha")}
            >
              <option value="pagina">Uma página por convite</option>
              <option value="folha">Vários convites por folha</option>
            </select>
          </label>
          {prefs.pdfModo === "folha" && (
            <>
              <label className="convite-saida__row">
                <span>Folha</span>
                <select
                  className="input"
                  value={conviteSheet(prefs.pdfFolha).nome}
                  onChange={(e) => setPref("pdfFolha", e.target.value)}
                >
                  {conviteSheets.map((s) => (
                    <option key={s.nome} value={s.nome}>
                      {s.nome}
                    </option>
                  ))}
                </select>
              </label>
              <label className="convite-saida__row">
                <span>Margem</span>
                <NumberField
                  value={prefs.pdfMargem}
                  min={0}
                  max={50}
                  step={1}
                  onChange={(v) => setPref("pdfMargem", v)}
                  ariaLabel="Margem"
                />{" "}
                mm
              </label>
              <label className="convite-saida__row">
                <span>Espaço entre</span>
                <NumberField
                  value={prefs.pdfEspacamento}
                  min={0}
                  max={50}
                  step={1}
                  onChange={(v) => setPref("pdfEspacamento", v)}
                  ariaLabel="Espaço entre"
                />{" "}
                mm
              </label>
              <label className="convite-saida__row">
                <input
                  type="checkbox"
                  checked={prefs.pdfMarcasCorte}
                  onChange={(e) => setPref("pdfMarcasCorte", e.target.checked)}
                />{" "}
                Marcas de corte
              </label>
              {sheet && <p className={`convite-saida__grade${sheet.fits ? "" : " is-erro"}`}>{sheet.text}</p>}
            </>
          )}
        </>,
      )}

      {section(
        "galeria",
        "Galeria da turma",
        <>
          <label className="convite-saida__row">
            <span>Nome da galeria</span>
            <input className="input" type="text" value={galeriaNome} onChange={(e) => setGaleriaNome(e.target.value)} />
          </label>
          <p className="esteira__muted">Cria uma galeria privada da turma e envia os convites pela fila de uploads.</p>
        </>,
      )}

      {section(
        "aprovacao",
        "Aprovação do formando",
        <>
          <p className="esteira__muted">
            {"Antes da gráfica: cada formando recebe "}
            <b>só o convite dele</b>
            {
              " no app e responde aprovando, rejeitando ou pedindo alteração com comentário. A resposta aparece no módulo de Aprovações."
            }
          </p>
          <label className="convite-saida__row">
            <span>Título</span>
            <input
              className="input"
              type="text"
              value={aprovacao.titulo}
              onChange={(e) => setAprovacao((a) => ({ ...a, titulo: e.target.value }))}
            />
          </label>
          <label className="convite-saida__row">
            <span>Instruções</span>
            <textarea
              className="input"
              rows={3}
              value={aprovacao.instrucoes}
              onChange={(e) => setAprovacao((a) => ({ ...a, instrucoes: e.target.value }))}
            />
          </label>
          <label className="convite-saida__row">
            <span>Prazo (opcional)</span>
            <input
              className="input"
              type="date"
              value={aprovacao.prazo}
              onChange={(e) => setAprovacao((a) => ({ ...a, prazo: e.target.value }))}
            />
          </label>
          <label className="convite-saida__row">
            <input
              type="checkbox"
              checked={aprovacao.push}
              onChange={(e) => setAprovacao((a) => ({ ...a, push: e.target.checked }))}
            />{" "}
            Avisar por push
          </label>
          <p className="esteira__muted">
            Só entram os convites com formando vinculado — quem veio sem cadastro fica de fora.
          </p>
        </>,
      )}

      {section(
        "entrega",
        "Entrega do formando",
        <p className="esteira__muted">
          Coloca o convite na entrega da seleção de cada formando (cria a entrega se ainda não existir). A entrega
          continua em rascunho até você disponibilizá-la na tela de Entregas.
        </p>,
      )}

      {busy && (
        <p className="convite-saida__progresso" role="status">
          <span className="convite-saida__spinner" aria-hidden="true" /> {progress}
        </p>
      )}
      {erro && (
        <p className="convite-saida__erro" role="alert">
          {erro}
        </p>
      )}
    </section>
  );
}
