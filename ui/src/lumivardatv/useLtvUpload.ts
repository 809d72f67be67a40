// State of "Enviar vídeo": the chosen file and its probe, the catalog record's fields, the run and
// its telemetry, and leaving the window while a run goes on.
import { useCallback, useEffect, useRef, useState } from "react";
import { isAbortError } from "../platform/api";
import { userMessage } from "../platform/errors/userMessage";
import { fileNameOf, pickVideoFile } from "../platform/files/nativeFiles";
import { isDesktopShell } from "../platform/shell/core";
import { getCurrentWindow } from "../platform/shell/window";
import { useToast } from "../platform/ui/Toast";
import { registerNativeDropTarget } from "../platform/uploads/nativeDrop";
import { createLtvVideo } from "./api";
import { ltvLog, useLtvCategorias, useTurmas, type TurmaOption } from "./catalog";
import { getFileSize, probeVideo, type LtvProbe } from "./commands";
import { newTelemetry, reduceTelemetry, type LtvUploadTelemetry } from "./telemetry";
import { checkProbe, runLtvUpload, type LtvUploadEvent, type ProbeVerdict } from "./upload";
import { useMediaTools } from "./useMediaTools";

const errorText = (err: unknown) => userMessage(err, String(err));

export const CONVERSION_REASONS = {
  browser: "A conversão local exige o aplicativo instalado (não funciona pelo navegador).",
  tools: "Os componentes de mídia ainda não estão instalados nesta máquina.",
  file: "Escolha o vídeo para continuar.",
} as const;

export type ProbeState = "idle" | "analisando" | "pronto" | "indisponivel";

export interface Escolha {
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

function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The catalog record's fields as the form edits them. */
function useVideoFields() {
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
  const toggleCategoria = (id: number) =>
    setCategorias((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));
  return {
    titulo,
    setTitulo,
    subtitulo,
    setSubtitulo,
    descricao,
    setDescricao,
    classificacao,
    setClassificacao,
    dataEvento,
    setDataEvento,
    tags,
    setTags,
    categorias,
    toggleCategoria,
    turma,
    setTurma,
    publica,
    setPublica,
    destaque,
    setDestaque,
  };
}

export type VideoFields = ReturnType<typeof useVideoFields>;

/** The file chosen (native path or browser file) and what its probe said. */
function useChosenVideo(setTitulo: VideoFields["setTitulo"]) {
  const { notify } = useToast();
  const [escolha, setEscolha] = useState<Escolha | null>(null);
  const [probeState, setProbeState] = useState<ProbeState>("idle");
  const [probe, setProbe] = useState<LtvProbe | null>(null);
  const [verdict, setVerdict] = useState<ProbeVerdict | null>(null);
  const [probeErro, setProbeErro] = useState<string | null>(null);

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
    [analisar, notify, setTitulo],
  );

  const escolherArquivo = (file: File) => {
    setEscolha({ path: null, file, nome: file.name, tamanho: file.size });
    setTitulo((t) => (t.trim() ? t : withoutExtension(file.name)));
    setProbe(null);
    setVerdict(null);
    setProbeErro(null);
    setProbeState("indisponivel");
  };

  return { escolha, probeState, probe, verdict, probeErro, escolherCaminho, escolherArquivo };
}

/** While a run goes on in its own window, closing the window (or the page) asks first. */
function useLeaveGuard(running: boolean, inWindow: boolean, shell: boolean) {
  const [pedindoSaida, setPedindoSaida] = useState(false);
  useEffect(() => {
    if (!running || !inWindow) return;
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [running, inWindow]);

  // closing the window itself (its title bar, the window manager) follows the same rule
  useEffect(() => {
    if (!running || !inWindow || !shell) return;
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
  }, [running, inWindow, shell]);
  return { pedindoSaida, setPedindoSaida };
}

export function useLtvUpload(display: "overlay" | "window") {
  const { notify } = useToast();
  const media = useMediaTools();
  const { turmas, carregando } = useTurmas();
  const cats = useLtvCategorias();
  const shell = isDesktopShell();
  const fields = useVideoFields();
  const chosen = useChosenVideo(fields.setTitulo);
  const { escolha, escolherCaminho } = chosen;

  const [runState, setRunState] = useState<"idle" | "uploading">("idle");
  const [telemetria, setTelemetria] = useState<LtvUploadTelemetry | null>(null);
  const controller = useRef<AbortController | null>(null);
  const corrida = useRef<Promise<void> | null>(null);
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

  const running =
    runState === "uploading" && telemetria !== null && telemetria.fase !== "concluido" && telemetria.fase !== "erro";
  const { pedindoSaida, setPedindoSaida } = useLeaveGuard(running, display === "window", shell);

  const sairDuranteEnvio = async () => {
    controller.current?.abort();
    const run = corrida.current;
    if (run) await Promise.race([run.catch(() => {}), new Promise((r) => setTimeout(r, CLOSE_WAIT_MS))]);
    await getCurrentWindow()
      .destroy()
      .catch(() => {});
  };

  const iniciar = async () => {
    const f = fields;
    if (!escolha || !f.titulo.trim()) {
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
    const title = f.titulo.trim();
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
        subtitulo: f.subtitulo.trim() || null,
        descricao: f.descricao.trim() || null,
        classificacao_etaria: f.classificacao || null,
        data_evento: f.dataEvento || null,
        tags: f.tags
          .split(",")
          .map((t) => t.trim())
          .filter(Boolean),
        categoria_ids: f.categorias,
        codigo_turma_id: f.turma ? f.turma.id : null,
        turma_nome: f.turma ? f.turma.nome : null,
        is_publica: f.publica,
        is_destaque: f.destaque,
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

  return {
    media,
    shell,
    fields,
    turmas,
    carregando,
    cats,
    chosen,
    runState,
    telemetria,
    running,
    idle,
    hover,
    setHover,
    fileInput,
    reason,
    conversionPossible,
    pedindoSaida,
    setPedindoSaida,
    abrirSeletor,
    sairDuranteEnvio,
    cancelar: () => controller.current?.abort(),
    comecar: () => {
      corrida.current = iniciar();
    },
  };
}

export type LtvUploadState = ReturnType<typeof useLtvUpload>;

/** The footer's state line; the run is possible (`pode`) only once everything it needs is there. */
export function uploadStateLine(u: LtvUploadState): { pode: boolean; text: string; tone: string } {
  const { escolha, probeState } = u.chosen;
  const titulo = u.fields.titulo;
  const pode =
    Boolean(escolha) && titulo.trim() !== "" && u.conversionPossible && Boolean(escolha?.path) && !escolha?.vazio;
  // the state line follows the probe: ready only once the file was read
  const estado = pode
    ? probeState === "analisando"
      ? { text: "Conferindo o arquivo…", tone: "" }
      : probeState === "indisponivel"
        ? { text: "Não foi possível conferir o arquivo: a conversão será tentada assim mesmo.", tone: "warn" }
        : { text: "Pronto para converter e enviar", tone: "ok" }
    : escolha?.vazio && u.conversionPossible
      ? { text: "O arquivo de vídeo está vazio: escolha outro.", tone: "error" }
      : !u.shell
        ? { text: "Pelo navegador não é possível converter: use o aplicativo.", tone: "error" }
        : u.media.pronto === false
          ? { text: "Instale os componentes de mídia para continuar.", tone: "error" }
          : !escolha
            ? { text: "Escolha o vídeo que será enviado.", tone: "" }
            : !titulo.trim()
              ? { text: "Informe o título do vídeo.", tone: "" }
              : { text: "", tone: "" };
  return { pode, ...estado };
}
