// "Nova Entrega": a delivery made from an appointment, with its expiry, download permission and
// notes. An overlay in the current window or the whole child window.
import { useCallback, useState } from "react";
import { useToast } from "../../platform/ui/Toast";
import { createDelivery } from "../api";
import type { Agendamento } from "../agenda/model";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { AgendamentoPicker } from "../selecoes/AgendamentoPicker";
import { appointmentClientName, dayMonth, plural } from "../selecoes/picker";
import "../studio.css";
import "./entregas.css";
import { CreateCard, CreateFoot, CreateFrame, CreateStep, CreateSummary } from "../CreateDialogParts";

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
    ["Formando", (appointmentClientName(ag) || " ").toUpperCase()],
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
    <CreateCard
      display={display}
      title="Nova Entrega"
      lead="Vincule um agendamento e configure a entrega das fotos finais ao cliente."
      busy={saving}
      onClose={onClose}
      foot={
        <CreateFoot
          busy={saving}
          ready={!!ag}
          label="Criar entrega"
          onCancel={onClose}
          onCreate={() => void create()}
        />
      }
    >
      <AgendamentoPicker
        selectedId={ag?.id ?? null}
        onSelect={(a) => patch({ agendamento: a })}
        disabled={saving}
        onList={onList}
      />
      <CreateStep num={2} title="Configurações da entrega" sub="Prazo de acesso e permissão de download">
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
      </CreateStep>
      <CreateStep num={3} title="Observações" sub="Mensagem interna ou para o formando">
        <textarea
          className="input"
          rows={3}
          aria-label="Observações"
          placeholder="Anotações sobre esta entrega"
          value={form.observacoes}
          disabled={saving}
          onChange={(e) => patch({ observacoes: e.target.value })}
        />
      </CreateStep>
      <CreateSummary rows={summary} testId="ne-resumo" />
    </CreateCard>
  );

  return (
    <CreateFrame display={display} onClose={onClose}>
      {card}
    </CreateFrame>
  );
}
