// The gallery forms: "Nova galeria" and "Editar galeria", each as an overlay in the current
// window or as the whole content of its own child window.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { CloseIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import {
  createGallery,
  listAvailableExtras,
  listAvailablePlans,
  listClasses,
  updateGallery,
  type Galeria,
  type GaleriaInput,
  type PlanoOuExtra,
  type Turma,
} from "../api";
import { ComboBox } from "../ComboBox";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import "../studio.css";

export type DisplayForm = "overlay" | "window";

export const newGalleryCategories: ReadonlyArray<{ value: string; title: string; description: string }> = [
  { value: "fotos", title: "Fotos", description: "Upload de imagens" },
  { value: "selecao-pedido", title: "Seleção + Pedido", description: "Formandos escolhem e compram" },
  { value: "video", title: "Vídeo (Vimeo)", description: "Links do Vimeo" },
  { value: "video-local", title: "Vídeo Local", description: "Upload direto de arquivos" },
];

export const galleryTypes: ReadonlyArray<{ value: string; label: string }> = [
  { value: "meeting", label: "Reunião" },
  { value: "photoshoot", label: "Ensaio fotográfico" },
  { value: "party", label: "Festa" },
  { value: "graduation", label: "Formatura" },
  { value: "ceremony", label: "Cerimônia" },
  { value: "personal", label: "Pessoal" },
  { value: "other", label: "Outro" },
];

/** "Medicina UFMG 2024 · Medicina · 2024": name (or "Turma"), course and year, the non-empty ones. */
export function classDisplayText(t: Turma): string {
  return [t.nome || "Turma", t.curso, t.anoFormatura]
    .filter((v) => v !== null && v !== undefined && String(v) !== "")
    .map(String)
    .join(" · ");
}

export interface GalleryFormState {
  categoria: string;
  nome: string;
  descricao: string;
  turmaId: number | null;
  tipo: string;
  facial: boolean;
  publica: boolean;
  restringirPlano: boolean;
  planos: number[];
  restringirExtra: boolean;
  extras: number[];
}

const idList = (v: unknown): number[] => (Array.isArray(v) ? v.map(Number).filter((n) => !Number.isNaN(n)) : []);

export function initialFormState(g?: Galeria): GalleryFormState {
  if (!g) {
    return {
      categoria: "fotos",
      nome: "",
      descricao: "",
      turmaId: null,
      tipo: "photoshoot",
      facial: true,
      publica: true,
      restringirPlano: false,
      planos: [],
      restringirExtra: false,
      extras: [],
    };
  }
  const turma =
    g.codigo_turma_id === null || g.codigo_turma_id === undefined || g.codigo_turma_id === ""
      ? null
      : Number(g.codigo_turma_id);
  return {
    categoria: g.categoria ?? "fotos",
    nome: g.nome ?? "",
    descricao: g.descricao ?? "",
    turmaId: turma === null || Number.isNaN(turma) ? null : turma,
    tipo: g.tipo || "photoshoot",
    facial: isOn(g.reconhecimento_facial_ativo),
    publica: isOn(g.is_publica),
    restringirPlano: isOn(g.restricao_plano_ativa),
    planos: idList(g.planos),
    restringirExtra: isOn(g.restricao_extra_ativa),
    extras: idList(g.extras),
  };
}

/** The body sent to create (with the category) or change (without it) a gallery, in the backend's key order. */
export function galleryBody(s: GalleryFormState, creating: boolean): GaleriaInput {
  const descricao = s.descricao.trim();
  const body: GaleriaInput = {
    nome: s.nome.trim(),
    descricao: descricao || null,
    tipo: s.tipo,
    ...(creating ? { categoria: s.categoria } : {}),
    codigo_turma_id: Number(s.turmaId),
    is_publica: s.publica,
    reconhecimento_facial_ativo: s.facial,
    restricao_plano_ativa: s.restringirPlano,
    planos: s.restringirPlano ? s.planos : [],
    restricao_extra_ativa: s.restringirExtra,
    extras: s.restringirExtra ? s.extras : [],
  };
  return body;
}

