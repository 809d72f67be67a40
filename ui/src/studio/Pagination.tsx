// The page navigator of the gallery list and the gallery view.

export type PageItem = number | "…";

/** The numbers shown for page p of n: all up to 7 pages, else 1, a gap, p's neighbours, a gap, n. */
export function paginationItems(p: number, n: number): PageItem[] {
  if (n <= 1) return [];
  if (n <= 7) return Array.from({ length: n }, (_, i) => i + 1);
  const items: PageItem[] = [1];
  if (p > 3) items.push("…");
  for (let i = Math.max(2, p - 1); i <= Math.min(n - 1, p + 1); i++) items.push(i);
  if (p < n - 2) items.push("…");
  items.push(n);
  return items;
}

export interface PaginationProps {
  page: number;
  pageCount: number;
  onPage: (page: number) => void;
  disabled?: boolean;
}

export function Pagination({ page, pageCount, onPage, disabled = false }: PaginationProps) {
  if (pageCount <= 1) return null;
  const items = paginationItems(page, pageCount);
  return (
    <nav className="pagination" aria-label="Paginação">
      <button
        type="button"
        className="pagination__btn"
        title="Página anterior"
        aria-label="Página anterior"
        disabled={disabled || page <= 1}
        onClick={() => onPage(page - 1)}
      >
        ‹
      </button>
      {items.map((it, i) =>
        it === "…" ? (
          <span key={`gap-${i}`} className="pagination__gap">
            …
          </span>
        ) : (
          <button
            key={it}
            type="button"
            className={`pagination__btn${it === page ? " is-current" : ""}`}
            aria-current={it === page ? "page" : undefined}
            disabled={disabled || it === page}
            onClick={() => onPage(it)}
          >
            {it}
          </button>
        ),
      )}
      <button
        type="button"
        className="pagination__btn"
        title="Próxima página"
        aria-label="Próxima página"
        disabled={disabled || page >= pageCount}
        onClick={() => onPage(page + 1)}
      >
        ›
      </button>
    </nav>
  );
}
