// What the main window shows of the upload queue: the pill and queue panel of the top bar, the
// banner of failed uploads, and the dialog about uploads left over from the last run.
import { memo, useEffect, useRef, useState } from "react";
import { CheckSquareIcon, CloseIcon, DeleteIcon, RefreshIcon, WarningIcon } from "../ui/icons";
import { formatBytes } from "../ui/format";
import type { UploadTargetKind } from "./queue";
import { useUploads, type UploadEngineCounts, type UploadItem } from "./UploadProvider";

const BLUR_CLOSE_MS = 160;

export interface PillState {
  text: string;
  state: "is-active" | "is-error" | "is-done";
  icon: "spinner" | "check" | "warning";
}

/** The pill of the top bar, or null when there is nothing visible (held rows do not count). */
export function uploadPillState(
  counts: UploadEngineCounts,
  items: readonly UploadItem[],
  paused: boolean,
): PillState | null {
  const visible = counts.total - counts.held;
  if (visible <= 0) return null;
  const active = counts.active;
  let text: string;
  if (items.some((i) => (i.retrying ?? 0) > 0)) text = "Retentando…";
  else if (paused && active > 0) text = "Fila pausada";
  else if (active > 0) text = `Enviando ${Math.min(counts.done + counts.error + 1, visible)}/${visible}`;
  else if (counts.error > 0) text = `${counts.error} com erro`;
  else text = "Concluído";
  const state = active > 0 ? "is-active" : counts.error > 0 ? "is-error" : "is-done";
  const icon = active > 0 ? "spinner" : counts.error > 0 ? "warning" : "check";
  return { text, state, icon };
}

const fmt = new Intl.NumberFormat("pt-BR");

/** "{target} · {size}", then the retry and the error; parts that are unknown are left out. */
export function uploadRowDetail(item: UploadItem): string {
  const size = item.finalSize ?? item.originalSize;
  const parts = [item.target.nome, size > 0 ? formatBytes(size) : ""];
  if ((item.retrying ?? 0) > 0) parts.push(`Retentando (${item.retrying})…`);
  if (item.status === "error") parts.push(item.error || "Erro no envio");
  return parts.filter((p) => p.trim() !== "").join(" · ");
}

/** A row as the panel lists it; `gone` rows left the queue while the pointer kept the list still. */
export interface ShownRow {
  item: UploadItem;
  gone: boolean;
}

/**
 * The panel's rows. While `steady` (the pointer is over the list) every row keeps the place it had:
 * rows that end stay as they were, without actions, and new rows come at the end; so a press never
 * lands on a row that moved under the pointer. Otherwise the engine's order.
 */
export function useSteadyRows(items: readonly UploadItem[], steady: boolean): ShownRow[] {
  const order = useRef<string[] | null>(null);
  const last = useRef(new Map<string, UploadItem>());
  if (!steady) {
    order.current = null;
    last.current = new Map(items.map((i) => [i.id, i]));
    return items.map((item) => ({ item, gone: false }));
  }
  const now = new Map(items.map((i) => [i.id, i]));
  const kept = order.current ?? [];
  const known = new Set(kept);
  order.current = [...kept, ...items.filter((i) => !known.has(i.id)).map((i) => i.id)];
  for (const i of items) last.current.set(i.id, i);
  return order.current.flatMap((id): ShownRow[] => {
    const item = now.get(id);
    if (item) return [{ item, gone: false }];
    const before = last.current.get(id);
    return before ? [{ item: before, gone: true }] : [];
  });
}

/**
 * A row's second line, cut to one line: the whole text shows as a tooltip on hover and, for the
 * keyboard, in full while the line has the focus.
 */
function RowDetail({ text, full = text }: { text: string; full?: string }) {
  return (
    <div className="upload-row__sub" title={full} tabIndex={0}>
      {text}
    </div>
  );
}

interface RowCalls {
  removeItem: (id: string) => Promise<void>;
  retryItem: (id: string) => Promise<void>;
}

