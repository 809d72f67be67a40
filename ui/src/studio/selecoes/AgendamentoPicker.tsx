// Choosing the appointment a selection or a delivery comes from: period chips with counts, a
// specific date, a search, and the rows (taken ones disabled). Loaded lists are kept per period
// and date as long as the picker is shown.
import { useEffect, useMemo, useState } from "react";
import { CheckSquareIcon, CloseIcon, SearchIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import { countAppointmentsByPeriod, listAppointments } from "../api";
import type { Agendamento } from "../agenda/model";
import { appointmentClientName, dayMonth, periodRange, periods, plural, type Period } from "./picker";
import { errorMessage } from "../../platform/errors/errorMessage";

export interface AgendamentoPickerProps {
  selectedId: number | null;
  onSelect: (ag: Agendamento) => void;
  /** Disables the chips, the date field and the rows. */
  disabled?: boolean;
  /** Disables the rows only. */
  rowsDisabled?: boolean;
  isTaken?: (ag: Agendamento) => boolean;
  takenBadge?: string;
  takenLegend?: string;
  subtitle?: string;
  /** Every list the picker shows (before the search), as it changes. */
  onList?: (list: Agendamento[]) => void;
}

const sortKey = (a: Agendamento) => `${a.data_agendamento ?? ""} ${a.hora_inicio ?? ""}`;

export function AgendamentoPicker({
  selectedId,
  onSelect,
  disabled = false,
  rowsDisabled = false,
  isTaken,
  takenBadge = "Indisponível",
  takenLegend,
  subtitle = "Escolha a sessão que dará origem a esta entrega",
  onList,
}: AgendamentoPickerProps) {
  const { notify } = useToast();
  const counts = useResource(
    async () => {
      const c = await countAppointmentsByPeriod();
      return c && typeof c === "object" ? (c as Record<string, number>) : {};
    },
    [],
    { initial: {} as Record<string, number> },
  ).data;
  const [period, setPeriod] = useState<Period>("hoje");
  const [date, setDate] = useState("");
  const [search, setSearch] = useState("");
  const [cache, setCache] = useState<Record<string, Agendamento[]>>({});
  // a failed load shows an empty list for its key and is not cached
  const [failedKey, setFailedKey] = useState<string | null>(null);
  const key = `${period}|${date}`;
  const cached = Object.prototype.hasOwnProperty.call(cache, key) ? cache[key] : null;
  const loading = cached === null && failedKey !== key;
  const list = useMemo(() => cached ?? [], [cached]);

  // the list of a key not yet cached; an answer for a key no longer shown is dropped
  const fetched = useResource<{ key: string; list: Agendamento[]; failed: unknown } | null>(
    async () => {
      try {
        const answer = await listAppointments(periodRange(period, date, new Date()) ?? {});
        return { key, list: Array.isArray(answer) ? (answer as Agendamento[]) : [], failed: null };
      } catch (err) {
        return { key, list: [], failed: err ?? new Error() };
      }
    },
    [key],
    { initial: null, enabled: cached === null },
  ).data;
  useEffect(() => {
    if (!fetched) return;
    if (!fetched.failed) {
      setCache((c) => ({ ...c, [fetched.key]: fetched.list }));
      return;
    }
    setFailedKey(fetched.key);
    notify(errorMessage(fetched.failed, "Erro ao carregar agendamentos"), "error");
  }, [fetched, notify]);

  useEffect(() => {
    if (!loading) onList?.(list);
  }, [loading, list, onList]);

  const shown = useMemo(() => {
    const q = search.trim().toLowerCase();
    return list
      .filter((a) => !q || `${appointmentClientName(a)} ${a.servico_nome ?? ""}`.toLowerCase().includes(q))
      .sort((a, b) => sortKey(a).localeCompare(sortKey(b)));
  }, [list, search]);
  const free = shown.filter((a) => !isTaken?.(a)).length;

  return (
    <section className="ns-step">
      <div className="ns-step__head">
        <span className="ns-step__num">1</span>
        <div>
          <h4 className="ns-step__title">Agendamento</h4>
          <p className="ns-step__sub">{subtitle}</p>
        </div>
      </div>
      <div className="chips ns-periods">
        {periods.map((p) => (
          <button
            key={p.key}
            type="button"
            className={`chip${!date && period === p.key ? " is-active" : ""}`}
            aria-pressed={!date && period === p.key}
            disabled={disabled}
            onClick={() => {
              setPeriod(p.key);
              setDate("");
            }}
          >
            {p.label} <span className="ns-periods__count">{Number(counts[p.key]) || 0}</span>
          </button>
        ))}
      </div>
      <div className="ns-filters">
        <label className="ns-filters__date">
          <span className="gal-form__label">Data específica</span>
          <span className="combo__field">
            <input
              className="input"
              type="date"
              aria-label="Data específica"
              value={date}
              disabled={disabled}
              onChange={(e) => setDate(e.target.value)}
            />
            {date && (
              <button
                type="button"
                className="icon-btn icon-btn--xs combo__clear"
                title="Limpar data"
                aria-label="Limpar data"
                onClick={() => setDate("")}
              >
                <CloseIcon size={14} />
              </button>
            )}
          </span>
        </label>
        <span className="gal-sidebar__search-field">
          <SearchIcon size={16} className="gal-sidebar__search-icon" />
          <input
            className="input"
            type="search"
            aria-label="Buscar agendamento"
            placeholder="Buscar por formando ou serviço…"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </span>
      </div>
      <div className="ns-legend">
        <span>
          <span className="status-dot status--ok" /> Disponível
        </span>
        {isTaken && takenLegend && (
          <span>
            <span className="status-dot status--muted" /> {takenLegend}
          </span>
        )}
      </div>
      <div className="ns-list" role="list">
        {loading ? (
          <div className="ns-list__msg">Carregando agendamentos…</div>
        ) : shown.length === 0 ? (
          <div className="ns-list__msg">
            {search.trim()
              ? "Nenhum agendamento corresponde à busca."
              : 'Nenhum agendamento neste período. Tente outro filtro ou "Todos".'}
          </div>
        ) : (
          shown.map((a) => {
            const taken = isTaken?.(a) ?? false;
            const sub = [a.servico_nome, a.fotografo_nome].filter(Boolean).join(" • ");
            return (
              <button
                key={a.id}
                type="button"
                role="listitem"
                className={`ns-ag${a.id === selectedId ? " ns-ag--active" : ""}${taken ? " ns-ag--tomado" : ""}`}
                disabled={disabled || rowsDisabled || taken}
                onClick={() => onSelect(a)}
              >
                <span className="ns-ag__when">
                  <b>{a.hora_inicio || "--:--"}</b>
                  {dayMonth(a.data_agendamento) && <span>{dayMonth(a.data_agendamento)}</span>}
                </span>
                <span className="ns-ag__text">
                  <span className="ns-ag__name">{(appointmentClientName(a) || "Cliente").toUpperCase()}</span>
                  {sub && <span className="ns-ag__sub">{sub}</span>}
                </span>
                {taken ? (
                  <span className="ns-ag__badge">
                    <CheckSquareIcon width={12} height={12} /> {takenBadge}
                  </span>
                ) : (
                  <CheckSquareIcon width={14} height={14} className="ns-ag__check" />
                )}
              </button>
            );
          })
        )}
      </div>
      {!loading && shown.length > 0 && (
        <p className="ns-hint">
          {plural(shown.length, "agendamento", "agendamentos")} · {plural(free, "disponível", "disponíveis")}
        </p>
      )}
    </section>
  );
}
