// "Nova Seleção": a selection made from an appointment, with its team and its rules. An overlay
// in the current window or the whole child window.
import { useCallback, useState } from "react";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import { createSelection, listActivePhotographers, listActiveSellers } from "../api";
import { toLocalIsoDate, type Agendamento } from "../agenda/model";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { AgendamentoPicker } from "./AgendamentoPicker";
import { appointmentClientName, dayMonth, plural } from "./picker";
import "../studio.css";
import { memberOptions, SelectField } from "../FormField";
import { CreateCard, CreateFoot, CreateFrame, CreateStep, CreateSummary } from "../CreateDialogParts";

interface Member {
  id: number;
  nome: string;
  ativo?: unknown;
}

export interface NovaSelecaoForm {
  agendamento: Agendamento | null;
  fotografoId: string;
  vendedorId: string;
  dataLimite: string;
  fotosInclusas: string;
  observacoes: string;
}

/** The body that creates a selection from the form. */
export function selectionBody(f: NovaSelecaoForm & { agendamento: Agendamento }) {
  const obs = f.observacoes.trim();
  return {
    agendamento_id: f.agendamento.id,
    fotografo_id: f.fotografoId === "" ? null : Number(f.fotografoId),
    vendedor_id: f.vendedorId === "" ? null : Number(f.vendedorId),
    status: "Aguardando",
    data_limite: f.dataLimite || null,
    observacoes: obs || null,
    qtd_fotos_inclusas: f.fotosInclusas.trim() === "" ? null : Number(f.fotosInclusas),
  };
}

/** The staff fields after choosing an appointment: its photographer and seller when they are active members. */
export function prefillTeam(
  ag: Agendamento,
  fotografos: Member[],
  vendedores: Member[],
  current: { fotografoId: string; vendedorId: string },
) {
  const has = (list: Member[], id: unknown) => id !== null && id !== undefined && list.some((m) => m.id === id);
  return {
    fotografoId: has(fotografos, ag.fotografo_id) ? String(ag.fotografo_id) : current.fotografoId,
    vendedorId: has(vendedores, ag.vendedor_id) ? String(ag.vendedor_id) : current.vendedorId,
  };
}

export const defaultDeadline = (today = new Date()) =>
  toLocalIsoDate(new Date(today.getFullYear(), today.getMonth(), today.getDate() + 30, 12));

const activeOnly = (v: unknown): Member[] =>
  Array.isArray(v) ? (v as Member[]).filter((m) => m.ativo === true || m.ativo === 1) : [];
const isTaken = (a: Agendamento) => a.selecao_id !== null && a.selecao_id !== undefined;

export interface NovaSelecaoModalProps {
  onClose: () => void;
  onCreated: (id: number) => void;
  display?: "overlay" | "window";
}

