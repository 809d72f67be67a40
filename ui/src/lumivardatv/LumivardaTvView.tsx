// The video section of the main window: the catalog's videos with filters, kept in step with the
// streaming service while it prepares them, and the categories (order, visibility, editing).
// Upload, detail and category editing open in child windows, or here as overlays.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { isAbortError } from "../platform/api";
import { openLtvCategoryWindow, openLtvUploadWindow, openLtvVideoWindow } from "../platform/childwindows/openers";
import { onLtvCategorySaved, onLtvVideoChanged, onLtvVideoCreated } from "../platform/events";
import { ConfirmModal } from "../platform/ui/ConfirmModal";
import { formatDate } from "../platform/ui/format";
import { useToast } from "../platform/ui/Toast";
import { useWindowEvent } from "../platform/ui/useWindowEvent";
import {
  CloudUploadIcon,
  DeleteIcon,
  EditIcon,
  GraduatedIcon,
  HideIcon,
  LiveTvIcon,
  PlayIcon,
  PlusIcon,
  RefreshIcon,
  ShowIcon,
  StarIcon,
  VideoIcon,
} from "../platform/ui/icons";
import {
  deleteLtvCategoria,
  getStreamingVideo,
  getStreamingVideoStatus,
  isTruthyFlag,
  listLtvCategorias,
  listLtvVideos,
  updateLtvCategoria,
  updateLtvVideo,
  type LtvCategoria,
  type LtvVideo,
} from "./api";
import { categoriaGradient, ltvLog, ltvStatusBadge, turmaLabel, useLtvCategorias, useTurmas } from "./catalog";
import { categoriaIcon } from "./FormPieces";
import { LtvCategoriaEditor } from "./LtvCategoriaEditor";
import { LtvUploadView } from "./LtvUploadView";
import { LtvVideoDetalhe } from "./LtvVideoDetalhe";
import { clockText, moveCategoria, needsReconciliation } from "./videoForm";
import "./ltv.css";

export const RECONCILE_INTERVAL_MS = 6000;

export const STATUS_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "Todos os status" },
  { value: "ativo", label: "Ativo" },
  { value: "processando", label: "Processando" },
  { value: "falha", label: "Falha" },
  { value: "rascunho", label: "Rascunho" },
  { value: "inativo", label: "Inativo" },
];

const messageOf = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The changes that bring a catalog record in line with a READY video of the streaming service. */
export function readyChanges(
  v: LtvVideo,
  status: { playbackUrl?: string | null; thumbnailUrl?: string | null },
  video: {
    playbackUrl?: string | null;
    thumbnailUrl?: string | null;
    durationSeconds?: number;
    height?: number;
  } | null,
): Partial<LtvVideo> {
  const changes: Partial<LtvVideo> = {};
  const playback = video?.playbackUrl || status.playbackUrl;
  if (playback) {
    changes.video_url = playback;
    changes.video_hls_url = playback;
  }
  if (video?.durationSeconds) changes.duracao_segundos = video.durationSeconds;
  if (video?.height) changes.qualidade = `${video.height}p`;
  changes.status = "ativo";
  const poster = video?.thumbnailUrl || status.thumbnailUrl;
  if (!v.thumbnail_landscape_url && poster) changes.thumbnail_landscape_url = poster;
  return changes;
}

// ---- videos tab ---------------------------------------------------------------------------------

interface Filtros {
  q: string;
  status: string;
  categoria: string;
  turma: string;
}

