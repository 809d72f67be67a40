// The "agenda" section: one day of studio appointments as a time grid, a column per active
// photographer (and "Sem fotógrafo"), with status chips, counters and the now-line.
import { useEffect, useMemo, useRef, useState } from "react";
import { openAppointmentWindow } from "../../platform/childwindows/openers";
import { onAgendaChanged } from "../../platform/events";
import { ArrowLeftIcon, PawIcon, RefreshIcon, UsersIcon, WheelchairIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { listActivePhotographers } from "../api";
import { AgendaDetalheModal } from "./AgendaDetalheModal";
import {
  agendaColumnHeadHeight,
  agendaDayTitle,
  agendaEndHour,
  agendaHourHeight,
  agendaStartHour,
  agendaStatusFilters,
  appointmentStatusColor,
  appointmentStatusSlug,
  hasDisability,
  initialAgendaStatuses,
  initialScrollTop,
  isActiveMember,
  layoutAppointmentLanes,
  listAgendaAppointments,
  minutesOfTime,
  nowLineTop,
  toLocalIsoDate,
  type Agendamento,
  type Fotografo,
} from "./model";
import "../studio.css";

const nowMinutes = () => {
  const d = new Date();
  return d.getHours() * 60 + d.getMinutes();
};
const noonOf = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12);
const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, 12);

interface Column {
  key: string;
  nome: string;
  tipo: string;
  cor: string;
  items: Agendamento[];
}

const HOURS = Array.from({ length: agendaEndHour - agendaStartHour }, (_, i) => agendaStartHour + i);

function AppointmentTile({
  ag,
  top,
  height,
  lane,
  lanes,
  onOpen,
}: {
  ag: Agendamento;
  top: number;
  height: number;
  lane: number;
  lanes: number;
  onOpen: () => void;
}) {
  const name = (ag.formando_nome || ag.nome_externo || "Sem nome").toUpperCase();
  const pessoas = Number(ag.qtd_participantes) || 0;
  const pets = Number(ag.qtd_pets) || 0;
  const pcd = hasDisability(ag);
  return (
    <button
      type="button"
      className={`ag-event ag-event--${appointmentStatusSlug(ag.status)}`}
      title={name}
      style={{
        top,
        height: Math.max(height - 3, 24),
        left: `calc(${(lane / lanes) * 100}% + 3px)`,
        width: `calc(${100 / lanes}% - 6px)`,
        borderLeftColor: appointmentStatusColor(ag.status),
      }}
      onClick={onOpen}
    >
      <span className="ag-event__name">{name}</span>
      <span className="ag-event__time">
        {ag.hora_inicio}
        {ag.hora_fim ? ` – ${ag.hora_fim}` : ""}
      </span>
      {height > 54 && ag.servico_nome && <span className="ag-event__service">{ag.servico_nome}</span>}
      {height > 46 && (pessoas > 0 || pets > 0 || pcd) && (
        <span className="ag-event__icons">
          {pessoas > 0 && (
            <span className="ag-event__icon">
              <UsersIcon size={11} /> {pessoas}
            </span>
          )}
          {pets > 0 && (
            <span className="ag-event__icon">
              <PawIcon width={11} height={11} /> {pets}
            </span>
          )}
          {pcd && (
            <span className="ag-event__icon" title="PCD">
              <WheelchairIcon size={11} />
            </span>
          )}
        </span>
      )}
    </button>
  );
}