export function NovaSelecaoModal({ onClose, onCreated, display = "overlay" }: NovaSelecaoModalProps) {
  const { notify } = useToast();
  const fotografos = useResource(async () => activeOnly(await listActivePhotographers()), [], { initial: [] }).data;
  const vendedores = useResource(async () => activeOnly(await listActiveSellers()), [], { initial: [] }).data;
  const [form, setForm] = useState<NovaSelecaoForm>(() => ({
    agendamento: null,
    fotografoId: "",
    vendedorId: "",
    dataLimite: defaultDeadline(),
    fotosInclusas: "",
    observacoes: "",
  }));
  const [creating, setCreating] = useState(false);
  const patch = (p: Partial<NovaSelecaoForm>) => setForm((f) => ({ ...f, ...p }));

  const choose = (ag: Agendamento) =>
    setForm((f) => ({ ...f, agendamento: ag, ...prefillTeam(ag, fotografos, vendedores, f) }));

  // a choice that the shown period or date no longer holds is dropped
  const onList = useCallback((list: Agendamento[]) => {
    setForm((f) => (f.agendamento && !list.some((a) => a.id === f.agendamento?.id) ? { ...f, agendamento: null } : f));
  }, []);

  const create = async () => {
    if (creating) return;
    const ag = form.agendamento;
    if (!ag) return notify("Selecione um agendamento", "error");
    setCreating(true);
    try {
      const id = await createSelection(selectionBody({ ...form, agendamento: ag }));
      notify("Seleção criada com sucesso!", "success");
      onCreated(Number(id));
    } catch (err) {
      notify(errorMessage(err, "Erro ao criar seleção"), "error");
    } finally {
      setCreating(false);
    }
  };

  const ag = form.agendamento;
  const pessoas = Number(ag?.qtd_participantes) || 0;
  const pets = Number(ag?.qtd_pets) || 0;
  const summary: Array<[string, string]> = ag
    ? (
        [
          ["Formando", (appointmentClientName(ag) || " ").toUpperCase()],
          ["Serviço", ag.servico_nome ?? ""],
          ["Data", [dayMonth(ag.data_agendamento), ag.hora_inicio].filter(Boolean).join(" · ")],
          ["Fotógrafo", ag.fotografo_nome ?? ""],
          ["Pessoas", pessoas > 0 ? plural(pessoas, "pessoa", "pessoas") : ""],
          ["Pets", pets > 0 ? `${pets} pet${pets === 1 ? "" : "s"}` : ""],
          ["Acessibilidade", isOn(ag.possui_pcd) ? "Possui PCD" : ""],
        ] as Array<[string, string]>
      ).filter(([, v]) => v !== "")
    : [];

  const card = (
    <CreateCard
      display={display}
      title="Nova Seleção"
      lead="Vincule um agendamento e configure o envio da galeria para o cliente."
      busy={creating}
      onClose={onClose}
      foot={
        <CreateFoot
          busy={creating}
          ready={!!ag}
          label="Criar seleção"
          onCancel={onClose}
          onCreate={() => void create()}
        />
      }
    >
      <AgendamentoPicker
        selectedId={ag?.id ?? null}
        onSelect={choose}
        rowsDisabled={creating}
        isTaken={isTaken}
        takenBadge="Seleção criada"
        takenLegend="Já tem seleção"
        subtitle="Escolha a sessão que dará origem a esta seleção"
        onList={onList}
      />
      <CreateStep num={2} title="Equipe responsável" sub="Opcional">
        <div className="gal-form__row">
          <SelectField
            label="Fotógrafo"
            value={form.fotografoId}
            disabled={creating}
            emptyLabel="  Nenhum  "
            options={memberOptions(fotografos)}
            onValue={(v) => patch({ fotografoId: v })}
          />
          <SelectField
            label="Vendedor"
            value={form.vendedorId}
            disabled={creating}
            emptyLabel="  Nenhum  "
            options={memberOptions(vendedores)}
            onValue={(v) => patch({ vendedorId: v })}
          />
        </div>
      </CreateStep>
      <CreateStep num={3} title="Regras da seleção" sub="Prazo do cliente e fotos inclusas no pacote">
        <div className="gal-form__row">
          <label className="gal-form__field">
            <span className="gal-form__label">Data limite</span>
            <input
              className="input"
              type="date"
              value={form.dataLimite}
              disabled={creating}
              onChange={(e) => patch({ dataLimite: e.target.value })}
            />
            <span className="gal-form__hint">Após essa data a seleção expira automaticamente.</span>
          </label>
          <label className="gal-form__field">
            <span className="gal-form__label">
              Fotos inclusas <small>opcional</small>
            </span>
            <input
              className="input"
              type="number"
              min={0}
              placeholder="Padrão do serviço"
              value={form.fotosInclusas}
              disabled={creating}
              onChange={(e) => patch({ fotosInclusas: e.target.value })}
            />
            <span className="gal-form__hint">Em branco usa o valor do serviço.</span>
          </label>
        </div>
        <label className="gal-form__field">
          <span className="gal-form__label">Observações</span>
          <textarea
            className="input"
            rows={3}
            placeholder="Anotações internas sobre esta seleção"
            value={form.observacoes}
            disabled={creating}
            onChange={(e) => patch({ observacoes: e.target.value })}
          />
        </label>
      </CreateStep>
      <CreateSummary rows={summary} testId="ns-resumo" />
    </CreateCard>
  );

  return (
    <CreateFrame display={display} onClose={onClose}>
      {card}
    </CreateFrame>
  );
}
