// The "Otimizar" section: a queue of local JPEGs re-encoded by the native optimiser at the lowest
// quality that keeps them visually the same, three at a time, with the saving per file and in all.
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import {
  CheckSquareIcon,
  CloseIcon,
  FolderImageIcon,
  ImageIcon,
  RefreshIcon,
  ShrinkIcon,
} from "../../platform/ui/icons";
import { folderNameOf, readRawThumbDataUrl } from "../../platform/files/nativeFiles";
import { RawThumbQueue } from "../editor/rawThumbs";
import { useQueuedThumb } from "../editor/useQueuedThumb";
import {
  formatOptimizeSize,
  optimizeLevels,
  optimizeOutputModes,
  type CancelCall,
  type OptimizeCall,
  type OtimItem,
} from "./optimize";
import { useOtimizador } from "./useOtimizador";
import "./otimizador.css";

export interface OtimizadorViewProps {
  /** Stand-ins for the native commands (tests). */
  optimize?: OptimizeCall;
  cancel?: CancelCall;
}

function RowLine({ item }: { item: OtimItem }) {
  const r = item.result;
  if (r && (item.status === "done" || item.status === "skipped")) {
    return (
      <span className="otim-item__line">
        {formatOptimizeSize(r.originalSize)} → <b>{formatOptimizeSize(r.newSize)}</b>
        {item.status === "done" ? ` −${Math.round(r.savedPct)}%` : " · já otimizada"}
        {` · q${r.qualityUsed} · ${r.width}×${r.height}`}
      </span>
    );
  }
  if (item.status === "error") return <span className="otim-item__line otim-item__line--error">{item.error}</span>;
  if (item.status === "processing") return <span className="otim-item__line">Otimizando…</span>;
  return <span className="otim-item__line">Na fila</span>;
}

/** Longest side of a row's thumbnail: the row shows it at 44 px. */
export const OTIM_THUMB_BOX = 96;

// Rows show a small JPEG the shell decodes at a fraction of the size, never the 12–24 MP
// original: the web engine would decode and scale each original while the optimiser runs.
const rowThumbs = new RawThumbQueue((path) => readRawThumbDataUrl(path, OTIM_THUMB_BOX));

function RowThumb({ path }: { path: string }) {
  // only rows near the visible part of the window ask for theirs
  const [thumb, ref] = useQueuedThumb<HTMLSpanElement>(rowThumbs, path);
  if (thumb?.state === "ready") return <img className="otim-item__thumb" src={thumb.url} alt="" />;
  return <span ref={ref} className="otim-item__thumb" />;
}

