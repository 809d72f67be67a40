// The gallery list at the left of the galleries section: search, filters, sorting, 30 per page.
import { useMemo, useState } from "react";
import { useUpdateCheck } from "../../platform/updater";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { getVersion } from "../../platform/shell/app";
import { useResource } from "../../platform/ui/useResource";
import { FilterIcon, ImageIcon, RefreshIcon, VideoIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { galleryCategoryLabel, isVideoCategory, type Galeria } from "../api";
import { ComboBox } from "../ComboBox";
import { Pagination } from "../Pagination";
import { SidebarHeadActions, SidebarList, SidebarSearch } from "../SidebarParts";
import {
  activeFilterCount,
  attributeChips,
  categoryChips,
  classOptions,
  filterGalleries,
  pageCountOf,
  pageSlice,
  SIDEBAR_PAGE_SIZE,
  sortOptions,
  type AttributeFilter,
  type GallerySort,
  type SidebarFilters,
} from "./filters";

export interface GaleriasSidebarProps {
  galleries: readonly Galeria[];
  loading: boolean;
  selectedId: number | null;
  onSelect: (id: number) => void;
  onNew: () => void;
  onHome: () => void;
}

/** The application's version text, once the shell reports it. */
function useAppVersion(): string {
  return useResource(async () => (await getVersion()) ?? "", [], { initial: "" }).data;
}

export function GaleriasSidebar({ galleries, loading, selectedId, onSelect, onNew, onHome }: GaleriasSidebarProps) {
  const [filters, setFilters] = useState<SidebarFilters>({
    search: "",
    category: "",
    attributes: new Set(),
    classId: "",
    sort: "recentes",
  });
  const [panelOpen, setPanelOpen] = useState(false);
  const [page, setPage] = useState(1);
  const version = useAppVersion();
  const updater = useUpdateCheck();
  const uploads = useUploads();

  const change = (patch: Partial<SidebarFilters>) => {
    setFilters((f) => ({ ...f, ...patch }));
    setPage(1);
  };
  const toggleAttribute = (a: AttributeFilter) => {
    const next = new Set(filters.attributes);
    if (next.has(a)) next.delete(a);
    else next.add(a);
    change({ attributes: next });
  };

  const shown = useMemo(() => filterGalleries(galleries, filters), [galleries, filters]);
  const classes = useMemo(() => classOptions(galleries), [galleries]);
  const pageCount = pageCountOf(shown.length, SIDEBAR_PAGE_SIZE);
  // a shrinking list lowers the page to its last one
  if (page > pageCount) setPage(pageCount);
  const current = Math.min(page, pageCount);
  const count = activeFilterCount(filters);
  const chosenClass = classes.find((c) => c.id === filters.classId);

  return (
    <aside className="gal-sidebar">
      <div className="gal-sidebar__head">
        <h2 className="gal-sidebar__title">Galerias</h2>
        {!loading && (
          <span className="gal-sidebar__count" data-testid="galerias-count">
            {shown.length !== galleries.length ? `${shown.length}/${galleries.length}` : galleries.length}
          </span>
        )}
        <SidebarHeadActions onHome={onHome} onNew={onNew} newLabel="Nova galeria" />
      </div>

      <SidebarSearch
        label="Buscar galeria"
        placeholder="Buscar galeria, turma ou formando…"
        value={filters.search}
        onChange={(search) => change({ search })}
      >
        <button
          type="button"
          className={`icon-btn gal-sidebar__filter-btn${panelOpen ? " is-active" : ""}`}
          title="Filtros"
          aria-label="Filtros"
          aria-expanded={panelOpen}
          onClick={() => setPanelOpen((o) => !o)}
        >
          <FilterIcon size={18} />
          {count > 0 && (
            <span className="gal-sidebar__badge" data-testid="filtros-badge">
              {count}
            </span>
          )}
        </button>
      </SidebarSearch>

      {panelOpen && (
        <div className="gal-filters">
          <div className="gal-filters__group">
            <span className="gal-filters__label">Categoria</span>
            <div className="chips">
              {categoryChips.map((c) => (
                <button
                  key={c.value || "todas"}
                  type="button"
                  className={`chip${filters.category === c.value ? " is-active" : ""}`}
                  aria-pressed={filters.category === c.value}
                  onClick={() => change({ category: c.value })}
                >
                  {c.label}
                </button>
              ))}
            </div>
          </div>
          <div className="gal-filters__group">
            <span className="gal-filters__label">Atributos</span>
            <div className="chips">
              {attributeChips.map((c) => (
                <button
                  key={c.value}
                  type="button"
                  className={`chip${filters.attributes.has(c.value) ? " is-active" : ""}`}
                  aria-pressed={filters.attributes.has(c.value)}
                  onClick={() => toggleAttribute(c.value)}
                >
                  {c.label}
                </button>
              ))}
            </div>
          </div>
          <div className="gal-filters__group">
            <span className="gal-filters__label">Turma</span>
            <ComboBox
              ariaLabel="Turma"
              options={classes.map((c) => ({ value: c.id, label: c.nome }))}
              value={filters.classId}
              onChange={(v) => change({ classId: v })}
              placeholder={classes.length === 0 ? "Sem turmas" : (chosenClass?.nome ?? "Todas as turmas")}
              disabled={classes.length === 0}
              allLabel="Todas as turmas"
              emptyText="Nenhuma turma encontrada"
            />
          </div>
          <label className="gal-filters__group">
            <span className="gal-filters__label">Ordenar por</span>
            <select
              className="input"
              value={filters.sort}
              onChange={(e) => change({ sort: e.target.value as GallerySort })}
            >
              {sortOptions.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
          {count > 0 && (
            <button
              type="button"
              className="link-btn gal-filters__clear"
              onClick={() => change({ category: "", classId: "", attributes: new Set(), sort: "recentes" })}
            >
              Limpar filtros
            </button>
          )}
        </div>
      )}

      <SidebarList
        loading={loading}
        items={pageSlice(shown, current, SIDEBAR_PAGE_SIZE)}
        empty="Nenhuma galeria encontrada"
        skeletons={7}
      >
        {(g) => {
          const video = isVideoCategory(g.categoria);
          const sending = g.id > 0 ? uploads.activeCount("gallery", g.id) : 0;
          return (
            <button
              key={g.id}
              type="button"
              role="listitem"
              className={`gal-row${g.id === selectedId ? " is-active" : ""}`}
              aria-current={g.id === selectedId ? "true" : undefined}
              onClick={() => onSelect(g.id)}
            >
              <span className="gal-row__cover">
                <ImageWithFallback
                  src={g.foto_capa_url}
                  alt=""
                  loading="lazy"
                  fallback={video ? <VideoIcon size={18} /> : <ImageIcon size={18} />}
                />
                {video && (
                  <span className="gal-row__video" title="Galeria de vídeo">
                    <VideoIcon size={12} />
                  </span>
                )}
              </span>
              <span className="gal-row__text">
                <span className="gal-row__name">{g.nome}</span>
                {g.turma_nome && <span className="gal-row__class">{g.turma_nome}</span>}
                <span className="gal-row__meta">
                  <span className="gal-tag">
                    {video && <VideoIcon size={12} />}
                    {galleryCategoryLabel(g.categoria)}
                  </span>
                  <span className="gal-row__photos">{Number(g.qtd_fotos) || 0}</span>
                  {sending > 0 && <span className="spinner spinner--xs" title={`${sending} enviando`} />}
                </span>
              </span>
            </button>
          );
        }}
      </SidebarList>

      {!loading && pageCount > 1 && <Pagination page={current} pageCount={pageCount} onPage={setPage} />}

      <div className="gal-sidebar__foot">
        <span className="gal-sidebar__app">Kestro Uploader</span>
        {version && <span className="gal-sidebar__version">v{version}</span>}
        <span className="gal-sidebar__spacer" />
        <button
          type="button"
          className="icon-btn icon-btn--xs"
          title={updater.checking ? "Verificando…" : "Buscar atualização"}
          aria-label={updater.checking ? "Verificando…" : "Buscar atualização"}
          disabled={updater.checking}
          onClick={() => updater.check(false)}
        >
          <RefreshIcon size={14} />
        </button>
      </div>
    </aside>
  );
}
