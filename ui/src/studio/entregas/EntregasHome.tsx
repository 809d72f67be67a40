// The deliveries section's home: the current server page of deliveries as cards, the metrics of
// all deliveries and the page navigator.
import { useUploads } from "../../platform/uploads/UploadProvider";
import { PlusIcon, SearchIcon, SendIcon } from "../../platform/ui/icons";
import { formatDate } from "../../platform/ui/format";
import { Pagination } from "../Pagination";
import { DeliveryAvatar, DeliverySearch } from "./EntregasSidebar";
import { deliveryName, deliveryStatusClass, type Entrega, type EntregaMetrics } from "./status";

export interface EntregasHomeProps {
  entregas: readonly Entrega[];
  loading: boolean;
  total: number;
  page: number;
  totalPages: number;
  onPage: (page: number) => void;
  search: string;
  onSearch: (value: string) => void;
  metrics: EntregaMetrics | null;
  onOpen: (id: number) => void;
  onNova: () => void;
}

export function EntregasHome({
  entregas,
  loading,
  total,
  page,
  totalPages,
  onPage,
  search,
  onSearch,
  metrics,
  onOpen,
  onNova,
}: EntregasHomeProps) {
  const uploads = useUploads();
  const nova = (
    <button type="button" className="btn btn--primary" onClick={onNova}>
      <PlusIcon size={16} /> Adicionar entrega
    </button>
  );
  return (
    <section className="gal-home">
      <header className="gal-home__head">
        <div>
          <h1 className="gal-home__title">Entregas</h1>
          {!loading && <span className="gal-home__total">{total === 1 ? "1 entrega" : `${total} entregas`}</span>}
        </div>
        <span className="gal-home__spacer" />
        <span className="gal-home__search">
          <SearchIcon size={16} className="gal-home__search-icon" />
          <DeliverySearch value={search} onChange={onSearch} />
        </span>
        {nova}
      </header>
      {metrics && (
        <p className="ent-metrics" data-testid="ent-metrics">
          <span>
            <b>{metrics.pendentes}</b> pendentes
          </span>
          <span>
            <b>{metrics.disponiveis}</b> disponíveis
          </span>
          <span>
            <b>{metrics.entregues}</b> entregues
          </span>
          <span>
            <b>{metrics.expiradas}</b> expiradas
          </span>
        </p>
      )}
      {loading ? (
        <div className="gal-grid">
          {Array.from({ length: 8 }, (_, i) => (
            <div key={i} className="gal-card gal-card--skeleton skeleton" />
          ))}
        </div>
      ) : entregas.length === 0 ? (
        <div className="empty-state">
          <SendIcon size={36} className="empty-state__icon" />
          {search.trim() ? (
            <>
              <h3 className="empty-state__title">Nenhuma entrega encontrada</h3>
              <p className="empty-state__text">Tente outro termo de busca.</p>
            </>
          ) : (
            <>
              <h3 className="empty-state__title">Nenhuma entrega ainda</h3>
              <p className="empty-state__text">Crie a primeira entrega para enviar os arquivos.</p>
              {nova}
            </>
          )}
        </div>
      ) : (
        <div className="gal-grid">
          {entregas.map((e) => {
            const sending = uploads.activeCount("entrega", e.Id);
            const downloads = Number(e.QtdDownloads) || 0;
            return (
              <button
                key={e.Id}
                type="button"
                className="gal-card sel-card"
                data-testid="ent-card"
                onClick={() => onOpen(e.Id)}
              >
                <span className="sel-card__top">
                  <DeliveryAvatar e={e} />
                  {sending > 0 && <span className="spinner spinner--xs" title={`${sending} enviando`} />}
                  <span className={`status-badge ${deliveryStatusClass(e.Status)}`}>{e.Status}</span>
                </span>
                <span className="gal-card__body">
                  <span className="gal-card__name">{deliveryName(e)}</span>
                  <span className="gal-card__class">
                    {[e.turma_nome, e.data_sessao ? formatDate(e.data_sessao) : ""].filter(Boolean).join(" · ") || " "}
                  </span>
                  <span className="gal-card__meta">
                    {e.qtd_fotos ?? 0} fotos
                    {downloads > 0 && ` · ${downloads} download${downloads === 1 ? "" : "s"}`}
                  </span>
                </span>
              </button>
            );
          })}
        </div>
      )}
      <Pagination page={page} pageCount={totalPages} onPage={onPage} disabled={loading} />
    </section>
  );
}
