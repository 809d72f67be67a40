// "Enviar vídeo": pick a local video, fill in its catalog record and convert it here into an HLS
// package that goes straight to object storage; the console follows the run.
import { useCallback, useEffect, useRef, useState, type ChangeEvent, type DragEvent } from "react";
import { isAbortError } from "../platform/api";
import { userMessage } from "../platform/errors/userMessage";
import { fileNameOf, pickVideoFile } from "../platform/files/nativeFiles";
import { isDesktopShell } from "../platform/shell/core";
import { getCurrentWindow } from "../platform/shell/window";
import { useToast } from "../platform/ui/Toast";
import { CloudUploadIcon, VideoIcon } from "../platform/ui/icons";
import { registerNativeDropTarget } from "../platform/uploads/nativeDrop";
import { createLtvVideo } from "./api";
import { ltvLog, useLtvCategorias, useTurmas, type TurmaOption } from "./catalog";
import {
  getFileSize,
  getMediaTools,
  installMediaTools,
  probeVideo,
  removeMediaTools,
  type LtvMediaTools,
  type LtvProbe,
  type LtvToolsProgress,
} from "./commands";
import { LtvCategoryChips, LtvFrame, LtvRatingPicker, TurmaCombo } from "./FormPieces";
import { LtvUploadConsole } from "./LtvUploadConsole";
import { formatTamanho, newTelemetry, reduceTelemetry, type LtvUploadTelemetry } from "./telemetry";
import { checkProbe, runLtvUpload, type LtvUploadEvent, type ProbeVerdict } from "./upload";
import "./ltv.css";

const errorText = (err: unknown) => userMessage(err, String(err));

// ---- media tools ------------------------------------------------------------------------------

export interface MediaToolsState {
  tools: LtvMediaTools | null;
  pronto: boolean | null;
  instalando: boolean;
  progresso: LtvToolsProgress | null;
  erro: string | null;
  instalar: () => Promise<void>;
  remover: () => Promise<void>;
  recarregar: () => Promise<void>;
}

export function useMediaTools(): MediaToolsState {
  const [tools, setTools] = useState<LtvMediaTools | null>(null);
  const [instalando, setInstalando] = useState(false);
  const [progresso, setProgresso] = useState<LtvToolsProgress | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const recarregar = useCallback(async () => {
    const t = await getMediaTools();
    if (alive.current) setTools(t);
  }, []);
  useEffect(() => {
    void recarregar();
  }, [recarregar]);

  const instalar = useCallback(async () => {
    setInstalando(true);
    setErro(null);
    setProgresso({ stage: "manifesto", percent: 0, receivedBytes: 0, totalBytes: 0, message: "Preparando" });
    try {
      const t = await installMediaTools((p) => {
        if (alive.current) setProgresso(p);
      });
      if (alive.current) setTools(t);
    } catch (err) {
      if (alive.current) setErro(errorText(err));
    } finally {
      if (alive.current) {
        setInstalando(false);
        setProgresso(null);
      }
    }
  }, []);

  const remover = useCallback(async () => {
    setErro(null);
    try {
      const t = await removeMediaTools();
      if (alive.current) setTools(t);
    } catch (err) {
      if (alive.current) setErro(errorText(err));
    }
  }, []);

  const pronto = tools === null ? null : Boolean(tools.ffmpeg && tools.ffprobe);
  return { tools, pronto, instalando, progresso, erro, instalar, remover, recarregar };
}

// ---- small formats ----------------------------------------------------------------------------

function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** Badge text of a duration: "{h}h {mm}min", "{m}min {ss}s" or "{s}s". */
function badgeDuration(seconds: number): string {
  const total = Math.round(seconds);
  const two = (n: number) => String(n).padStart(2, "0");
  if (total >= 3600) return `${Math.floor(total / 3600)}h ${two(Math.floor((total % 3600) / 60))}min`;
  if (total >= 60) return `${Math.floor(total / 60)}min ${two(total % 60)}s`;
  return `${total}s`;
}

const wholeMb = (bytes: number) => `${Math.round(bytes / 1_048_576)} MB`;

// ---- the view ---------------------------------------------------------------------------------

export const CONVERSION_REASONS = {
  browser: "A conversão local exige o aplicativo instalado (não funciona pelo navegador).",
  tools: "Os componentes de mídia ainda não estão instalados nesta máquina.",
  file: "Escolha o vídeo para continuar.",
} as const;