function VideoCard({ v, progress, onOpen }: { v: LtvVideo; progress: number | undefined; onOpen: () => void }) {
  const badge = ltvStatusBadge(v, progress);
  const duracao = v.duracao_formatada || clockText(v.duracao_segundos);
  return (
    <button type="button" className="ltv-card" onClick={onOpen} data-video-id={v.id}>
      <div className="ltv-card__poster">
        {v.thumbnail_landscape_url ? (
          <img src={v.thumbnail_landscape_url} alt="" loading="lazy" />
        ) : (
          <VideoIcon size={32} />
        )}
        <span className="ltv-card__play">
          <PlayIcon size={18} />
        </span>
        <span className={`ltv-badge ltv-card__status ltv-badge--${badge.tone ?? "none"}`}>{badge.label}</span>
        {isTruthyFlag(v.is_destaque) && (
          <span className="ltv-badge ltv-card__star">
            <StarIcon size={12} /> Destaque
          </span>
        )}
        {duracao && <span className="ltv-card__duration">{duracao}</span>}
        {progress !== undefined && (
          <span className="ltv-card__progress">
            <span style={{ width: `${Math.min(100, Math.max(0, progress))}%` }} />
          </span>
        )}
      </div>
      <div className="ltv-card__body">
        <strong className="ltv-card__title">{v.titulo}</strong>
        {v.subtitulo && <span className="ltv-card__subtitle">{v.subtitulo}</span>}
        <span className="ltv-card__meta">
          {v.turma_nome && (
            <span>
              <GraduatedIcon size={12} /> {v.turma_nome}
            </span>
          )}
          <span>
            <ShowIcon size={12} /> {v.total_visualizacoes ?? 0}
          </span>
          <span>{formatDate(v.publicado_em || v.created_at)}</span>
          {!isTruthyFlag(v.is_publica) && (
            <span title="Não aparece para os formandos">
              <HideIcon size={12} />
            </span>
          )}
        </span>
      </div>
    </button>
  );
}

function VideosTab({ categoria, onCategoria }: { categoria: string; onCategoria: (id: string) => void }) {
  const { notify } = useToast();
  const cats = useLtvCategorias();
  const { turmas, carregando: turmasCarregando } = useTurmas();
  const [filtros, setFiltros] = useState<Omit<Filtros, "categoria">>({ q: "", status: "", turma: "" });
  const [videos, setVideos] = useState<LtvVideo[]>([]);
  const [loading, setLoading] = useState(true);
  const [progress, setProgress] = useState<Record<string, number>>({});
  const [uploadOverlay, setUploadOverlay] = useState(false);
  const [detalhe, setDetalhe] = useState<number | null>(null);
  const [loadCount, setLoadCount] = useState(0);
  /** How the list was last loaded: a reload by the reconciliation waits for the next tick. */
  const bySelf = useRef(false);

  const load = useCallback(
    async (fromReconcile = false) => {
      setLoading(true);
      const filtrosEnviados = {
        q: filtros.q,
        status: filtros.status,
        categoria_id: categoria,
        codigo_turma_id: filtros.turma,
        limit: 100,
      };
      try {
        const resposta = await listLtvVideos(filtrosEnviados);
        ltvLog("ltv:catalogo", { filtros: filtrosEnviados, resposta });
        bySelf.current = fromReconcile;
        setVideos(Array.isArray(resposta?.videos) ? resposta.videos : []);
        setLoadCount((n) => n + 1);
      } catch (err) {
        if (!isAbortError(err)) notify(messageOf(err, "Falha ao carregar vídeos"), "error");
      } finally {
        setLoading(false);
      }
    },
    [filtros, categoria, notify],
  );

  useEffect(() => {
    void load();
  }, [load]);

  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  }, [load]);
  useWindowEvent<void>(onLtvVideoCreated, () => void load());
  useWindowEvent(onLtvVideoChanged, () => void load());

  // Reconciliation: a round at once (unless this load came from a round) and every 6 s.
  const pendentes = useMemo(() => videos.filter(needsReconciliation), [videos]);
  useEffect(() => {
    if (pendentes.length === 0) return;
    let stopped = false;
    const round = async () => {
      let changed = false;
      for (const v of pendentes) {
        if (stopped) return;
        const sid = v.provider_video_id as string;
        try {
          const status = await getStreamingVideoStatus(sid);
          if (stopped) return;
          if (typeof status?.progress === "number") {
            const p = status.progress;
            setProgress((m) => ({ ...m, [sid]: p }));
          }
          if (status?.status === "READY") {
            const video = await getStreamingVideo(sid).catch(() => null);
            await updateLtvVideo(v.id, readyChanges(v, status, video));
            changed = true;
          } else if (status?.status === "FAILED") {
            await updateLtvVideo(v.id, { status: "falha" });
            changed = true;
          }
        } catch {
          // the next round tries again
        }
      }
      if (changed && !stopped) void loadRef.current(true);
    };
    if (!bySelf.current) void round();
    const timer = setInterval(() => void round(), RECONCILE_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
    // a new load restarts the rounds
  }, [pendentes, loadCount]);

  const enviar = async () => {
    if (!(await openLtvUploadWindow())) setUploadOverlay(true);
  };
  const abrir = async (v: LtvVideo) => {
    if (!(await openLtvVideoWindow({ id: v.id, titulo: v.titulo }))) setDetalhe(v.id);
  };
  const catsPorNome = useMemo(() => [...cats].sort((a, b) => a.nome.localeCompare(b.nome, "pt-BR")), [cats]);

  return (
    <div className="ltv-tab">
      <div className="ltv-toolbar">
        <input
          className="input ltv-toolbar__search"
          placeholder="Buscar por título…"
          value={filtros.q}
          onChange={(e) => setFiltros((f) => ({ ...f, q: e.target.value }))}
          onKeyDown={(e) => {
            if (e.key === "Enter") void load();
          }}
        />
        <select
          className="input"
          aria-label="Status"
          value={filtros.status}
          onChange={(e) => setFiltros((f) => ({ ...f, status: e.target.value }))}
        >
          {STATUS_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        {cats.length > 0 && (
          <select
            className="input"
            aria-label="Categoria"
            value={categoria}
            onChange={(e) => onCategoria(e.target.value)}
          >
            <option value="">Todas as categorias</option>
            {catsPorNome.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.nome}
              </option>
            ))}
          </select>
        )}
        <select
          className="input"
          aria-label="Turma"
          disabled={turmasCarregando}
          value={filtros.turma}
          onChange={(e) => setFiltros((f) => ({ ...f, turma: e.target.value }))}
        >
          <option value="">{turmasCarregando ? "Carregando turmas…" : "Todas as turmas"}</option>
          <option value="0">Sem turma</option>
          {turmas.map((t) => (
            <option key={t.id} value={String(t.id)}>
              {turmaLabel(t)}
            </option>
          ))}
        </select>
        <button type="button" className="btn btn--ghost" title="Recarregar" onClick={() => void load()}>
          <RefreshIcon size={14} /> Atualizar
        </button>
        <button type="button" className="btn btn--primary" onClick={() => void enviar()}>
          <CloudUploadIcon size={14} /> Enviar vídeo
        </button>
      </div>
      {loading && videos.length === 0 ? (
        <div className="ltv-empty">Carregando…</div>
      ) : videos.length === 0 ? (
        <div className="ltv-empty">Nenhum vídeo encontrado.</div>
      ) : (
        <div className="ltv-grid">
          {videos.map((v) => (
            <VideoCard
              key={v.id}
              v={v}
              progress={v.provider_video_id ? progress[v.provider_video_id] : undefined}
              onOpen={() => void abrir(v)}
            />
          ))}
        </div>
      )}
      {uploadOverlay && (
        <LtvUploadView
          display="overlay"
          onClose={() => setUploadOverlay(false)}
          onDone={() => {
            setUploadOverlay(false);
            void load();
          }}
        />
      )}
      {detalhe !== null && (
        <LtvVideoDetalhe
          id={detalhe}
          display="overlay"
          onClose={() => setDetalhe(null)}
          onChanged={() => void load()}
          onDeleted={() => {
            setDetalhe(null);
            void load();
          }}
        />
      )}
    </div>
  );
}

