// "Nova Entrega": a delivery made from an appointment, with its expiry, download permission and
// notes. An overlay in the current window or the whole child window.
import { useCallback, useState } from "react";
import { CloseIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { createDelivery } from "../api";
import type { Agendamento } from "../agenda/model";
import { errorMessage, isOn } from "../format";
import { AgendamentoPicker } from "../selecoes/AgendamentoPicker";
import { dayMonth, plural } from "../selecoes/picker";
import "../studio.css";
import "./entregas.css";
import { CreateFoot, CreateFrame, CreateSummary } from "../CreateDialogParts";

export interface NovaEntregaForm {
  agendamento: Agendamento | null;
  dataExpiracao: string;
  permiteDownload: boolean;
  observacoes: string;
}

/** The body that creates a delivery: no selection key without one, no notes key when blank. */
export function deliveryBody(f: NovaEntregaForm & { agendamento: Agendamento }) {
  const obs = f.observacoes.trim();
  const sel = f.agendamento.selecao_id;
  return {
    agendamento_id: f.agendamento.id,
    ...(sel !== null && sel !== undefined ? { selecao_id: sel } : {}),
    status: "Pendente",
    permite_download: f.permiteDownload,
    data_expiracao: f.dataExpiracao || null,
    ...(obs ? { observacoes: obs } : {}),
  };
}

/** The summary rows of the chosen appointment, empty ones left out. */
export function deliverySummary(ag: Agendamento): Array<[string, string]> {
  const pessoas = Number(ag.qtd_participantes) || 0;
  const pets = Number(ag.qtd_pets) || 0;
  const rows: Array<[string, string]> = [
    ["Formando", (ag.formando_nome || " ").toUpperCase()],
    ["Serviço", ag.servico_nome ?? ""],
    ["Data", [dayMonth(ag.data_agendamento), ag.hora_inicio].filter(Boolean).join(" · ")],
    ["Fotógrafo", ag.fotografo_nome ?? ""],
    ["Pessoas", pessoas > 0 ? plural(pessoas, "pessoa", "pessoas") : ""],
    ["Pets", pets > 0 ? `${pets} pet${pets === 1 ? "" : "s"}` : ""],
    ["Acessibilidade", isOn(ag.possui_pcd) ? "Possui PCD" : ""],
    ["Seleção", ag.selecao_id !== null && ag.selecao_id !== undefined ? `Vinculada · #${ag.selecao_id}` : ""],
  ];
  return rows.filter(([, v]) => v !== "");
}

export interface NovaEntregaModalProps {
  onClose: () => void;
  onCreated: (id: number) => void;
  display?: "overlay" | "window";
}

export function NovaEntregaModal({ onClose, onCreated, display = "overlay" }: NovaEntregaModalProps) {
  const { notify } = useToast();
  const [form, setForm] = useState<NovaEntregaForm>({
    agendamento: null,
    dataExpiracao: "",
    permiteDownload: true,
    observacoes: "",
  });
  const [saving, setSaving] = useState(false);
  const patch = (p: Partial<NovaEntregaForm>) => setForm((f) => ({ ...f, ...p }));

  // a choice that the shown period or date no longer holds is dropped
  const onList = useCallback((list: Agendamento[]) => {
    setForm((f) => (f.agendamento && !list.some((a) => a.id === f.agendamento?.id) ? { ...f, agendamento: null } : f));
  }, []);

  const create = async () => {
    if (saving) return;
    const ag = form.agendamento;
    if (!ag) return notify("Selecione um agendamento", "error");
    setSaving(true);
    try {
      const answer = await createDelivery(deliveryBody({ ...form, agendamento: ag }));
      notify("Entrega criada", "success");
      onCreated(Number(answer?.Id));
    } catch (err) {
      notify(errorMessage(err, "Erro ao criar entrega"), "error");
    } finally {
      setSaving(false);
    }
  };

  const ag = form.agendamento;
  const summary = ag ? deliverySummary(ag) : [];

  const card = (
    <div
      className={`ns${display === "window" ? " ns--window" : " modal"}`}
      role="dialog"
      aria-label="Nova Entrega"
      onClick={(e) => e.stopPropagation()}
    >
      <div className="modal__head ns__head">
        <div>
          <span className="ns__eyebrow">Gestão de Estúdio</span>
          <h3 className="modal__title">Nova Entrega</h3>
          <p className="ns__lead">Vincule um agendamento e configure a entrega das fotos finais ao cliente.</p>
        </div>
        <button
          type="button"
          className="icon-btn icon-btn--xs"
          aria-label="Fechar"
          title="Fechar"
          disabled={saving}
          onClick={onClose}
        >
          <CloseIcon size={16} />
        </button>
      </div>
      <div className="modal__body ns__body">
        <AgendamentoPicker
          selectedId={ag?.id ?? null}
          onSelect={(a) => patch({ agendamento: a })}
          disabled={saving}
          onList={onList}
        />
        <section className="ns-step">
          <div className="ns-step__head">
            <span className="ns-step__num">2</span>
            <div>
              <h4 className="ns-step__title">Configurações da entrega</h4>
              <p className="ns-step__sub">Prazo de acesso e permissão de download</p>
            </div>
          </div>
          <div className="gal-form__row">
            <label className="gal-form__field">
              <span className="gal-form__label">
                Data de expiração <small>opcional</small>
              </span>
              <input
                className="input"
                type="date"
                value={form.dataExpiracao}
                disabled={saving}
                onChange={(e) => patch({ dataExpiracao: e.target.value })}
              />
              <span className="gal-form__hint">Em branco, a entrega não expira.</span>
            </label>
            <div className="gal-form__field">
              <span className="gal-form__label">Download</span>
              <label className="ne-step__check">
                <input
                  type="checkbox"
                  checked={form.permiteDownload}
                  disabled={saving}
                  onChange={(e) => patch({ permiteDownload: e.target.checked })}
                />
                Permitir download das fotos
              </label>
            </div>
          </div>
        </section>
        <section className="ns-step">
          <div className="ns-step__head">
            <span className="ns-step__num">3</span>
            <div>
              <h4 className="ns-step__title">Observações</h4>
              <p className="ns-step__sub">Mensagem interna ou para o formando</p>
            </div>
          </div>
          <textarea
            className="input"
            rows={3}
            aria-label="Observações"
            placeholder="Anotações sobre esta entrega"
            value={form.observacoes}
            disabled={saving}
            onChange={(e) => patch({ observacoes: e.target.value })}
          />
        </section>
        <CreateSummary rows={summary} testId="ne-resumo" />
      </div>
      <CreateFoot busy={saving} ready={!!ag} label="Criar entrega" onCancel={onClose} onCreate={() => void create()} />
    </div>
  );

  return (
    <CreateFrame display={display} onClose={onClose}>
      {card}
    </CreateFrame>
  );
}