function Toggle({
  title,
  hint,
  checked,
  disabled,
  onChange,
}: {
  title: string;
  hint: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label className="toggle-row">
      <span className="toggle-row__text">
        <span className="toggle-row__title">{title}</span>
        <span className="toggle-row__hint">{hint}</span>
      </span>
      <span className="switch">
        <input
          type="checkbox"
          aria-label={title}
          checked={checked}
          disabled={disabled}
          onChange={(e) => onChange(e.target.checked)}
        />
        <span className="switch__track" />
      </span>
    </label>
  );
}

interface ChoiceListProps {
  heading: string;
  items: PlanoOuExtra[];
  loading: boolean;
  loadingText: string;
  emptyText: string;
  chosen: number[];
  onToggle: (id: number) => void;
  hint: ReactNode;
  disabled: boolean;
}

function ChoiceList({
  heading,
  items,
  loading,
  loadingText,
  emptyText,
  chosen,
  onToggle,
  hint,
  disabled,
}: ChoiceListProps) {
  return (
    <div className="gal-form__choices">
      <span className="gal-form__label">{heading}</span>
      {loading ? (
        <span className="gal-form__muted">{loadingText}</span>
      ) : items.length === 0 ? (
        <span className="gal-form__muted">{emptyText}</span>
      ) : (
        <div className="gal-form__checks">
          {items.map((it) => (
            <label key={it.id} className="gal-form__check">
              <input
                type="checkbox"
                checked={chosen.includes(Number(it.id))}
                disabled={disabled}
                onChange={() => onToggle(Number(it.id))}
              />
              {it.nome}
            </label>
          ))}
        </div>
      )}
      <p className="gal-form__hint">{hint}</p>
    </div>
  );
}

interface GalleryFormProps {
  galeria?: Galeria;
  display: DisplayForm;
  onClose: () => void;
  onCreated?: (id: number) => void;
  onSaved?: (g: Galeria) => void;
}