// ---- categories tab -----------------------------------------------------------------------------

function CategoriasTab({ onVerVideos }: { onVerVideos: (id: number) => void }) {
  const { notify } = useToast();
  const [cats, setCats] = useState<LtvCategoria[]>([]);
  const [loading, setLoading] = useState(true);
  const [busca, setBusca] = useState("");
  const [editando, setEditando] = useState<LtvCategoria | null>(null);
  const [criando, setCriando] = useState(false);
  const [excluindo, setExcluindo] = useState<LtvCategoria | null>(null);
  const [emAndamento, setEmAndamento] = useState<number | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const r = await listLtvCategorias();
      setCats(Array.isArray(r?.categorias) ? r.categorias : []);
    } catch (err) {
      if (!isAbortError(err)) notify(messageOf(err, "Falha ao carregar categorias"), "error");
    } finally {
      setLoading(false);
    }
  }, [notify]);

  useEffect(() => {
    void load();
  }, [load]);
  useWindowEvent<void>(onLtvCategorySaved, () => void load());

  const q = busca.trim().toLowerCase();
  const shown = q
    ? cats.filter((c) =>
        [c.nome, c.slug, c.descricao, c.turma_nome].some((x) => typeof x === "string" && x.toLowerCase().includes(q)),
      )
    : cats;
  const totalVinculos = cats.reduce((s, c) => s + (c.total_videos ?? 0), 0);
  const ocultas = cats.filter((c) => !isTruthyFlag(c.ativo)).length;

  const mover = async (index: number, delta: -1 | 1) => {
    if (q || emAndamento !== null) return;
    const moved = moveCategoria(cats, index, delta);
    if (!moved) return;
    setCats(moved.list);
    try {
      await Promise.all(moved.updates.map((u) => updateLtvCategoria(u.id, { ordem: u.ordem })));
    } catch (err) {
      notify(messageOf(err, "Não consegui reordenar"), "error");
      void load();
    }
  };

  const alternar = async (c: LtvCategoria) => {
    const ativo = !isTruthyFlag(c.ativo);
    setEmAndamento(c.id);
    try {
      await updateLtvCategoria(c.id, { ativo });
      setCats((list) => list.map((x) => (x.id === c.id ? { ...x, ativo } : x)));
      notify(ativo ? "Categoria visível no app" : "Categoria oculta no app", "success");
    } catch (err) {
      notify(messageOf(err, "Não consegui alterar a categoria"), "error");
    } finally {
      setEmAndamento(null);
    }
  };

  const nova = async () => {
    if (!(await openLtvCategoryWindow({ proximaOrdem: cats.length }))) setCriando(true);
  };
  const editar = async (c: LtvCategoria) => {
    if (!(await openLtvCategoryWindow({ id: c.id, nome: c.nome }))) setEditando(c);
  };

  return (
    <div className="ltv-tab">
      <div className="ltv-toolbar">
        <input
          className="input ltv-toolbar__search"
          placeholder="Buscar categoria…"
          value={busca}
          onChange={(e) => setBusca(e.target.value)}
        />
        {!loading && cats.length > 0 && (
          <span className="ltv-toolbar__summary">
            {plural(cats.length, "categoria")} · {plural(totalVinculos, "vínculo")}
            {ocultas > 0 ? ` · ${plural(ocultas, "oculta")}` : ""}
          </span>
        )}
        <button type="button" className="btn btn--ghost" title="Recarregar" onClick={() => void load()}>
          <RefreshIcon size={14} /> Atualizar
        </button>
        <button type="button" className="btn btn--primary" onClick={() => void nova()}>
          <PlusIcon size={14} /> Nova categoria
        </button>
      </div>
      {loading && cats.length === 0 ? (
        <div className="ltv-empty">Carregando…</div>
      ) : cats.length === 0 ? (
        <div className="ltv-empty">
          <strong>Nenhuma categoria ainda.</strong>
          <span>Categorias agrupam os vídeos em trilhas no app bastidores, cerimônia, festa.</span>
          <button type="button" className="btn btn--primary" onClick={() => void nova()}>
            <PlusIcon size={14} /> Criar a primeira
          </button>
        </div>
      ) : shown.length === 0 ? (
        <div className="ltv-empty">Nenhuma categoria encontrada para “{busca}”.</div>
      ) : (
        <div className="ltv-grid">
          {shown.map((c) => {
            const index = cats.indexOf(c);
            const Icone = categoriaIcon(c.icon_name);
            const [a, b] = categoriaGradient(c);
            const visivel = isTruthyFlag(c.ativo);
            const n = c.total_videos ?? 0;
            const turmaTexto = c.codigo_turma_id ? c.turma_nome || `Turma #${c.codigo_turma_id}` : "Todas as turmas";
            const turmaDica = c.codigo_turma_id
              ? c.turma_nome
                ? `Visível só para ${c.turma_nome}`
                : `Visível só para a turma #${c.codigo_turma_id}`
              : "Visível para todas as turmas";
            const moveHint = q ? "Limpe a busca para reordenar" : undefined;
            return (
              <div key={c.id} className="ltv-catcard" data-categoria-id={c.id}>
                <div className="ltv-catcard__band" style={{ background: `linear-gradient(135deg, ${a}, ${b})` }}>
                  <Icone size={24} />
                  {!visivel && <span className="ltv-badge">Oculta</span>}
                  <span className="ltv-badge">{c.layout === "portrait" ? "Retrato" : "Paisagem"}</span>
                </div>
                <div className="ltv-catcard__body">
                  <strong>{c.nome}</strong>
                  <span className="ltv-catcard__slug">/{c.slug}</span>
                  {c.descricao && <p>{c.descricao}</p>}
                  <button
                    type="button"
                    className="ltv-link-button"
                    title="Ver os vídeos desta categoria"
                    onClick={() => onVerVideos(c.id)}
                  >
                    {plural(n, "vídeo")}
                  </button>
                  <span title={turmaDica}>{turmaTexto}</span>
                  <span>posição {c.ordem ?? 0}</span>
                </div>
                <div className="ltv-catcard__actions">
                  <button
                    type="button"
                    className="btn btn--ghost btn--sm"
                    aria-label="Subir"
                    title={moveHint ?? "Subir"}
                    disabled={Boolean(q)}
                    onClick={() => void mover(index, -1)}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    className="btn btn--ghost btn--sm"
                    aria-label="Descer"
                    title={moveHint ?? "Descer"}
                    disabled={Boolean(q)}
                    onClick={() => void mover(index, 1)}
                  >
                    ↓
                  </button>
                  <button
                    type="button"
                    className="btn btn--ghost btn--sm"
                    title={visivel ? "Ocultar no app" : "Exibir no app"}
                    aria-label={visivel ? "Ocultar no app" : "Exibir no app"}
                    disabled={emAndamento === c.id}
                    onClick={() => void alternar(c)}
                  >
                    {visivel ? <ShowIcon size={14} /> : <HideIcon size={14} />}
                  </button>
                  <button type="button" className="btn btn--ghost btn--sm" onClick={() => void editar(c)}>
                    <EditIcon size={14} /> Editar
                  </button>
                  <button
                    type="button"
                    className="btn btn--danger-ghost btn--sm"
                    title="Excluir"
                    aria-label="Excluir"
                    onClick={() => setExcluindo(c)}
                  >
                    <DeleteIcon size={14} />
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      )}
      {(criando || editando) && (
        <LtvCategoriaEditor
          categoria={editando}
          proximaOrdem={cats.length}
          display="overlay"
          onClose={() => {
            setCriando(false);
            setEditando(null);
          }}
          onSaved={() => {
            setCriando(false);
            setEditando(null);
            void load();
          }}
        />
      )}
      {excluindo && (
        <ConfirmModal
          title="Excluir categoria"
          message={`“${excluindo.nome}” sai do app e ${excluindo.total_videos ?? 0} vídeo(s) perdem o vínculo com ela. Os vídeos continuam publicados. Não dá para desfazer.`}
          confirmLabel="Excluir"
          danger
          onConfirm={async () => {
            await deleteLtvCategoria(excluindo.id);
            notify("Categoria excluída", "success");
            setExcluindo(null);
            void load();
          }}
          onClose={() => setExcluindo(null)}
        />
      )}
    </div>
  );
}

// ---- the section --------------------------------------------------------------------------------

export default function LumivardaTvView() {
  const [tab, setTab] = useState<"videos" | "categorias">("videos");
  const [categoria, setCategoria] = useState("");
  return (
    <div className="ltv-view">
      <div className="ltv-view__head">
        <LiveTvIcon size={26} />
        <div>
          <h2>LumivardaTv</h2>
          <p>Gestão do streaming: vídeos sob demanda, transmissões ao vivo e as categorias do acervo.</p>
        </div>
      </div>
      <div className="ltv-tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === "videos"}
          className={`ltv-tabs__tab${tab === "videos" ? " is-on" : ""}`}
          onClick={() => setTab("videos")}
        >
          <VideoIcon size={14} /> Vídeos
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={false}
          className="ltv-tabs__tab"
          disabled
          title="Transmissões ao vivo em breve"
        >
          <LiveTvIcon size={14} /> Lives <span className="ltv-badge">Em breve</span>
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === "categorias"}
          className={`ltv-tabs__tab${tab === "categorias" ? " is-on" : ""}`}
          onClick={() => setTab("categorias")}
        >
          <StarIcon size={14} /> Categorias
        </button>
      </div>
      {tab === "videos" ? (
        <VideosTab categoria={categoria} onCategoria={setCategoria} />
      ) : (
        <CategoriasTab
          onVerVideos={(id) => {
            setCategoria(String(id));
            setTab("videos");
          }}
        />
      )}
    </div>
  );
}
