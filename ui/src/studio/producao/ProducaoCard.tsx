// One card of the production board: the selection's graduate, photos, dates and status, with its
// deadline colour, a tick box for bulk moves and the detail actions.
import type { DragEvent } from "react";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatDate, initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import { formatBRL } from "../format";
import { selectionStatusClass, selectionStatusLabel } from "../selecoes/status";
import type { CardEntry } from "./board";
import { deadlineLevelOf, type PrazoNivel } from "./deadline";

export interface ProducaoCardProps {
  data: CardEntry;
  delivery: readonly PrazoNivel[];
  loading: boolean;
  dragging: boolean;
  checked: boolean;
  isUltimaColuna: boolean;
  onCheck: (checked: boolean) => void;
  onDragStart: (e: DragEvent) => void;
  onDragEnd: () => void;
  onDropBefore: (e: DragEvent) => void;
  onDetalhes: () => void;
  onEntrega: () => void;
}

export function CardAvatar({ nome, avatar }: { nome: string; avatar?: string | null }) {
  const initials = <span className="kb-card__initials">{initialsOf(nome)}</span>;
  const src = resolveDashboardUrl(avatar);
  return (
    <span className="kb-card__avatar">
      {src ? <ImageWithFallback src={src} alt="" fallback={initials} /> : initials}
    </span>
  );
}

export function ProducaoCard(props: ProducaoCardProps) {
  const { card, selecao } = props.data;
  const level = deadlineLevelOf(card.entrada_producao, card.moved_at, props.delivery);
  const border = level ? { borderLeftColor: level.cor } : undefined;
  if (props.loading && !selecao) {
    return (
      <div className="kb-card kb-card--skeleton" style={border} data-testid="kb-card-skeleton">
        <span className="kb-card__avatar skeleton" />
        <span className="kb-card__lines">
          <span className="skeleton skeleton--sm" />
          <span className="skeleton skeleton--sm" />
        </span>
        <span className="kb-card__bar skeleton" />
      </div>
    );
  }
  const nome = selecao?.formando_nome || `Seleção #${card.selecao_id}`;
  const total = Number(selecao?.total_fotos) || 0;
  const escolhidas = Number(selecao?.fotos_selecionadas) || 0;
  const pct = total > 0 ? Math.round((escolhidas / total) * 100) : 0;
  const classes = ["kb-card", props.dragging && "is-dragging", props.checked && "is-checked"].filter(Boolean).join(" ");
  const allowDrop = (e: DragEvent) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
  };
  return (
    <div
      className={classes}
      style={border}
      draggable
      data-testid="kb-card"
      data-selecao-id={card.selecao_id}
      onDragStart={props.onDragStart}
      onDragEnd={props.onDragEnd}
      onDragOver={allowDrop}
      onDrop={props.onDropBefore}
    >
      <div className="kb-card__top">
        <input
          type="checkbox"
          className="kb-card__check"
          aria-label={`Selecionar ${nome}`}
          checked={props.checked}
          onClick={(e) => e.stopPropagation()}
          onChange={(e) => props.onCheck(e.target.checked)}
        />
        <CardAvatar nome={nome} avatar={selecao?.formando_avatar} />
        <span className="kb-card__names">
          <span className="kb-card__name">{nome}</span>
          {selecao?.servico_nome && <span className="kb-card__service">{selecao.servico_nome}</span>}
        </span>
        {level && (
          <span
            className="kb-card__days"
            style={{ color: level.cor, background: `${level.cor}22` }}
            title={level.label}
          >
            {level.dias}d
          </span>
        )}
      </div>
      {selecao && (
        <>
          <div className="kb-card__photos">
            <span>Fotos</span>
            <span>
              {selecao.fotos_selecionadas ?? 0}/{selecao.total_fotos ?? 0}
            </span>
          </div>
          <div className="kb-card__bar">
            <span className="kb-card__fill" style={{ width: `${pct}%` }} />
          </div>
          <dl className="kb-card__terms">
            {selecao.fotografo_nome && <Term k="Fotógrafo" v={selecao.fotografo_nome} />}
            <Term k="Ensaio" v={formatDate(selecao.created_at)} />
            <Term k="Envio" v={formatDate(selecao.data_envio)} />
            <Term k="Seleção" v={formatDate(selecao.data_conclusao)} />
            {selecao.nome_convite && <Term k="Convite" v={selecao.nome_convite} />}
            {selecao.valor_total !== null && selecao.valor_total !== undefined && selecao.valor_total !== "" && (
              <Term k="Valor" v={formatBRL(selecao.valor_total)} />
            )}
          </dl>
          <span className={`status-badge ${selectionStatusClass(selecao.status)}`}>
            {selectionStatusLabel(selecao.status)}
          </span>
        </>
      )}
      <div className="kb-card__actions">
        <button type="button" className="btn btn--ghost btn--sm" onClick={props.onDetalhes}>
          Detalhes
        </button>
        {props.isUltimaColuna && (
          <button type="button" className="btn btn--primary btn--sm" onClick={props.onEntrega}>
            Enviar p/ Entrega
          </button>
        )}
      </div>
    </div>
  );
}

function Term({ k, v }: { k: string; v: string }) {
  return (
    <div className="kb-card__term">
      <dt>{k}</dt>
      <dd>{v}</dd>
    </div>
  );
}