function RowActions({ item, removeItem, retryItem }: { item: UploadItem } & RowCalls) {
  // mouse down: the panel stays open while the pill still has the focus
  const act = (fn: () => void) => (e: React.MouseEvent) => {
    e.preventDefault();
    fn();
  };
  if (item.status === "resizing" || item.status === "uploading")
    return (
      <>
        <span className="spinner spinner--xs" />
        <button type="button" className="icon-btn" title="Cancelar" onMouseDown={act(() => void removeItem(item.id))}>
          <CloseIcon size={14} />
        </button>
      </>
    );
  if (item.status === "error")
    return (
      <button
        type="button"
        className="icon-btn"
        title="Tentar novamente"
        onMouseDown={act(() => void retryItem(item.id))}
      >
        <RefreshIcon size={14} />
      </button>
    );
  if (item.status === "pending")
    return (
      <button type="button" className="icon-btn" title="Remover" onMouseDown={act(() => void removeItem(item.id))}>
        <DeleteIcon size={14} />
      </button>
    );
  return null;
}

/**
 * One row of the panel. The engine hands over the same item object while a row shows the same, so a
 * refresh re-renders only the rows that changed, not the whole list.
 */
const PanelRow = memo(function PanelRow({
  item,
  gone,
  removeItem,
  retryItem,
}: { item: UploadItem; gone: boolean } & RowCalls) {
  return (
    <div className={gone ? "upload-row is-gone" : "upload-row"} data-status={gone ? "gone" : item.status}>
      <span className={`upload-row__dot upload-row__dot--${gone ? "done" : item.status}`} />
      <div className="upload-row__main">
        <div className="upload-row__name">{item.name}</div>
        <RowDetail text={uploadRowDetail(item)} />
      </div>
      <div className="upload-row__actions">
        {!gone && <RowActions item={item} removeItem={removeItem} retryItem={retryItem} />}
      </div>
    </div>
  );
});

