// Pieces the studio's list sidebars share: the head's home and "new" buttons, the search field,
// the status chips, the list with its skeleton rows and empty text, and a row's status line.
import type { ReactNode } from "react";
import { HomeIcon, PlusIcon, SearchIcon } from "../platform/ui/icons";
import { IconButton } from "./IconButton";

export function SidebarHeadActions({
  onHome,
  onNew,
  newLabel,
}: {
  onHome?: () => void;
  onNew?: () => void;
  newLabel: string;
}) {
  return (
    <>
      <span className="gal-sidebar__spacer" />
      {onHome && (
        <IconButton label="Página inicial" onClick={onHome}>
          <HomeIcon size={18} />
        </IconButton>
      )}
      {onNew && (
        <button
          type="button"
          className="icon-btn icon-btn--primary"
          title={newLabel}
          aria-label={newLabel}
          onClick={onNew}
        >
          <PlusIcon size={18} />
        </button>
      )}
    </>
  );
}

/** The search row; `input` replaces the plain text field, `children` follow it (e.g. a filter button). */
export function SidebarSearch({
  label,
  placeholder,
  value,
  onChange,
  input,
  children,
}: {
  label?: string;
  placeholder?: string;
  value?: string;
  onChange?: (value: string) => void;
  input?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="gal-sidebar__search">
      <span className="gal-sidebar__search-field">
        <SearchIcon size={16} className="gal-sidebar__search-icon" />
        {input ?? (
          <input
            className="input"
            type="search"
            aria-label={label}
            placeholder={placeholder}
            value={value}
            onChange={(e) => onChange?.(e.target.value)}
          />
        )}
      </span>
      {children}
    </div>
  );
}

export function StatusChips({
  filters,
  value,
  onChange,
  allKey,
}: {
  filters: ReadonlyArray<{ value: string; label: string }>;
  value: string;
  onChange: (value: string) => void;
  /** React key of the chip whose value is "" (every status). */
  allKey: string;
}) {
  return (
    <div className="chips ped-sidebar__chips">
      {filters.map((f) => (
        <button
          key={f.value || allKey}
          type="button"
          className={`chip${value === f.value ? " is-active" : ""}`}
          aria-pressed={value === f.value}
          onClick={() => onChange(f.value)}
        >
          {f.label}
        </button>
      ))}
    </div>
  );
}

/** The rows, skeletons while loading, or the empty text. */
export function SidebarList<T>({
  loading,
  items,
  empty,
  skeletons = 6,
  children,
}: {
  loading: boolean;
  items: readonly T[];
  empty: string;
  skeletons?: number;
  children: (item: T) => ReactNode;
}) {
  return (
    <div className="gal-sidebar__list" role="list">
      {loading ? (
        Array.from({ length: skeletons }, (_, i) => <div key={i} className="gal-row gal-row--skeleton skeleton" />)
      ) : items.length === 0 ? (
        <div className="gal-sidebar__empty">{empty}</div>
      ) : (
        items.map(children)
      )}
    </div>
  );
}

/** A row's name over its status dot, status text, photo count and a spinner while photos are sent. */
export function StatusRowText({
  name,
  statusClass,
  statusLabel,
  photos,
  sending = 0,
}: {
  name: ReactNode;
  statusClass: string;
  statusLabel: ReactNode;
  photos: number | null | undefined;
  sending?: number;
}) {
  return (
    <span className="gal-row__text">
      <span className="gal-row__name">{name}</span>
      <span className="gal-row__meta">
        <span className={`status-dot ${statusClass}`} />
        {statusLabel} · {photos ?? 0} fotos
        {sending > 0 && <span className="spinner spinner--xs" title={`${sending} enviando`} />}
      </span>
    </span>
  );
}
