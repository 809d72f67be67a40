// Form pieces shared by the video screens: the class picker, category chips, the age-rating
// picker, the frame (overlay or whole child window) and the pictures of category icons.
import { useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import { startWindowDrag } from "../platform/windowing";
import {
  CalendarIcon,
  CloseIcon,
  FireIcon,
  FolderImageIcon,
  GraduatedIcon,
  ImageIcon,
  LiveTvIcon,
  StarIcon,
  UsersIcon,
  VideoIcon,
  type IconComponentProps,
} from "../platform/ui/icons";
import type { LtvCategoria } from "./api";
import { RATING_OPTIONS, turmaLabel, type Turma, type TurmaOption } from "./catalog";
import "./ltv.css";

type IconComp = ComponentType<IconComponentProps>;

export const CATEGORY_ICONS: ReadonlyArray<{ name: string; label: string; icon: IconComp }> = [
  { name: "video", label: "Vídeo", icon: VideoIcon },
  { name: "movie", label: "Filme", icon: LiveTvIcon },
  { name: "photo", label: "Foto", icon: ImageIcon },
  { name: "school", label: "Formatura", icon: GraduatedIcon },
  { name: "star", label: "Destaque", icon: StarIcon },
  { name: "flame", label: "Em alta", icon: FireIcon },
  { name: "users", label: "Turma", icon: UsersIcon },
  { name: "calendar-event", label: "Evento", icon: CalendarIcon },
];

/** The picture of an icon name; unknown or empty names show a folder with an image. */
export function categoriaIcon(name: string | null | undefined): IconComp {
  const key = (name ?? "").trim();
  return CATEGORY_ICONS.find((c) => c.name === key)?.icon ?? FolderImageIcon;
}

// ---- TurmaCombo -------------------------------------------------------------------------------

export interface TurmaComboProps {
  turmas: Turma[];
  carregando: boolean;
  valorId: number | null;
  valorNome?: string | null;
  onSelecionar: (t: TurmaOption | null) => void;
  disabled?: boolean;
}

function matches(t: Turma, search: string): boolean {
  return [t.nome, t.curso, t.codigo, t.anoFormatura].some(
    (v) => v !== null && v !== undefined && String(v).toLowerCase().includes(search),
  );
}

export function TurmaCombo({ turmas, carregando, valorId, valorNome, onSelecionar, disabled }: TurmaComboProps) {
  const [aberto, setAberto] = useState(false);
  const [busca, setBusca] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const bloqueado = carregando || Boolean(disabled);

  useEffect(() => {
    if (!aberto) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setAberto(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [aberto]);

  const atual = valorId !== null && valorId !== undefined ? turmas.find((t) => t.id === valorId) : undefined;
  let mostrado = "";
  if (atual) mostrado = turmaLabel(atual);
  else if (valorId !== null && valorId !== undefined) mostrado = valorNome || `Turma #${valorId}`;

  const entradas = useMemo(() => {
    const q = busca.trim().toLowerCase();
    return q ? turmas.filter((t) => matches(t, q)) : turmas;
  }, [turmas, busca]);

  const escolher = (t: Turma) => {
    onSelecionar({ id: t.id, nome: turmaLabel(t) });
    setBusca("");
    setAberto(false);
  };

  return (
    <div className="ltv-field" ref={root}>
      <span className="ltv-field__label">Turma</span>
      <div
        className={`ltv-combo${aberto ? " is-open" : ""}${bloqueado ? " is-disabled" : ""}`}
        onClick={() => {
          if (!bloqueado) setAberto(true);
        }}
      >
        <input
          className="input ltv-combo__input"
          placeholder={carregando ? "Carregando…" : "Buscar turma…"}
          disabled={bloqueado}
          value={aberto ? busca : mostrado}
          onFocus={() => setAberto(true)}
          onChange={(e) => {
            setBusca(e.target.value);
            setAberto(true);
          }}
        />
        {!aberto && mostrado && !bloqueado && (
          <button
            type="button"
            className="ltv-combo__clear"
            aria-label="Remover turma"
            onClick={(e) => {
              e.stopPropagation();
              setBusca("");
              onSelecionar(null);
            }}
          >
            <CloseIcon size={14} />
          </button>
        )}
      </div>
      {aberto && (
        <ul className="ltv-combo__menu" role="listbox">
          {entradas.length === 0 ? (
            <li className="ltv-combo__empty">Nenhuma turma encontrada</li>
          ) : (
            entradas.map((t) => (
              <li
                key={t.id}
                role="option"
                aria-selected={t.id === valorId}
                className={`ltv-combo__item${t.id === valorId ? " is-selected" : ""}`}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => escolher(t)}
              >
                {turmaLabel(t)}
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}

// ---- chips and rating -------------------------------------------------------------------------

export function LtvCategoryChips({
  cats,
  selected,
  onToggle,
}: {
  cats: LtvCategoria[];
  selected: number[];
  onToggle: (id: number) => void;
}) {
  if (cats.length === 0) return null;
  return (
    <div className="ltv-field">
      <span className="ltv-field__label">Categorias</span>
      <div className="ltv-chips">
        {cats.map((c) => {
          const on = selected.includes(c.id);
          return (
            <button
              key={c.id}
              type="button"
              className={`ltv-chip${on ? " is-on" : ""}`}
              aria-pressed={on}
              onClick={() => onToggle(c.id)}
            >
              {c.nome}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function LtvRatingPicker({
  valor,
  onSelecionar,
  disabled,
}: {
  valor: string;
  onSelecionar: (v: string) => void;
  disabled?: boolean;
}) {
  const atual = RATING_OPTIONS.find((o) => o.value === valor) ?? RATING_OPTIONS[0];
  return (
    <div className="ltv-field">
      <span className="ltv-field__label">Classificação</span>
      <div className="ltv-rating" role="radiogroup" aria-label="Classificação">
        {RATING_OPTIONS.map((o) => (
          <button
            key={o.value}
            type="button"
            role="radio"
            aria-checked={o.value === valor}
            aria-label={o.label}
            disabled={disabled}
            className={`ltv-rating__opt ltv-rating__opt--${o.value || "l"}${o.value === valor ? " is-on" : ""}`}
            onClick={() => onSelecionar(o.value)}
          >
            {o.value || "L"}
          </button>
        ))}
      </div>
      <span className="ltv-field__hint">{atual.label}</span>
    </div>
  );
}

// ---- frame ------------------------------------------------------------------------------------

export interface LtvFrameProps {
  title?: string;
  subtitle?: string;
  children?: ReactNode;
  onClose?: () => void;
  wide?: boolean;
  display?: "overlay" | "window";
  chrome?: boolean;
  footer?: ReactNode;
  padding?: boolean;
}

export function LtvFrame({
  title,
  subtitle,
  children,
  onClose,
  wide,
  display = "overlay",
  chrome = true,
  footer,
  padding = true,
}: LtvFrameProps) {
  const janela = display === "window";
  const head = chrome && (
    <div className="ltv-frame__head" onMouseDown={janela ? startWindowDrag : undefined}>
      <div className="ltv-frame__titles">
        {title && <h2 className="ltv-frame__title">{title}</h2>}
        {subtitle && <p className="ltv-frame__subtitle">{subtitle}</p>}
      </div>
      {onClose && (
        <button type="button" className="ltv-frame__close" aria-label="Fechar" onClick={onClose}>
          <CloseIcon size={16} />
        </button>
      )}
    </div>
  );
  const body = (
    <>
      {head}
      <div className={`ltv-frame__body${padding ? "" : " ltv-frame__body--flush"}`}>{children}</div>
      {footer && <div className="ltv-frame__foot">{footer}</div>}
    </>
  );
  if (janela) return <div className="ltv-frame ltv-frame--window">{body}</div>;
  return (
    <div className="ltv-frame__backdrop" onMouseDown={() => onClose?.()}>
      <div
        className={`ltv-frame ltv-frame--overlay${wide ? " ltv-frame--wide" : ""}`}
        role="dialog"
        onMouseDown={(e) => e.stopPropagation()}
      >
        {body}
      </div>
    </div>
  );
}

/** A labelled switch with a hint under the label (the video forms' yes/no settings). */
export function SwitchRow({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string;
  hint: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label className="ltv-switch-row">
      <span className="ltv-switch-row__text">
        <strong>{label}</strong>
        <span>{hint}</span>
      </span>
      <span className="switch">
        <input type="checkbox" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
        <span className="switch__track" />
      </span>
    </label>
  );
}