export function UploadIndicator() {
  const {
    counts,
    items,
    paused,
    pause,
    resume,
    cancelAll,
    clearFinished,
    hiddenCount,
    lastAdded,
    removeItem,
    retryItem,
  } = useUploads();
  const [open, setOpen] = useState(false);
  const [pointerOnList, setPointerOnList] = useState(false);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const firstAdded = useRef(lastAdded);
  const wrap = useRef<HTMLDivElement | null>(null);
  const rows = useSteadyRows(items, open && pointerOnList);

  useEffect(() => {
    if (lastAdded !== firstAdded.current) setOpen(true);
  }, [lastAdded]);
  useEffect(() => {
    if (!open) setPointerOnList(false);
  }, [open]);
  // the panel also opens by itself (files added), without the focus on the pill: Escape and a
  // press outside close it as well as leaving the pill does
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    const onPress = (e: MouseEvent) => {
      if (wrap.current && e.target instanceof Node && !wrap.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onPress);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open]);
  useEffect(
    () => () => {
      if (blurTimer.current) clearTimeout(blurTimer.current);
    },
    [],
  );

  const pill = uploadPillState(counts, items, paused);
  if (!pill) return null;
  const link = (label: string, fn: () => void) => (
    <button
      type="button"
      className="upload-panel__link"
      onMouseDown={(e) => {
        e.preventDefault();
        fn();
      }}
    >
      {label}
    </button>
  );
  return (
    <div className="upload-ind-wrap" ref={wrap}>
      <button
        type="button"
        className={`upload-ind ${pill.state}`}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        onBlur={(e) => {
          // the focus moving into the panel (a row's text read by keyboard) keeps it open
          if (e.relatedTarget instanceof Node && wrap.current?.contains(e.relatedTarget)) return;
          blurTimer.current = setTimeout(() => setOpen(false), BLUR_CLOSE_MS);
        }}
        onFocus={() => {
          if (blurTimer.current) clearTimeout(blurTimer.current);
        }}
      >
        {pill.icon === "spinner" ? (
          <span className="spinner spinner--xs" />
        ) : pill.icon === "check" ? (
          <CheckSquareIcon size={16} />
        ) : (
          <WarningIcon size={16} />
        )}
        <span className="upload-ind__text">{pill.text}</span>
        {counts.active > 0 && <span className="upload-ind__badge">{counts.active}</span>}
      </button>
      {open && (
        <div className="upload-panel" role="dialog" aria-label="Fila de upload">
          <div className="upload-panel__head">
            <span className="upload-panel__title">Fila de upload</span>
            <span className="upload-panel__links">
              {counts.active > 0 && (paused ? link("Retomar", resume) : link("Pausar", pause))}
              {counts.active > 0 && link("Cancelar tudo", () => void cancelAll())}
              {counts.done + counts.error > 0 && link("Limpar finalizados", () => void clearFinished())}
            </span>
          </div>
          <div
            className="upload-panel__list"
            onMouseEnter={() => setPointerOnList(true)}
            onMouseLeave={() => setPointerOnList(false)}
          >
            {rows.length === 0 ? (
              <div className="upload-panel__empty">{counts.done > 0 ? "Todos os envios concluídos" : "Fila vazia"}</div>
            ) : (
              rows.map(({ item, gone }) => (
                <PanelRow key={item.id} item={item} gone={gone} removeItem={removeItem} retryItem={retryItem} />
              ))
            )}
            {hiddenCount > 0 && (
              <div className="upload-panel__more">e mais {fmt.format(hiddenCount)} arquivo(s) na fila</div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

export function UploadErrorsPanel() {
  const { counts, errorItems, retryErrors, dismissErrors, retryItem, removeItem } = useUploads();
  if (counts.error <= 0) return null;
  const n = counts.error;
  const more = n - errorItems.length;
  return (
    <div className="upload-errors" role="alert">
      <div className="upload-errors__head">
        <WarningIcon size={16} />
        <span className="upload-errors__title">
          {n === 1 ? "1 arquivo com erro no envio" : `${n} arquivos com erro no envio`}
        </span>
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => void retryErrors()}>
          Tentar todos novamente
        </button>
        <button type="button" className="icon-btn" title="Dispensar" onClick={() => void dismissErrors()}>
          <CloseIcon size={14} />
        </button>
      </div>
      <div className="upload-errors__list">
        {errorItems.map((item) => (
          <div key={item.id} className="upload-row">
            <div className="upload-row__main">
              <div className="upload-row__name">{item.name}</div>
              <RowDetail
                text={[item.target.nome, item.error || "Erro no envio"].filter((p) => p.trim() !== "").join(" · ")}
                full={item.error || "Erro no envio"}
              />
            </div>
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => void retryItem(item.id)}>
              Tentar novamente
            </button>
            <button type="button" className="btn btn--danger-ghost btn--sm" onClick={() => void removeItem(item.id)}>
              Remover
            </button>
          </div>
        ))}
        {more > 0 && <div className="upload-panel__more">e mais {fmt.format(more)} arquivo(s) com erro</div>}
      </div>
    </div>
  );
}

const kindLabels: Record<UploadTargetKind, string> = { gallery: "Galeria", selecao: "Seleção", entrega: "Entrega" };

export function HeldUploadsDialog() {
  const { heldTargets, heldAfterSignOut, resumeHeld, discardHeld } = useUploads();
  if (heldTargets.length === 0) return null;
  const n = heldTargets.reduce((s, t) => s + t.count, 0);
  return (
    <div className="upload-resume" role="dialog" aria-label="Envios pendentes">
      <div className="upload-resume__head">
        <div className="upload-resume__title">
          {n === 1 ? "1 arquivo não foi enviado" : `${n} arquivos não foram enviados`}
        </div>
        <div className="upload-resume__text">
          {heldAfterSignOut
            ? "Sobraram da sua última sessão. Escolha o que retomar nada sobe sem sua confirmação."
            : "Sobraram da última vez que o app foi fechado. Escolha o que retomar nada sobe sem sua confirmação."}
        </div>
      </div>
      <div className="upload-resume__all">
        {heldTargets.length > 1 && (
          <button type="button" className="btn btn--primary btn--sm" onClick={() => void resumeHeld()}>
            Retomar tudo
          </button>
        )}
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => void discardHeld()}>
          Descartar tudo
        </button>
      </div>
      {heldTargets.map((t) => (
        <div key={`${t.kind}:${t.id}`} className="upload-resume__row" data-target={`${t.kind}:${t.id}`}>
          <div className="upload-row__main">
            <div className="upload-row__name">{`${kindLabels[t.kind] ?? t.kind}: ${t.nome}`}</div>
            <div className="upload-row__sub">{t.count === 1 ? "1 arquivo" : `${t.count} arquivos`}</div>
          </div>
          <button
            type="button"
            className="btn btn--primary btn--sm"
            onClick={() => void resumeHeld({ kind: t.kind, id: t.id })}
          >
            <RefreshIcon size={14} /> Retomar
          </button>
          <button
            type="button"
            className="icon-btn"
            title="Descartar estes arquivos"
            onClick={() => void discardHeld({ kind: t.kind, id: t.id })}
          >
            <DeleteIcon size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