export function OtimizadorView({ optimize, cancel }: OtimizadorViewProps = {}) {
  const {
    queue,
    setQueue,
    level,
    setLevel,
    mode,
    setMode,
    destDir,
    keepMetadata,
    setKeepMetadata,
    running,
    confirmOpen,
    setConfirmOpen,
    addPhotos,
    addFolder,
    chooseDest,
    startRun,
    onOptimize,
    onCancel,
    totals,
    pendingCount,
    hasFinished,
    modeInfo,
    levelInfo,
  } = useOtimizador(optimize, cancel);

  return (
    <div className="otim">
      <div className="otim__head">
        <div>
          <h2 className="otim__title">Otimizar Fotos</h2>
          <p className="otim__subtitle">Reduz o tamanho dos JPEGs mantendo a resolução e a qualidade visual</p>
        </div>
        <div className="otim__actions">
          <button type="button" className="btn btn--ghost" disabled={running} onClick={() => void addPhotos()}>
            <ImageIcon size={16} /> Adicionar fotos
          </button>
          <button type="button" className="btn btn--ghost" disabled={running} onClick={() => void addFolder()}>
            <FolderImageIcon size={16} /> Adicionar pasta
          </button>
          {running ? (
            <button type="button" className="btn btn--danger" onClick={onCancel}>
              Cancelar
            </button>
          ) : (
            <button type="button" className="btn btn--primary" disabled={pendingCount === 0} onClick={onOptimize}>
              <ShrinkIcon width={16} height={16} /> Otimizar {pendingCount > 0 ? `(${pendingCount})` : ""}
            </button>
          )}
        </div>
      </div>

      <div className="otim__options">
        <div className="otim__group">
          <span className="otim__label">Qualidade</span>
          <div className="otim__seg" role="group" aria-label="Qualidade">
            {optimizeLevels.map((l) => (
              <button
                key={l.key}
                type="button"
                className={`otim__segbtn${level === l.key ? " is-active" : ""}`}
                aria-pressed={level === l.key}
                title={l.hint}
                disabled={running}
                onClick={() => setLevel(l.key)}
              >
                {l.label}
              </button>
            ))}
          </div>
          <span className="otim__hint">{levelInfo.hint}</span>
        </div>
        <div className="otim__group">
          <span className="otim__label">Salvar como</span>
          <div className="otim__seg" role="group" aria-label="Salvar como">
            {optimizeOutputModes.map((m) => (
              <button
                key={m.key}
                type="button"
                className={`otim__segbtn${mode === m.key ? " is-active" : ""}`}
                aria-pressed={mode === m.key}
                title={m.hint}
                disabled={running}
                onClick={() => setMode(m.key)}
              >
                {m.label}
              </button>
            ))}
          </div>
          {mode === "folder" ? (
            <div className="otim__dest">
              <button
                type="button"
                className="btn btn--sm btn--ghost"
                disabled={running}
                onClick={() => void chooseDest()}
              >
                {destDir ? folderNameOf(destDir) : "Escolher pasta de destino…"}
              </button>
              {destDir && <span className="otim__destpath">{destDir}</span>}
            </div>
          ) : (
            <span className={`otim__hint${mode === "overwrite" ? " otim__hint--alert" : ""}`}>{modeInfo.hint}</span>
          )}
        </div>
        <div className="otim__group">
          <span className="otim__label">Metadados</span>
          <label className="otim__check">
            <input
              type="checkbox"
              checked={keepMetadata}
              disabled={running}
              onChange={(e) => setKeepMetadata(e.target.checked)}
            />
            Preservar EXIF e perfil de cor
          </label>
          <span className="otim__hint">
            {keepMetadata
              ? "Data, câmera e ICC seguem no arquivo otimizado."
              : "Sai só a imagem — arquivo menor, sem data nem perfil."}
          </span>
        </div>
      </div>

      {queue.length === 0 ? (
        <div className="otim__empty">
          <ShrinkIcon width={40} height={40} />
          <h3>Fila de otimização vazia</h3>
          <p>
            Adicione fotos ou uma pasta. O sistema busca a menor compressão que mantém a qualidade visual e nunca
            aumenta o arquivo.
          </p>
        </div>
      ) : (
        <>
          <div className="otim__progress">
            <div className="otim__bar">
              <div className="otim__barfill" style={{ width: `${(totals.processed / totals.rows) * 100}%` }} />
            </div>
            <div className="otim__summary" data-testid="otim-summary">
              <span>{`${totals.processed}/${totals.rows} processadas`}</span>
              {totals.saved > 0 && <b>{` −${formatOptimizeSize(totals.saved)} (${Math.round(totals.pct)}%)`}</b>}
              {totals.skipped > 0 && <span>{` ${totals.skipped} já otimizada(s)`}</span>}
              {totals.errors > 0 && <span className="otim__errors">{` ${totals.errors} erro(s)`}</span>}
              <span className="otim__spacer" />
              {!running && hasFinished && (
                <button
                  type="button"
                  className="btn btn--sm btn--ghost"
                  onClick={() => setQueue((q) => q.filter((r) => r.status !== "done" && r.status !== "skipped"))}
                >
                  Remover concluídas
                </button>
              )}
              {!running && (
                <button
                  type="button"
                  className="btn btn--sm btn--ghost"
                  title="Limpar fila"
                  onClick={() => setQueue([])}
                >
                  Limpar
                </button>
              )}
            </div>
          </div>
          <ul className="otim__list">
            {queue.map((item) => (
              <li key={item.id} className={`otim-item otim-item--${item.status}`} data-path={item.path}>
                <RowThumb path={item.path} />
                <div className="otim-item__text">
                  <span className="otim-item__name" title={item.path}>
                    {item.name}
                  </span>
                  <RowLine item={item} />
                </div>
                <span className="otim-item__mark">
                  {item.status === "processing" && <span className="spinner spinner--sm" />}
                  {(item.status === "done" || item.status === "skipped") && <CheckSquareIcon width={16} height={16} />}
                  {item.status === "error" && <RefreshIcon size={16} />}
                </span>
                {!running && (item.status === "pending" || item.status === "error") && (
                  <button
                    type="button"
                    className="icon-btn icon-btn--xs"
                    title="Remover"
                    aria-label={`Remover ${item.name}`}
                    onClick={() => setQueue((q) => q.filter((r) => r.id !== item.id))}
                  >
                    <CloseIcon size={12} />
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      )}

      {confirmOpen && (
        <ConfirmModal
          danger
          title="Substituir os originais?"
          message={
            <>
              As fotos originais serão <b>sobrescritas</b> pelas versões otimizadas. Esta ação é <b>irreversível</b>.
              Prefira &quot;Outra pasta&quot; ou &quot;Ao lado&quot; se quiser manter os originais.
            </>
          }
          confirmLabel="Substituir e otimizar"
          onConfirm={() => {
            setConfirmOpen(false);
            startRun();
          }}
          onClose={() => setConfirmOpen(false)}
        />
      )}
    </div>
  );
}

export default OtimizadorView;
