// The frame of a section's home: title and count, a search box, the action button, then the card
// grid (skeletons while loading, an empty state when nothing is there or nothing matches) and the
// pagination under it.
import type { ReactNode } from "react";
import { SearchIcon } from "../platform/ui/icons";
import { Pagination } from "./Pagination";

export interface CardGridHomeProps {
  title: string;
  /** the count beside the title, hidden while loading */
  total: string;
  search: { label: string; placeholder: string; value: string; onChange: (value: string) => void };
  action: ReactNode;
  loading: boolean;
  empty: { icon: ReactNode; noneTitle: string; noneText: string; foundTitle: string } | null;
  page: number;
  pageCount: number;
  onPage: (page: number) => void;
  /** the cards of the current page */
  children: ReactNode;
}

export function CardGridHome({
  title,
  total,
  search,
  action,
  loading,
  empty,
  page,
  pageCount,
  onPage,
  children,
}: CardGridHomeProps) {
  return (
    <section className="gal-home">
      <header className="gal-home__head">
        <div>
          <h1 className="gal-home__title">{title}</h1>
          {!loading && <span className="gal-home__total">{total}</span>}
        </div>
        <span className="gal-home__spacer" />
        <span className="gal-home__search">
          <SearchIcon size={16} className="gal-home__search-icon" />
          <input
            className="input"
            type="search"
            aria-label={search.label}
            placeholder={search.placeholder}
            value={search.value}
            onChange={(e) => search.onChange(e.target.value)}
          />
        </span>
        {action}
      </header>

      {loading ? (
        <div className="gal-grid">
          {Array.from({ length: 8 }, (_, i) => (
            <div key={i} className="gal-card gal-card--skeleton skeleton" />
          ))}
        </div>
      ) : empty ? (
        <div className="empty-state">
          {empty.icon}
          {search.value.trim() ? (
            <>
              <h3 className="empty-state__title">{empty.foundTitle}</h3>
              <p className="empty-state__text">Tente outro termo de busca.</p>
            </>
          ) : (
            <>
              <h3 className="empty-state__title">{empty.noneTitle}</h3>
              <p className="empty-state__text">{empty.noneText}</p>
              {action}
            </>
          )}
        </div>
      ) : (
        <>
          <div className="gal-grid">{children}</div>
          <Pagination page={page} pageCount={pageCount} onPage={onPage} />
        </>
      )}
    </section>
  );
}
