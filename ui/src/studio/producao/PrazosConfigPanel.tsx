// The editor of the deadline levels: a colour, a label and a day limit per level (the last level
// has none). Its own window ("Sinalização de prazos") or a drop-down panel of the board.
import { useEffect, useState } from "react";
import { CloseIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { errorMessage } from "../../platform/errors/errorMessage";
import { getDeliveryConfig, saveDeliveryConfig } from "./api";
import { defaultDeadlineLevels, type PrazoNivel } from "./deadline";

export interface PrazosConfigPanelProps {
  config?: readonly PrazoNivel[] | null;
  display: "overlay" | "window";
  onClose: () => void;
  onSaved: (levels: PrazoNivel[]) => unknown;
}

const copyOf = (levels: readonly PrazoNivel[]) => levels.map((l) => ({ ...l }));

export function PrazosConfigPanel({ config, display, onClose, onSaved }: PrazosConfigPanelProps) {
  const { notify } = useToast();
  const given = Array.isArray(config) && config.length > 0;
  const [rows, setRows] = useState<PrazoNivel[]>(() => copyOf(given ? config : defaultDeadlineLevels));
  const [loading, setLoading] = useState(display === "window" && !given);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!loading) return;
    let live = true;
    getDeliveryConfig()
      .then(
        (answer) => {
          if (live && Array.isArray(answer?.config) && answer.config.length > 0) setRows(copyOf(answer.config));
        },
        () => {},
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
    // only on opening
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const patch = (i: number, change: Partial<PrazoNivel>) =>
    setRows((rs) => rs.map((r, j) => (j === i ? { ...r, ...change } : r)));

  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      await saveDeliveryConfig(rows);
    } catch (err) {
      notify(errorMessage(err, "Erro ao salvar os prazos"), "error");
      setSaving(false);
      return;
    }
    await onSaved(rows);
    setSaving(false);
  };

  const saveButton = (
    <button
      type="button"
      className="btn btn--primary btn--sm"
      disabled={saving || (display === "window" && loading)}
      onClick={() => void save()}
    >
      {saving ? <span className="spinner spinner--xs" /> : "Salvar"}
    </button>
  );

  const body = loading ? (
    <p className="prazos__loading">
      <span className="spinner spinner--xs" /> Carregando…
    </p>
  ) : (
    <>
      <p className="prazos__hint">Dias contados a partir da entrada em produção.</p>
      <div className="prazos__rows">
        {rows.map((r, i) => (
          <div key={i} className="prazos__row" data-testid="prazo-nivel">
            <input
              type="color"
              aria-label={`Cor do nível ${i + 1}`}
              value={r.cor}
              onChange={(e) => patch(i, { cor: e.target.value })}
            />
            <input
              className="input"
              aria-label={`Nome do nível ${i + 1}`}
              value={r.label}
              onChange={(e) => patch(i, { label: e.target.value })}
            />
            {i < rows.length - 1 ? (
              <input
                className="input prazos__days"
                type="number"
                min={1}
                aria-label={`Dias do nível ${i + 1}`}
                value={r.max_dias ?? ""}
                onChange={(e) => patch(i, { max_dias: e.target.value === "" ? null : Number(e.target.value) })}
              />
            ) : (
              <span className="prazos__days prazos__inf">∞</span>
            )}
          </div>
        ))}
      </div>
    </>
  );

  if (display === "window") {
    return (
      <div className="win-shell">
        <div className="modal prazos prazos--window" role="dialog" aria-label="Sinalização de prazos">
          <div className="modal__head">
            <h3 className="modal__title">Sinalização de prazos</h3>
            <button
              type="button"
              className="icon-btn icon-btn--xs"
              aria-label="Fechar"
              title="Fechar"
              onClick={onClose}
            >
              <CloseIcon size={16} />
            </button>
          </div>
          <div className="modal__body">{body}</div>
          <div className="modal__foot">
            <button type="button" className="btn btn--ghost btn--sm" onClick={onClose}>
              Fechar
            </button>
            {saveButton}
          </div>
        </div>
      </div>
    );
  }
  return (
    <div
      className="kb__panel prazos"
      role="dialog"
      aria-label="Sinalização de entrega"
      onClick={(e) => e.stopPropagation()}
    >
      <div className="prazos__head">
        <strong>Sinalização de entrega</strong>
        <button type="button" className="icon-btn icon-btn--xs" aria-label="Fechar" title="Fechar" onClick={onClose}>
          <CloseIcon size={14} />
        </button>
      </div>
      {body}
      <div className="prazos__foot">{saveButton}</div>
    </div>
  );
}
