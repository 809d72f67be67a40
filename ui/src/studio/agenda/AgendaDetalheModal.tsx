// One appointment: the client and the shoot, the graduate's financial situation, and the status
// buttons (one change at a time). An overlay in the current window or the whole child window.
import { useRef, useState } from "react";
import { CalendarIcon, CloseIcon, EmailIcon, UsersIcon, WheelchairIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import {
  appointmentStatusSlug,
  dayText,
  financeLoading,
  financeNoGraduate,
  financeUnavailable,
  getGraduateSummary,
  summarizeInstalments,
  updateAppointmentStatus,
  type Agendamento,
  type FinanceCard,
  type GraduateSummary,
} from "./model";
import "../studio.css";

export interface AgendaDetalheModalProps {
  ag: Agendamento;
  display?: "overlay" | "window";
  onClose: () => void;
  onChanged?: () => void;
}

const FINAL = new Set(["Cancelado", "Realizado", "Não Compareceu"]);
const first = (...values: Array<string | null | undefined>) =>
  values.find((v) => typeof v === "string" && v !== "") ?? "";

export function AgendaDetalheModal({ ag: initial, display = "overlay", onClose, onChanged }: AgendaDetalheModalProps) {
  const { notify } = useToast();
  const [ag, setAg] = useState(initial);
  const graduateId = initial.formando_id;
  const hasGraduate = graduateId !== null && graduateId !== undefined;
  const { data: summary } = useResource<{ formando: GraduateSummary | null; card: FinanceCard }>(
    () =>
      getGraduateSummary(graduateId as number).then(
        (r) => {
          if (!r?.success) {
            console.warn("[agenda]", r?.message || "Falha ao carregar resumo");
            return { formando: null, card: financeUnavailable };
          }
          return { formando: r.formando ?? null, card: summarizeInstalments(r.parcelas) };
        },
        () => ({ formando: null, card: financeUnavailable }),
      ),
    [graduateId],
    { initial: { formando: null, card: hasGraduate ? financeLoading : financeNoGraduate }, enabled: hasGraduate },
  );
  const [running, setRunning] = useState<string | null>(null);
  const runningRef = useRef(false);

  const g = summary.formando ?? {};
  const name = first(g.nome_completo, g.nome, ag.formando_nome, ag.nome_externo, "Cliente externo").toUpperCase();
  const avatar = resolveDashboardUrl(first(ag.formando_avatar, g.avatar_url, g.pc_foto_perfil_url) || null);
  const turma = first(ag.turma_nome, g.turma_nome);
  const pcd = isOn(ag.possui_pcd) || isOn(g.possui_pcd);
  const minor = isOn(g.is_menor_idade);
  const phone = first(ag.formando_telefone, ag.telefone_externo, g.telefone_celular, g.telefone);
  const email = first(ag.formando_email, ag.email_externo, g.email_pessoal, g.email);
  const city = g.endereco_cidade ? `${g.endereco_cidade}${g.endereco_estado ? ` - ${g.endereco_estado}` : ""}` : "";
  const day = dayText(ag.data_agendamento);
  const time = `${ag.hora_inicio || "--:--"}${ag.hora_fim ? ` - ${ag.hora_fim}` : ""}`;
  const pessoas = Number(ag.qtd_participantes) || 1;
  const pets = Number(ag.qtd_pets) || 0;
  const status = ag.status ?? "";

  const change = async (to: string) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(to);
    try {
      await updateAppointmentStatus(ag.id, to);
      setAg((a) => ({ ...a, status: to }));
      notify(`Agendamento marcado como "${to}".`, "success");
      onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Não foi possível alterar o status."), "error");
    } finally {
      runningRef.current = false;
      setRunning(null);
    }
  };

  const statusButton = (to: string, label: string, cls: string) => (
    <button
      key={to}
      type="button"
      className={`btn btn--sm ${cls}`}
      disabled={running !== null}
      onClick={() => void change(to)}
    >
      {running === to && <span className="spinner spinner--xs" />} {label}
    </button>
  );

  const card = (
    <div
      className={`agd${display === "window" ? " agd--window" : ""}`}
      role="dialog"
      aria-label="Detalhes do Agendamento"
      onClick={(e) => e.stopPropagation()}
    >
      <div className="modal__head agd__head">
        <CalendarIcon size={18} />
        <h3 className="modal__title">Detalhes do Agendamento</h3>
        {day && <span className="agd__day">{day}</span>}
        <span className="gal-home__spacer" />
        <button type="button" className="icon-btn icon-btn--xs" aria-label="Fechar" title="Fechar" onClick={onClose}>
          <CloseIcon size={16} />
        </button>
      </div>
      <div className="agd__body">
        <div className="agd__banner">
          <span className="agd__avatar">
            <ImageWithFallback
              src={avatar}
              alt=""
              fallback={<span className="agd__initials">{initialsOf(name)}</span>}
            />
          </span>
          <div className="agd__who">
            <h2 className="agd__name" data-testid="agd-nome">
              {name}
            </h2>
            <div className="chips">
              {turma && (
                <span className="chip">
                  <CalendarIcon size={12} /> {turma}
                </span>
              )}
              {pcd && <span className="chip agd__chip--warn">PCD</span>}
              {minor && <span className="chip">Menor de idade</span>}
            </div>
            <div className="agd__contacts">
              {phone && <a href={`tel:${phone.replace(/\D/g, "")}`}>{phone}</a>}
              {email && (
                <a href={`mailto:${email}`}>
                  <EmailIcon size={12} /> {email}
                </a>
              )}
              {city && <span>{city}</span>}
            </div>
          </div>
        </div>

        <div className="agd__info">
          <div className="agd__item">
            <span className="agd__label">Data & Horário</span>
            <span>
              {time}
              {day ? ` · ${day}` : ""}
            </span>
          </div>
          <div className="agd__item">
            <span className="agd__label">Status</span>
            <span className={`agd-badge agd-badge--${appointmentStatusSlug(status)}`} data-testid="agd-status">
              {status}
            </span>
          </div>
          <div className="agd__item">
            <span className="agd__label">Serviço</span>
            <span>{first(ag.servico_nome, ag.tipo_sessao, "Serviço não especificado")}</span>
          </div>
          <div className="agd__item">
            <span className="agd__label">Fotógrafo</span>
            <span>
              <span className="status-dot" style={{ background: ag.fotografo_cor || "#94a3b8" }} />{" "}
              {ag.fotografo_nome || " "}
            </span>
          </div>
          <div className="agd__item">
            <span className="agd__label">Local</span>
            <span>{first(ag.local, ag.endereco_estudio, " ")}</span>
          </div>
          <div className="agd__item">
            <span className="agd__label">Detalhes da sessão</span>
            <span className="chips">
              <span className="chip">
                <UsersIcon size={12} /> {pessoas} {pessoas === 1 ? "pessoa" : "pessoas"}
              </span>
              {pets > 0 && (
                <span className="chip">
                  {pets} pet{pets === 1 ? "" : "s"}
                </span>
              )}
              {pcd && (
                <span className="chip">
                  <WheelchairIcon size={12} /> PCD
                </span>
              )}
            </span>
          </div>
        </div>

        <div className={`agd-fin${summary.card.card ? ` ${summary.card.card}` : ""}`} data-testid="agd-financeiro">
          <span className={`agd-fin__led agd-fin__led--${summary.card.led}`} />
          <div className="agd-fin__text">
            <span className="agd-fin__title">Situação Financeira</span>
            <span className="agd-fin__sub">
              {summary.card.sub}
              {summary.card.subStrong && <b>{summary.card.subStrong}</b>}
            </span>
          </div>
          <span className={`agd-fin__badge${summary.card.badge ? ` ${summary.card.badge}` : ""}`}>
            {summary.card.badgeText}
          </span>
        </div>

        <div className="agd__notes">
          <div className="agd__note">
            <span className="agd__label">Observações do cliente</span>
            <p>{ag.observacoes || " "}</p>
          </div>
          <div className="agd__note">
            <span className="agd__label">Observações internas</span>
            <p>{ag.observacoes_internas || " "}</p>
          </div>
        </div>
      </div>
      {!FINAL.has(status) && (
        <div className="modal__foot agd__foot">
          {status === "Pendente" && statusButton("Confirmado", "Confirmar", "btn--primary")}
          {statusButton("Não Compareceu", "Não compareceu", "btn--ghost")}
          {statusButton("Cancelado", "Cancelar", "btn--danger-ghost")}
        </div>
      )}
    </div>
  );

  if (display === "window") return <div className="win-shell agd-window">{card}</div>;
  return (
    <div className="modal-overlay" onClick={() => !runningRef.current && onClose()}>
      {card}
    </div>
  );
}