type ProbeState = "idle" | "analisando" | "pronto" | "indisponivel";

interface Escolha {
  path: string | null;
  file: File | null;
  nome: string;
  tamanho: number;
  /** The file system says the file has no byte: nothing to convert. */
  vazio?: boolean;
}

// After "Cancelar envio e fechar" the window waits this long for the run to wind down (and delete
// its work folder) before it closes; a conversion cannot be stopped, and its folder is then
// removed at the next start.
const CLOSE_WAIT_MS = 8000;

export interface LtvUploadViewProps {
  onClose: () => void;
  onDone: () => void;
  display?: "overlay" | "window";
}

export function LtvUploadView({ onClose, onDone, display = "overlay" }: LtvUploadViewProps) {
  const { notify } = useToast();
  const media = useMediaTools();
  const { turmas, carregando } = useTurmas();
  const cats = useLtvCategorias();
  const shell = isDesktopShell();

  const [escolha, setEscolha] = useState<Escolha | null>(null);
  const [titulo, setTitulo] = useState("");
  const [subtitulo, setSubtitulo] = useState("");
  const [descricao, setDescricao] = useState("");
  const [classificacao, setClassificacao] = useState("");
  const [dataEvento, setDataEvento] = useState("");
  const [tags, setTags] = useState("");
  const [categorias, setCategorias] = useState<number[]>([]);
  const [turma, setTurma] = useState<TurmaOption | null>(null);
  const [publica, setPublica] = useState(true);
  const [destaque, setDestaque] = useState(false);

  const [probeState, setProbeState] = useState<ProbeState>("idle");
  const [probe, setProbe] = useState<LtvProbe | null>(null);
  const [verdict, setVerdict] = useState<ProbeVerdict | null>(null);
  const [probeErro, setProbeErro] = useState<string | null>(null);

  const [runState, setRunState] = useState<"idle" | "uploading">("idle");
  const [telemetria, setTelemetria] = useState<LtvUploadTelemetry | null>(null);
  const controller = useRef<AbortController | null>(null);
  const [hover, setHover] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const toolsOk = media.pronto === true;
  const reason = !shell
    ? CONVERSION_REASONS.browser
    : !toolsOk
      ? CONVERSION_REASONS.tools
      : !escolha?.path
        ? CONVERSION_REASONS.file
        : null;
  const conversionPossible = shell && toolsOk;

  const analisar = useCallback(async (path: string) => {
    setProbeState("analisando");
    setProbe(null);
    setVerdict(null);
    setProbeErro(null);
    try {
      const p = await probeVideo(path);
      setProbe(p);
      setVerdict(checkProbe(p));
      setProbeState("pronto");
    } catch (err) {
      setProbeErro(errorText(err));
      setProbeState("indisponivel");
    }
  }, []);

  const escolherCaminho = useCallback(
    async (path: string) => {
      try {
        const nome = fileNameOf(path);
        const tamanho = await getFileSize(path).then(Number, () => null);
        setEscolha({ path, file: null, nome, tamanho: tamanho || 0, vazio: tamanho === 0 });
        setTitulo((t) => (t.trim() ? t : withoutExtension(nome)));
      } catch (err) {
        notify(err instanceof Error && err.message ? err.message : "Falha ao ler o vídeo.", "error");
        return;
      }
      await analisar(path);
    },
    [analisar, notify],
  );

  const escolherArquivo = (file: File) => {
    setEscolha({ path: null, file, nome: file.name, tamanho: file.size });
    setTitulo((t) => (t.trim() ? t : withoutExtension(file.name)));
    setProbe(null);
    setVerdict(null);
    setProbeErro(null);
    setProbeState("indisponivel");
  };

  const idle = runState === "idle";

  const abrirSeletor = async () => {
    if (!idle) return;
    if (!shell) {
      fileInput.current?.click();
      return;
    }
    const path = await pickVideoFile().catch(() => null);
    if (path) await escolherCaminho(path);
  };

  // native drops, only while idle
  const escolherRef = useRef(escolherCaminho);
  useEffect(() => {
    escolherRef.current = escolherCaminho;
  }, [escolherCaminho]);
  useEffect(() => {
    if (!shell || !idle) return;
    return registerNativeDropTarget({
      onEnter: () => setHover(true),
      onLeave: () => setHover(false),
      onPaths: (paths) => {
        setHover(false);
        void escolherRef.current(paths[0]);
      },
    });
  }, [shell, idle]);

  // tools became complete while a native file is chosen: read it again
  const chosenPath = escolha?.path ?? null;
  const prevOk = useRef(toolsOk);
  useEffect(() => {
    if (toolsOk && !prevOk.current && chosenPath) void escolherRef.current(chosenPath);
    prevOk.current = toolsOk;
  }, [toolsOk, chosenPath]);

  // leaving the window while a run is going asks first
  const running =
    runState === "uploading" && telemetria !== null && telemetria.fase !== "concluido" && telemetria.fase !== "erro";
  useEffect(() => {
    if (!running || display !== "window") return;
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [running, display]);

  // closing the window itself (its title bar, the window manager) follows the same rule
  const [pedindoSaida, setPedindoSaida] = useState(false);
  const corrida = useRef<Promise<void> | null>(null);
  useEffect(() => {
    if (!running || display !== "window" || !shell) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    getCurrentWindow()
      .onCloseRequested((event) => {
        event.preventDefault();
        setPedindoSaida(true);
      })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [running, display, shell]);

  const sairDuranteEnvio = async () => {
    controller.current?.abort();
    const run = corrida.current;
    if (run) await Promise.race([run.catch(() => {}), new Promise((r) => setTimeout(r, CLOSE_WAIT_MS))]);
    await getCurrentWindow()
      .destroy()
      .catch(() => {});
  };

  const iniciar = async () => {
    if (!escolha || !titulo.trim()) {
      notify("Selecione um arquivo e informe o título.", "error");
      return;
    }
    if (!conversionPossible || !escolha.path) {
      notify(reason ?? "A conversão nesta máquina não está disponível.", "error");
      return;
    }
    const ctrl = new AbortController();
    controller.current = ctrl;
    setPedindoSaida(false);
    setRunState("uploading");
    let state = newTelemetry(escolha.tamanho);
    setTelemetria(state);
    // Files still in flight when the run failed may report later: the console keeps the failure.
    let ended = false;
    const onEvento = (e: LtvUploadEvent) => {
      if (ended) return;
      state = reduceTelemetry(state, e);
      setTelemetria(state);
    };
    const title = titulo.trim();
    try {
      const r = await runLtvUpload({ sourcePath: escolha.path, title, signal: ctrl.signal, onEvento });
      onEvento({ tipo: "fase", fase: "publicando", etapa: "Registrando no catálogo", progresso: 0.98 });
      const status = r.playbackUrl ? "ativo" : "processando";
      ltvLog("ltv:catalogo-envio", {
        providerVideoId: r.providerVideoId,
        video_hls_url: r.playbackUrl,
        thumbnail_landscape_url: r.thumbnailUrl,
        status,
      });
      const answer = await createLtvVideo({
        titulo: title,
        subtitulo: subtitulo.trim() || null,
        descricao: descricao.trim() || null,
        classificacao_etaria: classificacao || null,
        data_evento: dataEvento || null,
        tags: tags
          .split(",")
          .map((t) => t.trim())
          .filter(Boolean),
        categoria_ids: categorias,
        codigo_turma_id: turma ? turma.id : null,
        turma_nome: turma ? turma.nome : null,
        is_publica: publica,
        is_destaque: destaque,
        provider: "lumivardatv",
        provider_video_id: r.providerVideoId,
        video_hls_url: r.playbackUrl,
        thumbnail_landscape_url: r.thumbnailUrl,
        status,
      });
      ltvLog("ltv:catalogo-resposta", answer);
      onEvento({ tipo: "fase", fase: "concluido", etapa: "Vídeo publicado", progresso: 1 });
      notify("Vídeo convertido e publicado.", "success");
    } catch (err) {
      if (isAbortError(err)) {
        ended = true;
        notify("Envio cancelado.", "info");
        setRunState("idle");
        setTelemetria(null);
        return;
      }
      const mensagem = errorText(err) || "Falha ao enviar o vídeo.";
      onEvento({ tipo: "erro", mensagem });
      ended = true;
      notify(mensagem, "error");
    } finally {
      controller.current = null;
    }
  };

  if (runState === "uploading" && telemetria) {
    const fase = telemetria.fase;
    const cancelavel = fase !== "publicando" && fase !== "concluido";
    return (
      <LtvFrame display={display} wide chrome={false} padding={false}>
        <LtvUploadConsole
          telemetria={telemetria}
          arquivo={escolha?.nome || "vídeo"}
          janela={display === "window"}
          onCancelar={cancelavel ? () => controller.current?.abort() : undefined}
          onFechar={fase === "concluido" ? onDone : onClose}
        />
        {pedindoSaida && running && (
          <LeaveDuringUpload onStay={() => setPedindoSaida(false)} onLeave={() => sairDuranteEnvio()} />
        )}
      </LtvFrame>
    );
  }

  const pode =
    Boolean(escolha) && titulo.trim() !== "" && conversionPossible && Boolean(escolha?.path) && !escolha?.vazio;
  // the state line follows the probe: ready only once the file was read
  const estado = pode
    ? probeState === "analisando"
      ? { text: "Conferindo o arquivo…", tone: "" }
      : probeState === "indisponivel"
        ? { text: "Não foi possível conferir o arquivo: a conversão será tentada assim mesmo.", tone: "warn" }
        : { text: "Pronto para converter e enviar", tone: "ok" }
    : escolha?.vazio && conversionPossible
      ? { text: "O arquivo de vídeo está vazio: escolha outro.", tone: "error" }
      : !shell
        ? { text: "Pelo navegador não é possível converter: use o aplicativo.", tone: "error" }
        : media.pronto === false
          ? { text: "Instale os componentes de mídia para continuar.", tone: "error" }
          : !escolha
            ? { text: "Escolha o vídeo que será enviado.", tone: "" }
            : !titulo.trim()
              ? { text: "Informe o título do vídeo.", tone: "" }
              : { text: "", tone: "" };

  const onBrowserDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    setHover(false);
    if (shell || !idle) return;
    const file = e.dataTransfer.files?.[0];
    if (file) escolherArquivo(file);
  };

  const footer = (
    <div className="ltv-upload__footer">
      <span className={`ltv-upload__state${estado.tone ? ` is-${estado.tone}` : ""}`}>{estado.text}</span>
      <button type="button" className="btn btn--ghost" onClick={onClose}>
        Cancelar
      </button>
      <button
        type="button"
        className="btn btn--primary"
        disabled={!pode}
        onClick={() => {
          corrida.current = iniciar();
        }}
      >
        <CloudUploadIcon size={16} /> Converter e enviar
      </button>
    </div>
  );

  return (
    <LtvFrame
      title="Enviar vídeo"
      subtitle="O vídeo é convertido nesta máquina e enviado pronto para o LumivardaTv."
      wide
      display={display}
      onClose={onClose}
      footer={footer}
    >
      <div className="ltv-upload">
        <div className="ltv-upload__source">
          <input
            ref={fileInput}
            type="file"
            accept="video/*"
            hidden
            data-testid="ltv-file-input"
            onChange={(e: ChangeEvent<HTMLInputElement>) => {
              const f = e.target.files?.[0];
              if (f) escolherArquivo(f);
              e.target.value = "";
            }}
          />
          {escolha ? (
            <div className="ltv-upload__file">
              <VideoIcon size={22} />
              <div className="ltv-upload__file-text">
                <strong className="ltv-upload__file-name">{escolha.nome}</strong>
                <span>{escolha.tamanho ? formatTamanho(escolha.tamanho) : ""}</span>
              </div>
              <button
                type="button"
                className="btn btn--ghost btn--sm"
                disabled={!idle}
                onClick={() => void abrirSeletor()}
              >
                Trocar
              </button>
              {probe && (
                <div className="ltv-upload__badges">
                  {probe.durationSeconds > 0 && (
                    <span className="ltv-badge">{badgeDuration(probe.durationSeconds)}</span>
                  )}
                  {probe.width > 0 && probe.height > 0 && (
                    <span className="ltv-badge">{`${probe.width}×${probe.height}`}</span>
                  )}
                  {probe.fps > 0 && <span className="ltv-badge">{`${Math.round(probe.fps)} fps`}</span>}
                  {probe.videoCodec && <span className="ltv-badge">{probe.videoCodec.toUpperCase()}</span>}
                  {probe.audioCodec && <span className="ltv-badge">{probe.audioCodec.toUpperCase()}</span>}
                </div>
              )}
            </div>
          ) : (
            <div
              className={`ltv-drop${hover ? " is-hover" : ""}`}
              role="button"
              tabIndex={0}
              onClick={() => void abrirSeletor()}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") void abrirSeletor();
              }}
              onDragOver={(e) => {
                e.preventDefault();
                if (!shell) setHover(true);
              }}
              onDragLeave={() => {
                if (!shell) setHover(false);
              }}
              onDrop={onBrowserDrop}
            >
              <CloudUploadIcon size={30} />
              <strong>{hover ? "Solte o arquivo aqui" : "Arraste o vídeo ou clique para escolher"}</strong>
              <span>MP4, MOV ou MKV · o arquivo permanece nesta máquina até ser convertido</span>
            </div>
          )}

          <ProbeVerdictBox
            probeState={probeState}
            verdict={verdict}
            probeErro={probeErro}
            conversionPossible={conversionPossible}
            toolsIncomplete={media.pronto === false || !shell}
            reason={reason}
          />

          <MediaToolsPanel media={media} shell={shell} />
        </div>

        <div className="ltv-upload__form">
          <section className="ltv-section">
            <h3>Identificação</h3>
            <label className="ltv-field">
              <span className="ltv-field__label">Título</span>
              <input
                className="input"
                placeholder="Título do vídeo"
                value={titulo}
                onChange={(e) => setTitulo(e.target.value)}
              />
            </label>
            <label className="ltv-field">
              <span className="ltv-field__label">Subtítulo</span>
              <input
                className="input"
                placeholder="Opcional"
                value={subtitulo}
                onChange={(e) => setSubtitulo(e.target.value)}
              />
            </label>
            <label className="ltv-field">
              <span className="ltv-field__label">Descrição</span>
              <textarea
                className="input"
                rows={4}
                placeholder="Opcional"
                value={descricao}
                onChange={(e) => setDescricao(e.target.value)}
              />
            </label>
          </section>
          <section className="ltv-section">
            <h3>Organização</h3>
            <LtvCategoryChips
              cats={cats}
              selected={categorias}
              onToggle={(id) =>
                setCategorias((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]))
              }
            />
            <TurmaCombo
              turmas={turmas}
              carregando={carregando}
              valorId={turma?.id ?? null}
              valorNome={turma?.nome}
              onSelecionar={setTurma}
            />
            <LtvRatingPicker valor={classificacao} onSelecionar={setClassificacao} />
            <label className="ltv-field">
              <span className="ltv-field__label">Data do evento</span>
              <input className="input" type="date" value={dataEvento} onChange={(e) => setDataEvento(e.target.value)} />
            </label>
            <label className="ltv-field">
              <span className="ltv-field__label">Tags</span>
              <input
                className="input"
                placeholder="formatura, 2026"
                value={tags}
                onChange={(e) => setTags(e.target.value)}
              />
              <span className="ltv-field__hint">Separe por vírgula.</span>
            </label>
          </section>
          <section className="ltv-section">
            <h3>Publicação</h3>
            <SwitchRow
              label="Público"
              hint="Aparece para qualquer pessoa com acesso ao LumivardaTv."
              checked={publica}
              onChange={setPublica}
            />
            <SwitchRow
              label="Destaque"
              hint="Entra na faixa principal da tela inicial."
              checked={destaque}
              onChange={setDestaque}
            />
          </section>
        </div>
      </div>
    </LtvFrame>
  );
}

