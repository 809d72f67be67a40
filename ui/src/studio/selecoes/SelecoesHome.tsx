// The selections section's home: a searchable grid of selection cards, 24 per page.
import { useMemo, useState } from "react";
import { useUploads } from "../../platform/appshell/pending";
import { CardsIcon, CheckSquareIcon, PlusIcon, SearchIcon } from "../../platform/ui/icons";
import { formatDate } from "../../platform/ui/format";
import { isOn } from "../format";
import { Pagination } from "../Pagination";
import { pageCountOf, pageSlice } from "../galerias/filters";
import { searchSelections, SelectionAvatar } from "./SelecoesSidebar";
import { selectionName, selectionStatusClass, selectionStatusLabel, type Selecao } from "./status";

export interface SelecoesHomeProps {
  selecoes: readonly Selecao[];
  loading: boolean;
  onOpen: (id: number) => void;
  onNova: () => void;
}

const PAGE_SIZE = 24;

export function SelecoesHome({ selecoes, loading, onOpen, onNova }: SelecoesHomeProps) {
  const [query, setQuery] = useState("");
  const [page, setPage] = useState(1);
  const uploads = useUploads();
  const shown = useMemo(() => searchSelections(selecoes, query, ["formando_nome", "servico_nome", "turma_nome"]), [selecoes, query]);
  const pageCount = pageCountOf(shown.length, PAGE_SIZE);
  if (page > pageCount) setPage(pageCount);
  const current = Math.min(page, pageCount);
  const nova = (
    <button type="button" className="btn btn--primary" onClick={onNova}>
      <PlusIcon size={16} /> Nova seleção
    </button>
  );
  return (
    <section className="gal-home">
      <header className="gal-home__head">
        <div>
          <h1 className="gal-home__title">Seleções</h1>
          {!loading && <span className="gal-home__total">{selecoes.length === 1 ? "1 seleção" : `${selecoes.length} seleções`}</span>}
        </div>
        <span className="gal-home__spacer" />
        <span className="gal-home__search">
          <SearchIcon size={16} className="gal-home__search-icon" />
          <input
            className="input"
            type="search"
            aria-label="Buscar seleção…"
            placeholder="Buscar formando, serviço ou turma…"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setPage(1);
            }}
          />
        </span>
        {nova}
      </header>
      {loading ? (
        <div className="gal-grid">
          {Array.from({ length: 8 }, (_, i) => (
            <div key={i} className="gal-card gal-card--skeleton skeleton" />
          ))}
        </div>
      ) : shown.length === 0 ? (
        <div className="empty-state">
          <CardsIcon size={36} className="empty-state__icon" />
          {query.trim() ? (
            <>
              <h3 className="empty-state__title">Nenhuma seleção encontrada</h3>
              <p className="empty-state__text">Tente outro termo de busca.</p>
            </>
          ) : (
            <>
              <h3 className="empty-state__title">Nenhuma seleção ainda</h3>
              <p className="empty-state__text">Crie a primeira seleção para enviar as fotos.</p>
              {nova}
            </>
          )}
        </div>
      ) : (
        <>
          <div className="gal-grid">
            {pageSlice(shown, current, PAGE_SIZE).map((s) => {
              const sending = uploads.activeCount("selecao", s.id);
              const sel = Number(s.fotos_selecionadas) || 0;
              return (
                <button key={s.id} type="button" className="gal-card sel-card" onClick={() => onOpen(s.id)}>
                  <span className="sel-card__top">
                    <SelectionAvatar s={s} />
                    {sending > 0 && <span className="spinner spinner--xs" title={`${sending} enviando`} />}
                    <span className={`status-badge ${selectionStatusClass(s.status)}`}>{selectionStatusLabel(s.status)}</span>
                  </span>
                  <span className="gal-card__body">
                    <span className="gal-card__name">{selectionName(s)}</span>
                    <span className="gal-card__class">{[s.servico_nome, s.turma_nome].filter(Boolean).join(" · ") || " "}</span>
                    <span className="gal-card__meta">
                      {isOn(s.liberado_app) && <CheckSquareIcon width={12} height={12} />} {s.total_fotos ?? 0} fotos
                      {sel > 0 && ` · ${sel} sel.`}
                    </span>
                    {s.data_limite && <span className="gal-card__meta">Prazo {formatDate(s.data_limite)}</span>}
                  </span>
                </button>
              );
            })}
          </div>
          <Pagination page={current} pageCount={pageCount} onPage={setPage} />
        </>
      )}
    </section>
  );
}