export function AgendaView() {
  const { notify } = useToast();
  const [day, setDay] = useState(() => noonOf(new Date()));
  const [tick, setTick] = useState(0);
  const [fotografos, setFotografos] = useState<Fotografo[]>([]);
  const [loaded, setLoaded] = useState<{ key: string; list: Agendamento[] }>({ key: "", list: [] });
  const [statuses, setStatuses] = useState<ReadonlySet<string>>(() => new Set(initialAgendaStatuses));
  const [overlay, setOverlay] = useState<Agendamento | null>(null);
  const [now, setNow] = useState(nowMinutes);
  const scroller = useRef<HTMLDivElement>(null);

  const dayIso = toLocalIsoDate(day);
  const loadKey = `${dayIso}|${tick}`;
  const loading = loaded.key !== loadKey;
  const isToday = dayIso === toLocalIsoDate(new Date());

  useEffect(() => {
    let live = true;
    listActivePhotographers().then(
      (list) => live && setFotografos(Array.isArray(list) ? (list as Fotografo[]) : []),
      () => live && notify("Não foi possível carregar os fotógrafos.", "error"),
    );
    return () => {
      live = false;
    };
  }, [notify]);

  useEffect(() => {
    let live = true;
    Promise.all([
      listAgendaAppointments({ data_inicio: dayIso, data_fim: dayIso }),
      listAgendaAppointments({ data_inicio: dayIso, data_fim: dayIso, status: "Cancelado" }),
    ]).then(
      ([a, b]) => {
        if (live) setLoaded({ key: loadKey, list: [...(Array.isArray(a) ? a : []), ...(Array.isArray(b) ? b : [])] });
      },
      () => {
        if (!live) return;
        setLoaded({ key: loadKey, list: [] });
        notify("Não foi possível carregar a agenda.", "error");
      },
    );
    return () => {
      live = false;
    };
  }, [dayIso, loadKey, notify]);

  // after a load, show the hour before now on today, else 08:00
  useEffect(() => {
    if (loading || !scroller.current) return;
    scroller.current.scrollTop = initialScrollTop(isToday, nowMinutes());
  }, [loading, isToday, loaded]);

  useEffect(() => {
    const timer = setInterval(() => setNow(nowMinutes()), 60_000);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    let off: (() => void) | null = null;
    let live = true;
    void onAgendaChanged(() => setTick((t) => t + 1)).then((u) => (live ? (off = u) : u()));
    return () => {
      live = false;
      off?.();
    };
  }, []);

  const shown = useMemo(
    () => (loading ? [] : loaded.list.filter((a) => statuses.has(a.status ?? ""))),
    [loading, loaded, statuses],
  );
  const columns = useMemo<Column[]>(() => {
    const cols: Column[] = fotografos.filter(isActiveMember).map((f) => ({
      key: `f-${f.id}`,
      nome: f.nome,
      tipo: f.tipo || "Fotógrafo",
      cor: f.cor || "#3b82f6",
      items: shown.filter((a) => a.fotografo_id !== null && a.fotografo_id !== undefined && a.fotografo_id === f.id),
    }));
    const none = shown.filter((a) => a.fotografo_id === null || a.fotografo_id === undefined);
    if (none.length) cols.push({ key: "none", nome: "Sem fotógrafo", tipo: "", cor: "#94a3b8", items: none });
    return cols;
  }, [fotografos, shown]);

  const count = (status: string) => shown.filter((a) => a.status === status).length;
  const toggle = (s: string) =>
    setStatuses((set) => {
      const next = new Set(set);
      if (next.has(s)) next.delete(s);
      else next.add(s);
      return next;
    });
  const open = async (ag: Agendamento) => {
    if (!(await openAppointmentWindow(ag))) setOverlay(ag);
  };
  const line = nowLineTop(isToday, now);

  return (
    <section className="agenda">
      <header className="agenda__head">
        <div>
          <h1 className="agenda__title">Agenda por Fotógrafo</h1>
          <span className="agenda__day" data-testid="agenda-dia">
            {agendaDayTitle(day)}
          </span>
        </div>
        <span className="gal-home__spacer" />
        <div className="agenda__nav">
          <button
            type="button"
            className="icon-btn"
            title="Dia anterior"
            aria-label="Dia anterior"
            onClick={() => setDay((d) => addDays(d, -1))}
          >
            <ArrowLeftIcon size={16} />
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => setDay(noonOf(new Date()))}>
            Hoje
          </button>
          <button
            type="button"
            className="icon-btn agenda__next"
            title="Próximo dia"
            aria-label="Próximo dia"
            onClick={() => setDay((d) => addDays(d, 1))}
          >
            <ArrowLeftIcon size={16} />
          </button>
          <input
            className="input agenda__date"
            type="date"
            aria-label="Dia"
            value={dayIso}
            onChange={(e) => {
              if (/^\d{4}-\d{2}-\d{2}$/.test(e.target.value)) setDay(new Date(`${e.target.value}T12:00:00`));
            }}
          />
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={loading}
            onClick={() => setTick((t) => t + 1)}
          >
            <RefreshIcon size={14} /> Recarregar
          </button>
        </div>
      </header>

      <div className="agenda__bar">
        <div className="chips">
          {agendaStatusFilters.map((s) => (
            <button
              key={s}
              type="button"
              className={`chip${statuses.has(s) ? " is-active" : ""}`}
              aria-pressed={statuses.has(s)}
              onClick={() => toggle(s)}
            >
              {statuses.has(s) && <span className="status-dot" style={{ background: appointmentStatusColor(s) }} />} {s}
            </button>
          ))}
        </div>
        <div className="agenda__counters">
          <span className="agenda__counter">
            <b data-testid="agenda-total">{shown.length}</b> Total do dia
          </span>
          <span className="agenda__counter" style={{ color: appointmentStatusColor("Confirmado") }}>
            <b>{count("Confirmado")}</b> Confirmados
          </span>
          <span className="agenda__counter" style={{ color: appointmentStatusColor("Pendente") }}>
            <b>{count("Pendente")}</b> Pendentes
          </span>
          <span className="agenda__counter" style={{ color: appointmentStatusColor("Realizado") }}>
            <b>{count("Realizado")}</b> Realizados
          </span>
          <span className="agenda__counter">
            <b>{columns.length}</b> Fotógrafos
          </span>
        </div>
      </div>

      <div className="agenda__grid" ref={scroller}>
        {loading ? (
          <div className="agenda__msg">Carregando agenda…</div>
        ) : columns.length === 0 ? (
          <div className="empty-state">
            <h3 className="empty-state__title">Nenhum fotógrafo cadastrado</h3>
            <p className="empty-state__text">Cadastre fotógrafos no Estúdio para montar a agenda.</p>
          </div>
        ) : (
          <div className="agenda__table">
            <div className="agenda__times">
              <div className="agenda__colhead" style={{ height: agendaColumnHeadHeight }}>
                Horário
              </div>
              {HOURS.map((h) => (
                <div key={h} className="agenda__hour" style={{ height: agendaHourHeight }}>
                  {String(h).padStart(2, "0")}:00
                </div>
              ))}
            </div>
            {columns.map((c) => (
              <div key={c.key} className="agenda__col" data-testid="agenda-coluna">
                <div className="agenda__colhead" style={{ height: agendaColumnHeadHeight }}>
                  <span className="status-dot" style={{ background: c.cor }} />
                  <span className="agenda__colname">{c.nome}</span>
                  {c.tipo && <span className="agenda__coltype">{c.tipo}</span>}
                  <span className="agenda__colcount">{c.items.length} agend.</span>
                </div>
                <div className="agenda__colbody" style={{ height: HOURS.length * agendaHourHeight }}>
                  {HOURS.map((h) => (
                    <div
                      key={h}
                      className="agenda__slot"
                      style={{ top: (h - agendaStartHour) * agendaHourHeight, height: agendaHourHeight }}
                    />
                  ))}
                  {line !== null && <div className="agenda__now" style={{ top: line }} />}
                  {layoutAppointmentLanes(
                    c.items,
                    (a) => minutesOfTime(a.hora_inicio),
                    (a) => minutesOfTime(a.hora_fim || a.hora_inicio),
                  ).map((l) => (
                    <AppointmentTile
                      key={l.item.id}
                      ag={l.item}
                      top={l.top}
                      height={l.height}
                      lane={l.lane}
                      lanes={l.lanes}
                      onOpen={() => void open(l.item)}
                    />
                  ))}
                </div>
              </div>
            ))}
          </div>
        )}
      </div>

      {overlay && (
        <AgendaDetalheModal ag={overlay} onClose={() => setOverlay(null)} onChanged={() => setTick((t) => t + 1)} />
      )}
    </section>
  );
}