function GalleryForm({ galeria, display, onClose, onCreated, onSaved }: GalleryFormProps) {
  const creating = !galeria;
  const { notify } = useToast();
  const [form, setForm] = useState<GalleryFormState>(() => initialFormState(galeria));
  const [classes, setClasses] = useState<Turma[]>([]);
  const [classesLoading, setClassesLoading] = useState(true);
  // the last plan and extra lists and the class each came for; a list is loading while its
  // class is not the chosen one
  const [planList, setPlanList] = useState<{ turma: number | null; list: PlanoOuExtra[] }>({ turma: null, list: [] });
  const [extraList, setExtraList] = useState<{ turma: number | null; list: PlanoOuExtra[] }>({ turma: null, list: [] });
  const [saving, setSaving] = useState(false);
  const alive = useRef(true);
  // the class whose plans and extras the form waits for; a later answer for another is dropped
  const classRequest = useRef(0);
  // the class set when the form opened; in the edit form only a change away from it prunes ticks
  const openingClass = useRef(form.turmaId);

  const patch = (p: Partial<GalleryFormState>) => setForm((f) => ({ ...f, ...p }));

  useEffect(() => {
    alive.current = true;
    listClasses()
      .then(
        (list) => alive.current && setClasses(list),
        (err: unknown) => alive.current && notify(errorMessage(err, "Erro ao carregar turmas"), "error"),
      )
      .finally(() => alive.current && setClassesLoading(false));
    return () => {
      alive.current = false;
    };
  }, [notify]);

  const turmaId = form.turmaId;
  const plansLoading = turmaId !== null && planList.turma !== turmaId;
  const extrasLoading = turmaId !== null && extraList.turma !== turmaId;
  const plans = turmaId !== null && !plansLoading ? planList.list : [];
  const extras = turmaId !== null && !extrasLoading ? extraList.list : [];

  useEffect(() => {
    const req = ++classRequest.current;
    if (turmaId === null) return;
    const current = () => alive.current && classRequest.current === req;
    const prune = !creating && turmaId !== openingClass.current;
    const load = (
      fetch: (id: number) => Promise<PlanoOuExtra[]>,
      setList: (v: { turma: number; list: PlanoOuExtra[] }) => void,
      key: "planos" | "extras",
      failText: string,
    ) =>
      fetch(turmaId).then(
        (list) => {
          if (!current()) return;
          setList({ turma: turmaId, list });
          if (prune) setForm((f) => ({ ...f, [key]: f[key].filter((id) => list.some((p) => Number(p.id) === id)) }));
        },
        (err: unknown) => {
          if (!current()) return;
          setList({ turma: turmaId, list: [] });
          if (prune) setForm((f) => ({ ...f, [key]: [] }));
          notify(errorMessage(err, failText), "error");
        },
      );
    void load(listAvailablePlans, setPlanList, "planos", "Erro ao carregar planos");
    void load(listAvailableExtras, setExtraList, "extras", "Erro ao carregar extras");
  }, [turmaId, creating, notify]);

  const chooseClass = (value: string) => {
    const id = value === "" ? null : Number(value);
    if (id === form.turmaId) return;
    if (id === null) {
      setForm((f) => ({
        ...f,
        turmaId: null,
        restringirPlano: false,
        restringirExtra: false,
        ...(creating ? { planos: [], extras: [] } : {}),
      }));
    } else {
      setForm((f) => ({ ...f, turmaId: id, ...(creating ? { planos: [], extras: [] } : {}) }));
    }
  };

  const toggleIn = (key: "planos" | "extras", id: number) =>
    setForm((f) => ({ ...f, [key]: f[key].includes(id) ? f[key].filter((x) => x !== id) : [...f[key], id] }));

  const save = async () => {
    if (saving) return;
    if (!form.nome.trim()) return notify("Informe o nome da galeria", "error");
    if (form.turmaId === null) return notify("Selecione uma turma", "error");
    setSaving(true);
    const body = galleryBody(form, creating);
    if (creating) {
      try {
        const g = await createGallery(body);
        notify("Galeria criada", "success");
        onCreated?.(Number(g?.id));
      } catch (err) {
        notify(errorMessage(err, "Erro ao criar galeria"), "error");
      } finally {
        if (alive.current) setSaving(false);
      }
      return;
    }
    try {
      const g = await updateGallery(galeria.id, body);
      notify("Galeria atualizada", "success");
      // stays marked saving: the owner closes the form
      onSaved?.(g);
    } catch (err) {
      notify(errorMessage(err, "Erro ao salvar galeria"), "error");
      if (alive.current) setSaving(false);
    }
  };

  const chosenClass = classes.find((c) => Number(c.id) === form.turmaId);
  const busy = saving;
  const fields = (
    <div className="gal-form__fields">
      {creating && (
        <div className="gal-form__field">
          <span className="gal-form__label">Categoria</span>
          <div className="gal-form__categories" role="radiogroup" aria-label="Categoria">
            {newGalleryCategories.map((c) => (
              <button
                key={c.value}
                type="button"
                role="radio"
                aria-checked={form.categoria === c.value}
                className={`gal-form__category${form.categoria === c.value ? " is-active" : ""}`}
                disabled={busy}
                onClick={() => patch({ categoria: c.value })}
              >
                <span className="gal-form__category-title">{c.title}</span>
                <span className="gal-form__category-desc">{c.description}</span>
              </button>
            ))}
          </div>
        </div>
      )}
      <label className="gal-form__field">
        <span className="gal-form__label">Nome da galeria</span>
        <input
          className="input"
          type="text"
          value={form.nome}
          placeholder={creating ? "Ex.: Sessão de Formatura Turma 2025" : "Ex.: Sessão de Formatura   Turma 2025"}
          disabled={busy}
          onChange={(e) => patch({ nome: e.target.value })}
        />
      </label>
      <label className="gal-form__field">
        <span className="gal-form__label">Descrição (opcional)</span>
        <textarea
          className="input"
          rows={2}
          value={form.descricao}
          placeholder="Detalhes opcionais sobre o conteúdo da galeria"
          disabled={busy}
          onChange={(e) => patch({ descricao: e.target.value })}
        />
      </label>
      <div className="gal-form__row">
        <div className="gal-form__field">
          <span className="gal-form__label">Turma</span>
          <ComboBox
            ariaLabel="Turma"
            options={classes.map((t) => ({
              value: String(t.id),
              label: classDisplayText(t),
              haystack: [t.nome, t.curso, t.codigo, t.anoFormatura],
            }))}
            value={form.turmaId === null ? "" : String(form.turmaId)}
            onChange={chooseClass}
            placeholder={classesLoading ? "Carregando…" : chosenClass ? classDisplayText(chosenClass) : "Buscar turma…"}
            disabled={classesLoading || busy}
            emptyText="Nenhuma turma encontrada"
          />
        </div>
        <label className="gal-form__field">
          <span className="gal-form__label">Tipo</span>
          <select className="input" value={form.tipo} disabled={busy} onChange={(e) => patch({ tipo: e.target.value })}>
            {galleryTypes.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <Toggle
        title="Reconhecimento facial"
        hint="Leitura da facial de todas as fotos."
        checked={form.facial}
        disabled={busy}
        onChange={(v) => patch({ facial: v })}
      />
      <Toggle
        title="Galeria pública"
        hint="Disponível para qualquer formando da turma."
        checked={form.publica}
        disabled={busy}
        onChange={(v) => patch({ publica: v })}
      />
      {form.turmaId !== null && (
        <>
          <Toggle
            title="Restringir por plano"
            hint="Apenas formandos com um plano selecionado verão esta galeria."
            checked={form.restringirPlano}
            disabled={busy}
            onChange={(v) => patch({ restringirPlano: v })}
          />
          {form.restringirPlano && (
            <ChoiceList
              heading="Planos com acesso"
              items={plans}
              loading={plansLoading}
              loadingText="Carregando planos…"
              emptyText="Nenhum plano cadastrado para esta turma."
              chosen={form.planos}
              onToggle={(id) => toggleIn("planos", id)}
              disabled={busy}
              hint={
                <>
                  Somente formandos com um destes planos <b>ativos</b> verão a galeria. Sem nenhum plano marcado, ela
                  ficará <b>oculta para todos</b>.
                </>
              }
            />
          )}
          <Toggle
            title="Restringir por extra"
            hint="Apenas formandos que contrataram um dos extras selecionados verão esta galeria."
            checked={form.restringirExtra}
            disabled={busy}
            onChange={(v) => patch({ restringirExtra: v })}
          />
          {form.restringirExtra && (
            <ChoiceList
              heading="Extras com acesso"
              items={extras}
              loading={extrasLoading}
              loadingText="Carregando extras…"
              emptyText="Nenhum extra cadastrado para esta turma."
              chosen={form.extras}
              onToggle={(id) => toggleIn("extras", id)}
              disabled={busy}
              hint={
                <>
                  Somente formandos que contrataram um destes extras <b>ativos</b> verão a galeria. Sem nenhum extra
                  marcado, ela ficará <b>oculta para todos</b>.
                </>
              }
            />
          )}
        </>
      )}
    </div>
  );

  const foot = (
    <div className="modal__foot gal-form__foot">
      <button type="button" className="btn btn--ghost" disabled={busy} onClick={onClose}>
        Cancelar
      </button>
      <button type="button" className="btn btn--primary" disabled={busy || classesLoading} onClick={() => void save()}>
        {busy ? <span className="spinner spinner--xs" /> : creating ? "Criar galeria" : "Salvar alterações"}
      </button>
    </div>
  );

  if (display === "window") {
    return (
      <div className="gal-form gal-form--window">
        <div className="gal-form__scroll">{fields}</div>
        {foot}
      </div>
    );
  }
  return (
    <div className="modal-overlay" onClick={() => !busy && onClose()}>
      <div
        className="modal gal-form gal-form--overlay"
        role="dialog"
        aria-modal="true"
        aria-label={creating ? "Nova galeria" : "Editar galeria"}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">{creating ? "Nova galeria" : "Editar galeria"}</h3>
          <button
            type="button"
            className="icon-btn icon-btn--xs"
            aria-label="Fechar"
            title="Fechar"
            disabled={busy}
            onClick={onClose}
          >
            <CloseIcon size={16} />
          </button>
        </div>
        <div className="modal__body gal-form__scroll">{fields}</div>
        {foot}
      </div>
    </div>
  );
}

export function NovaGaleriaModal({
  onClose,
  onCreated,
  display = "overlay",
}: {
  onClose: () => void;
  onCreated: (id: number) => void;
  display?: DisplayForm;
}) {
  return <GalleryForm display={display} onClose={onClose} onCreated={onCreated} />;
}

export function EditarGaleriaModal({
  galeria,
  onClose,
  onSaved,
  display = "overlay",
}: {
  galeria: Galeria;
  onClose: () => void;
  onSaved: (g: Galeria) => void;
  display?: DisplayForm;
}) {
  return <GalleryForm galeria={galeria} display={display} onClose={onClose} onSaved={onSaved} />;
}