/** Asked when the window is closed while the video is still being converted or sent. */
function LeaveDuringUpload({ onStay, onLeave }: { onStay: () => void; onLeave: () => Promise<void> }) {
  const [saindo, setSaindo] = useState(false);
  return (
    <div className="modal-overlay modal-overlay--top">
      <div className="modal modal--confirm" role="alertdialog" aria-modal="true" aria-label="Fechar durante o envio">
        <div className="modal__head">
          <h3 className="modal__title">Fechar durante o envio?</h3>
        </div>
        <div className="modal__body">
          <div className="modal__msg">
            O vídeo ainda está sendo convertido e enviado. Fechar a janela agora cancela o envio.
          </div>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" disabled={saindo} onClick={onStay}>
            Continuar enviando
          </button>
          <button
            type="button"
            className="btn btn--danger"
            disabled={saindo}
            onClick={() => {
              setSaindo(true);
              void onLeave();
            }}
          >
            {saindo ? <span className="spinner spinner--xs" /> : "Cancelar envio e fechar"}
          </button>
        </div>
      </div>
    </div>
  );
}

function SwitchRow({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string;
  hint: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label className="ltv-switch-row">
      <span className="ltv-switch-row__text">
        <strong>{label}</strong>
        <span>{hint}</span>
      </span>
      <span className="switch">
        <input type="checkbox" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
        <span className="switch__track" />
      </span>
    </label>
  );
}

