// The fields of the gallery form: category (when creating), name, description, class, type, the
// facial and public switches, and the plan and extra restrictions of the chosen class.
import type { ReactNode } from "react";
import type { PlanoOuExtra } from "../api";
import { ComboBox } from "../ComboBox";
import { classDisplayText, galleryTypes, newGalleryCategories } from "./galleryForm";
import type { GalleryFormModel } from "./useGalleryForm";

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

export function GalleryFormFields({ model }: { model: GalleryFormModel }) {
  const { creating, form, patch, classes, classesLoading, plans, extras, chooseClass, toggleIn, saving: busy } = model;
  const chosenClass = classes.find((c) => Number(c.id) === form.turmaId);
  return (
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
              items={plans.list}
              loading={plans.loading}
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
              items={extras.list}
              loading={extras.loading}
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
}
