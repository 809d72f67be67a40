// One card of the production board: the selection's graduate, photos, dates and status, with its
// deadline colour, a tick box for bulk moves and the detail actions.
import { useEffect, useRef, useState, type DragEvent } from "react";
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

// Side of the avatar in CSS pixels.
export const AVATAR_PX = 32;

// The avatar's picture is painted once into a canvas of its own, and the loaded picture is let go.
// Kept as an image element on the board, the engine dropped its decoded pixels again and again
// while the board sat idle (its memory cache keeps nothing) and decoded and repainted it each time:
// a few per cent of a core for one avatar, nothing once the avatars were hidden.
export function CardAvatar({ nome, avatar }: { nome: string; avatar?: string | null }) {
  const src = resolveDashboardUrl(avatar);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [painted, setPainted] = useState<string | null>(null);
  useEffect(() => {
    if (!src) return;
    let live = true;
    const picture = new Image();
    picture.onload = () => {
      const c = canvas.current;
      const ctx = c?.getContext("2d");
      const w = picture.naturalWidth;
      const h = picture.naturalHeight;
      if (!live || !c || !ctx || !w || !h) return;
      // the centred square of the picture, as object-fit: cover would show it
      const side = Math.min(w, h);
      ctx.clearRect(0, 0, c.width, c.height);
      ctx.drawImage(picture, (w - side) / 2, (h - side) / 2, side, side, 0, 0, c.width, c.height);
      setPainted(src);
    };
    picture.onerror = () => {
      if (live) console.warn("[Img] Falha ao carregar imagem:", src);
    };
    picture.src = src;
    return () => {
      live = false;
      picture.onload = null;
      picture.onerror = null;
    };
  }, [src]);
  const shown = src !== null && painted === src;
  const scale = Math.min(2, Math.max(1, Math.ceil(window.devicePixelRatio || 1)));
  return (
    <span className="kb-card__avatar">
      {src && (
        <canvas
          ref={canvas}
          className="kb-card__pic"
          width={AVATAR_PX * scale}
          height={AVATAR_PX * scale}
          hidden={!shown}
          aria-hidden="true"
        />
      )}
      {!shown && <span className="kb-card__initials">{initialsOf(nome)}</span>}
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