function ProbeVerdictBox({
  probeState,
  verdict,
  probeErro,
  conversionPossible,
  toolsIncomplete,
  reason,
}: {
  probeState: ProbeState;
  verdict: ProbeVerdict | null;
  probeErro: string | null;
  conversionPossible: boolean;
  toolsIncomplete: boolean;
  reason: string | null;
}) {
  if (probeState === "idle") return null;
  if (probeState === "analisando") {
    return (
      <div className="ltv-verdict">
        <span className="spinner spinner--xs" /> Conferindo o arquivo…
      </div>
    );
  }
  if (conversionPossible) {
    if (probeState === "indisponivel" || !verdict) {
      return (
        <div className="ltv-verdict is-warn">
          <strong>Não foi possível conferir o arquivo</strong>
          <span>{probeErro || "O ffprobe não respondeu."}</span>
          <span>A conversão será tentada assim mesmo, com a receita padrão do servidor.</span>
        </div>
      );
    }
    if (verdict.ok) {
      return (
        <div className="ltv-verdict is-ok">
          <strong> O vídeo está no padrão</strong>
          <span>{verdict.resumo}</span>
          <span>
            Ainda será preparado aqui: o player exige a escada de qualidades em HLS, que só existe depois da conversão.
          </span>
        </div>
      );
    }
    return (
      <div className="ltv-verdict is-warn">
        <strong> O vídeo está fora do padrão</strong>
        <span>{verdict.resumo}</span>
        <ul>
          {verdict.problemas.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
        <span>Será corrigido na conversão.</span>
      </div>
    );
  }
  if (!toolsIncomplete) return null;
  return (
    <div className="ltv-verdict is-error">
      <strong> Não é possível preparar o vídeo nesta máquina</strong>
      <span>{reason || probeErro || "O ffmpeg não foi encontrado nesta máquina."}</span>
    </div>
  );
}

function MediaToolsPanel({ media, shell }: { media: MediaToolsState; shell: boolean }) {
  if (media.tools === null) {
    return (
      <div className="ltv-tools">
        <span className="spinner spinner--xs" /> Verificando os componentes de mídia…
      </div>
    );
  }
  if (media.instalando) {
    const p = media.progresso;
    const pct = Math.round(p?.percent ?? 0);
    const recebido =
      p && p.receivedBytes > 0
        ? ` · ${wholeMb(p.receivedBytes)}${p.totalBytes > 0 ? ` de ${wholeMb(p.totalBytes)}` : ""}`
        : "";
    return (
      <div className="ltv-tools">
        <strong>Instalando os componentes de mídia</strong>
        <span className="ltv-tools__pct">{pct}%</span>
        <div className="ltv-console__bar">
          <span style={{ width: `${pct}%` }} />
        </div>
        <span>
          {p?.message || "Baixando"}
          {recebido}
        </span>
      </div>
    );
  }
  if (media.pronto) {
    return (
      <div className="ltv-tools is-ok">
        <strong>Componentes de mídia prontos</strong>
        <span className="ltv-tools__version">
          {media.tools.versionLabel || "ffmpeg disponível"}
          {media.tools.managed ? " · instalado pelo app" : " · instalado no sistema"}
        </span>
        {media.erro && <span className="ltv-tools__error">{media.erro}</span>}
      </div>
    );
  }
  return (
    <div className="ltv-tools is-missing">
      <strong>Faltam os componentes de mídia</strong>
      <span>
        O vídeo é convertido nesta máquina antes de subir, e para isso o app precisa do ffmpeg. A instalação fica numa
        pasta do próprio aplicativo e não pede senha de administrador.
      </span>
      {!shell && <span>Pelo navegador não é possível instalar nem converter: use o aplicativo instalado.</span>}
      {media.erro && <span className="ltv-tools__error">{media.erro}</span>}
      <button
        type="button"
        className="btn btn--primary btn--sm"
        disabled={!shell}
        onClick={() => void media.instalar()}
      >
        <CloudUploadIcon size={14} /> Instalar agora
      </button>
    </div>
  );
}
