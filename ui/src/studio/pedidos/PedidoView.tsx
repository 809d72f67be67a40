// One graduate's order: the chosen photos, counters and value, and the status moves it allows.
import { useRef, useState } from "react";
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { CheckSquareIcon, CloseIcon, ImageIcon, ShowIcon, UserIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatDate } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import { getOrder, updateOrderStatus, type PedidoFoto, type SelecaoPedido } from "../api";
import { formatBRL } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { orderStatusClass, orderStatusLabel, orderStatusTransitions } from "../orders";

export interface PedidoViewProps {
  pedidoId: number;
  onChanged?: () => void;
}

/** An order photo beyond the package: `is_extra` true or 1. */
const isExtra = (f: PedidoFoto) => f.is_extra === true || f.is_extra === 1;

interface LoadedOrder {
  id: number;
  pedido: SelecaoPedido | null;
  fotos: PedidoFoto[];
}

export function PedidoView({ pedidoId, onChanged }: PedidoViewProps) {
  const { notify } = useToast();
  // the last answer and the order it was for; the order is loading while they differ
  const { data: loaded, setData: setLoaded } = useResource<LoadedOrder | null>(
    (signal) =>
      getOrder(pedidoId).then(
        (r): LoadedOrder => ({ id: pedidoId, pedido: r.pedido ?? null, fotos: r.fotos }),
        (err: unknown): LoadedOrder => {
          if (!signal.aborted) notify(errorMessage(err, "Erro ao carregar pedido"), "error");
          return { id: pedidoId, pedido: null, fotos: [] };
        },
      ),
    [pedidoId, notify],
    { initial: null },
  );
  const [running, setRunning] = useState<string | null>(null);
  const runningRef = useRef(false);
  const loading = loaded?.id !== pedidoId;
  const pedido = loading ? null : (loaded?.pedido ?? null);
  const fotos = loading ? [] : (loaded?.fotos ?? []);

  const move = async (to: string) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(to);
    try {
      await updateOrderStatus(pedidoId, to);
      setLoaded((l) => (l?.pedido ? { ...l, pedido: { ...l.pedido, status: to } } : l));
      notify(`Pedido marcado como "${orderStatusLabel(to)}"`, "success");
      onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao atualizar status"), "error");
    } finally {
      runningRef.current = false;
      setRunning(null);
    }
  };

  const status = pedido?.status ?? "";
  const transitions = orderStatusTransitions(status);
  const cover = fotos[0]?.url_thumbnail || fotos[0]?.url_original || null;
  const extras = pedido?.fotos_extras ?? fotos.filter((f) => isExtra(f)).length;
  const sub = [pedido?.galeria_nome, pedido?.formando_email].filter(Boolean).join(" · ");
  const valor =
    typeof pedido?.valor_total === "number" || typeof pedido?.valor_total === "string" ? pedido.valor_total : 0;

  return (
    <section className="ped-view">
      <header className="ped-view__head">
        <span className="ped-view__cover">
          <ImageWithFallback src={cover} alt="" fallback={<ImageIcon size={28} />} />
        </span>
        <div className="ped-view__titles">
          <div className="ped-view__tags">
            <span className={`status-badge ${orderStatusClass(status)}`} data-testid="pedido-status">
              {orderStatusLabel(status)}
            </span>
            {pedido?.numero_pedido && <span className="ped-view__number">Pedido #{pedido.numero_pedido}</span>}
          </div>
          <h2 className="ped-view__title">
            {pedido?.formando_nome || (pedido === null && loading ? "Carregando…" : `Pedido #${pedidoId}`)}
          </h2>
          {sub && <p className="ped-view__sub">{sub}</p>}
        </div>
      </header>

      <div className="ped-view__counters">
        <div className="ped-counter">
          <span className="ped-counter__label">Fotos</span>
          <span className="ped-counter__value">{pedido?.total_fotos ?? fotos.length}</span>
        </div>
        <div className="ped-counter">
          <span className="ped-counter__label">Inclusas</span>
          <span className="ped-counter__value">{pedido?.fotos_inclusas ?? 0}</span>
        </div>
        <div className="ped-counter">
          <span className="ped-counter__label">Extras</span>
          <span className="ped-counter__value">{extras}</span>
        </div>
        <div className="ped-counter">
          <span className="ped-counter__label">Valor</span>
          <span className="ped-counter__value">{formatBRL(valor)}</span>
        </div>
        <div className="ped-counter">
          <span className="ped-counter__label">Criado</span>
          <span className="ped-counter__value">{pedido?.created_at ? formatDate(pedido.created_at) : ""}</span>
        </div>
      </div>

      {pedido && !loading && (
        <div className="ped-view__actions">
          {transitions.length === 0 ? (
            <span className="ped-view__none">Pedido {orderStatusLabel(status).toLowerCase()} sem ações.</span>
          ) : (
            transitions.map((t) => {
              const cancel = t.to === "cancelado";
              return (
                <button
                  key={t.to}
                  type="button"
                  className={`btn btn--sm ${cancel ? "btn--danger-ghost" : "btn--primary"}`}
                  disabled={running !== null}
                  onClick={() => void move(t.to)}
                >
                  {running === t.to ? (
                    <span className="spinner spinner--xs" />
                  ) : cancel ? (
                    <CloseIcon size={14} />
                  ) : (
                    <CheckSquareIcon size={14} />
                  )}
                  {t.label}
                </button>
              );
            })
          )}
        </div>
      )}

      {pedido?.observacoes && (
        <p className="ped-view__note">
          <b>Observações:</b> {pedido.observacoes}
        </p>
      )}

      <h3 className="ped-view__photos-title">Fotos selecionadas {fotos.length > 0 ? `(${fotos.length})` : ""}</h3>
      {loading && fotos.length === 0 ? (
        <div className="ped-photos">
          {Array.from({ length: 8 }, (_, i) => (
            <div key={i} className="ped-photo skeleton" />
          ))}
        </div>
      ) : fotos.length === 0 ? (
        <div className="empty-state">
          <ImageIcon size={32} className="empty-state__icon" />
          <h4 className="empty-state__title">Nenhuma foto no pedido</h4>
          <p className="empty-state__text">Este pedido não possui fotos vinculadas.</p>
        </div>
      ) : (
        <div className="ped-photos">
          {fotos.map((f) => (
            <button
              key={f.id}
              type="button"
              className="ped-photo"
              title="Abrir preview em alta"
              onClick={() => void openPhotoPreviewForPhoto(f)}
            >
              <ImageWithFallback
                src={f.url_thumbnail || f.url_medium || f.url_original}
                alt={f.nome_original || f.nome_arquivo || ""}
                loading="lazy"
              />
              {isExtra(f) && <span className="ped-photo__extra">Extra</span>}
              <span className="ped-photo__caption">
                <ShowIcon size={14} /> Visualizar
              </span>
            </button>
          ))}
        </div>
      )}

      <p className="ped-view__foot">
        <UserIcon size={14} /> Pedido criado pelo formando ao selecionar fotos na galeria.
      </p>
    </section>
  );
}
