// The selections section's home: a searchable grid of selection cards, 24 per page.
import { useMemo, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { CardsIcon, CheckSquareIcon, PlusIcon } from "../../platform/ui/icons";
import { formatDate } from "../../platform/ui/format";
import { isOn } from "../format";
import { CardGridHome } from "../CardGridHome";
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
  const shown = useMemo(
    () => searchSelections(selecoes, query, ["formando_nome", "servico_nome", "turma_nome"]),
    [selecoes, query],
  );
  const pageCount = pageCountOf(shown.length, PAGE_SIZE);
  if (page > pageCount) setPage(pageCount);
  const current = Math.min(page, pageCount);
  const nova = (
    <button type="button" className="btn btn--primary" onClick={onNova}>
      <PlusIcon size={16} /> Nova seleção
    </button>
  );
  return (
    <CardGridHome
      title="Seleções"
      total={selecoes.length === 1 ? "1 seleção" : `${selecoes.length} seleções`}
      search={{
        label: "Buscar seleção…",
        placeholder: "Buscar formando, serviço ou turma…",
        value: query,
        onChange: (value) => {
          setQuery(value);
          setPage(1);
        },
      }}
      action={nova}
      loading={loading}
      empty={
        shown.length === 0
          ? {
              icon: <CardsIcon size={36} className="empty-state__icon" />,
              foundTitle: "Nenhuma seleção encontrada",
              noneTitle: "Nenhuma seleção ainda",
              noneText: "Crie a primeira seleção para enviar as fotos.",
            }
          : null
      }
      page={current}
      pageCount={pageCount}
      onPage={setPage}
    >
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
              <span className="gal-card__class">
                {[s.servico_nome, s.turma_nome].filter(Boolean).join(" · ") || " "}
              </span>
              <span className="gal-card__meta">
                {isOn(s.liberado_app) && <CheckSquareIcon width={12} height={12} />} {s.total_fotos ?? 0} fotos
                {sel > 0 && ` · ${sel} sel.`}
              </span>
              {s.data_limite && <span className="gal-card__meta">Prazo {formatDate(s.data_limite)}</span>}
            </span>
          </button>
        );
      })}
    </CardGridHome>
  );
}
