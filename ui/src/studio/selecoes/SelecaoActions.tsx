// The action bar of a selection: its next status, the release in the graduates' app, sending it to
// production, cancelling and deleting. One action at a time.
import { useRef, useState, type ReactNode } from "react";
import { ActivityIcon, CheckSquareIcon, CloseIcon, DeleteIcon, ShowIcon, HideIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { deleteSelection, updateSelection } from "../api";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { sendToProduction } from "../producao/api";
import { primaryActionOf } from "./detalhe";
import { normalizeSelectionStatus, selectionStatusLabel, type Selecao } from "./status";
import "./selecaoDetalhe.css";

export interface SelecaoActionsProps {
  selecao: Selecao;
  onChanged?: () => unknown;
  onRemoved?: () => unknown;
  onDeleted?: () => unknown;
  size?: "sm" | "md";
  className?: string;
}

type Action = "status" | "release" | "production" | "cancel" | "delete";

const FAILED = "Não foi possível concluir a ação.";

export function SelecaoActions({
  selecao,
  onChanged,
  onRemoved,
  onDeleted,
  size = "sm",
  className,
}: SelecaoActionsProps) {
  const { notify } = useToast();
  const [running, setRunning] = useState<Action | null>(null);
  const [asking, setAsking] = useState(false);
  const busy = useRef(false);
  const primary = primaryActionOf(selecao.status);
  const released = isOn(selecao.liberado_app);
  const inProduction = selecao.em_producao === true || selecao.em_producao === 1;
  const cancelled = normalizeSelectionStatus(selecao.status) === "cancelada";

  /** Runs one action; a second one while it runs is ignored. `keepBusy` leaves the bar disabled afterwards. */
  const run = async (action: Action, work: () => Promise<boolean | void>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(action);
    let keepBusy = false;
    try {
      keepBusy = (await work()) === true;
    } finally {
      if (!keepBusy) {
        busy.current = false;
        setRunning(null);
      }
    }
  };

  const change = (action: Action, changes: Record<string, unknown>, toast: string) =>
    run(action, async () => {
      try {
        await updateSelection(selecao.id, changes);
      } catch (err) {
        notify(errorMessage(err, FAILED), "error");
        return;
      }
      notify(toast, "success");
      await onChanged?.();
    });

  const toProduction = () =>
    run("production", async () => {
      try {
        await sendToProduction(selecao.id);
      } catch (err) {
        notify(errorMessage(err, FAILED), "error");
        return;
      }
      notify("Seleção enviada para a produção.", "success");
      await (onRemoved ?? onChanged)?.();
    });

  const remove = () =>
    run("delete", async () => {
      try {
        await deleteSelection(selecao.id);
      } catch (err) {
        notify(errorMessage(err, "Não foi possível excluir a seleção."), "error");
        setAsking(false);
        return;
      }
      notify("Seleção excluída.", "success");
      await onDeleted?.();
      return true; // the selection is gone: the bar stays busy
    });

  const btn = `btn btn--${size}`;
  const disabled = running !== null;
  const icon = (action: Action, node: ReactNode) =>
    running === action ? <span className="spinner spinner--xs" /> : node;

  return (
    <div className={`sel-actions${className ? ` ${className}` : ""}`} data-testid="selecao-actions">
      <div className="sel-actions__group">
        {primary && (
          <button
            type="button"
            className={`${btn} btn--primary`}
            disabled={disabled}
            onClick={() =>
              void change(
                "status",
                { status: primary.status },
                `Status alterado para "${selectionStatusLabel(primary.status)}".`,
              )
            }
          >
            {icon("status", <CheckSquareIcon size={14} />)} {primary.label}
          </button>
        )}
        {released ? (
          <button
            type="button"
            className={`${btn} btn--ghost`}
            disabled={disabled}
            onClick={() => void change("release", { liberado_app: false }, "Liberação no app revogada.")}
          >
            {icon("release", <HideIcon size={14} />)} Revogar app
          </button>
        ) : (
          <button
            type="button"
            className={`${btn} btn--ghost`}
            disabled={disabled}
            onClick={() => void change("release", { liberado_app: true }, "Seleção liberada no app.")}
          >
            {icon("release", <ShowIcon size={14} />)} Liberar no app (Em casa)
          </button>
        )}
        {!inProduction && (
          <button type="button" className={`${btn} btn--ghost`} disabled={disabled} onClick={() => void toProduction()}>
            {icon("production", <ActivityIcon size={14} />)} Enviar para produção
          </button>
        )}
      </div>
      <div className="sel-actions__group">
        {!cancelled && (
          <button
            type="button"
            className={`${btn} btn--danger-ghost`}
            disabled={disabled}
            onClick={() => void change("cancel", { status: "Cancelada" }, "Seleção cancelada.")}
          >
            {icon("cancel", <CloseIcon size={14} />)} Cancelar
          </button>
        )}
        {asking ? (
          <span className="sel-actions__ask">
            Excluir?
            <button type="button" className={`${btn} btn--danger`} disabled={disabled} onClick={() => void remove()}>
              {running === "delete" ? <span className="spinner spinner--xs" /> : "Sim"}
            </button>
            <button type="button" className={`${btn} btn--ghost`} disabled={disabled} onClick={() => setAsking(false)}>
              Não
            </button>
          </span>
        ) : (
          <button type="button" className={`${btn} btn--danger`} disabled={disabled} onClick={() => setAsking(true)}>
            <DeleteIcon size={14} /> Excluir
          </button>
        )}
      </div>
    </div>
  );
}
