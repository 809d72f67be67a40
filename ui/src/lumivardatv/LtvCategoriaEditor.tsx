// The editor of one catalog category (or a new one): name, description, class, visibility,
// icon, band colours and card format, with a live preview of the band.
import { useState } from "react";
import { useToast } from "../platform/ui/Toast";
import { createLtvCategoria, isTruthyFlag, updateLtvCategoria, type LtvCategoria } from "./api";
import { CATEGORY_LAYOUTS, categoriaGradient, GRADIENT_PRESETS, useTurmas, type TurmaOption } from "./catalog";
import { CATEGORY_ICONS, categoriaIcon, LtvFrame, TurmaCombo } from "./FormPieces";
import { slugify } from "./videoForm";
import "./ltv.css";

export interface LtvCategoriaEditorProps {
  categoria?: LtvCategoria | null;
  proximaOrdem: number;
  display?: "overlay" | "window";
  onClose: () => void;
  onSaved: () => void;
}

export function LtvCategoriaEditor({
  categoria,
  proximaOrdem,
  display = "overlay",
  onClose,
  onSaved,
}: LtvCategoriaEditorProps) {
  const { notify } = useToast();
  const { turmas, carregando } = useTurmas();
  const [nome, setNome] = useState(categoria?.nome ?? "");
  const [descricao, setDescricao] = useState(categoria?.descricao ?? "");
  const [icone, setIcone] = useState(categoria?.icon_name ?? "");
  const [layout, setLayout] = useState<string>(categoria?.layout || "landscape");
  const [ativo, setAtivo] = useState(categoria ? isTruthyFlag(categoria.ativo) : true);
  const [turma, setTurma] = useState<TurmaOption | null>(
    categoria?.codigo_turma_id
      ? { id: categoria.codigo_turma_id, nome: categoria.turma_nome || `Turma #${categoria.codigo_turma_id}` }
      : null,
  );
  const [cores, setCores] = useState<[string, string]>(() => categoriaGradient(categoria ?? {}));
  const [saving, setSaving] = useState(false);

  const slug = categoria?.slug || slugify(nome);
  const podeSalvar = nome.trim() !== "" && slug !== "" && !saving;
  const Icone = categoriaIcon(icone);
  const iconeForaDaTabela = icone.trim() !== "" && !CATEGORY_ICONS.some((c) => c.name === icone.trim());

  const salvar = async () => {
    if (!podeSalvar) return;
    setSaving(true);
    const body: Partial<LtvCategoria> = {
      nome: nome.trim(),
      slug,
      descricao: descricao.trim() || null,
      icon: icone.trim() || null,
      layout,
      ativo,
      gradient: [cores[0], cores[1]],
      codigo_turma_id: turma ? turma.id : null,
    };
    try {
      if (categoria) {
        await updateLtvCategoria(categoria.id, body);
        notify("Categoria atualizada", "success");
      } else {
        await createLtvCategoria({ ...body, ordem: proximaOrdem });
        notify("Categoria criada", "success");
      }
      onSaved();
    } catch (err) {
      notify(err instanceof Error && err.message ? err.message : "Não consegui salvar a categoria", "error");
      setSaving(false);
    }
  };

  const footer = (
    <div className="ltv-upload__footer">
      <span className="ltv-upload__state">{nome.trim() ? "" : "Informe o nome da categoria."}</span>
      <button type="button" className="btn btn--ghost" disabled={saving} onClick={onClose}>
        Cancelar
      </button>
      <button type="button" className="btn btn--primary" disabled={!podeSalvar} onClick={() => void salvar()}>
        {saving ? <span className="spinner spinner--xs" /> : "Salvar"}
      </button>
    </div>
  );

  return (
    <LtvFrame
      title={categoria ? "Editar categoria" : "Nova categoria"}
      subtitle={categoria ? "As alterações valem para todos os vídeos da categoria." : undefined}
      display={display}
      onClose={saving ? undefined : onClose}
      footer={footer}
    >
      <div className="ltv-cat-editor">
        <div className="ltv-cat-band" style={{ background: `linear-gradient(135deg, ${cores[0]}, ${cores[1]})` }}>
          <Icone size={26} />
          <strong>{nome.trim() || "Nome da categoria"}</strong>
        </div>
        <section className="ltv-section">
          <h3>Identificação</h3>
          <label className="ltv-field">
            <span className="ltv-field__label">Nome</span>
            <input
              className="input"
              maxLength={120}
              placeholder="Bastidores da formatura"
              value={nome}
              onChange={(e) => setNome(e.target.value)}
            />
          </label>
          <label className="ltv-field">
            <span className="ltv-field__label">Descrição</span>
            <textarea
              className="input"
              rows={2}
              maxLength={500}
              placeholder="Aparece abaixo do nome no app"
              value={descricao}
              onChange={(e) => setDescricao(e.target.value)}
            />
          </label>
        </section>
        <section className="ltv-section">
          <h3>Publicação</h3>
          <TurmaCombo
            turmas={turmas}
            carregando={carregando}
            valorId={turma?.id ?? null}
            valorNome={turma?.nome}
            onSelecionar={setTurma}
            disabled={saving}
          />
          <span className="ltv-field__hint">
            {turma
              ? `Só a ${turma.nome} enxerga esta categoria no app.`
              : "Sem turma, a categoria aparece para todas as turmas."}
          </span>
          <label className="ltv-switch-row">
            <span className="ltv-switch-row__text">
              <strong>Exibir no app</strong>
              <span>A categoria aparece na tela inicial do LumivardaTv.</span>
            </span>
            <span className="switch">
              <input
                type="checkbox"
                aria-label="Exibir no app"
                checked={ativo}
                onChange={(e) => setAtivo(e.target.checked)}
              />
              <span className="switch__track" />
            </span>
          </label>
        </section>
        <section className="ltv-section">
          <h3>Aparência</h3>
          <span className="ltv-field__label">Ícone</span>
          <div className="ltv-chips">
            {CATEGORY_ICONS.map(({ name, label, icon: I }) => (
              <button
                key={name}
                type="button"
                className={`ltv-chip${icone.trim() === name ? " is-on" : ""}`}
                aria-pressed={icone.trim() === name}
                title={label}
                aria-label={label}
                onClick={() => setIcone(name)}
              >
                <I size={16} />
              </button>
            ))}
          </div>
          {iconeForaDaTabela && (
            <span className="ltv-field__hint">
              Esta categoria usa o ícone “{icone.trim()}”, que não está entre os atalhos. Escolher um acima substitui.
            </span>
          )}
          <span className="ltv-field__label">Cores da faixa</span>
          <div className="ltv-colors">
            <label>
              Cor inicial <input type="color" value={cores[0]} onChange={(e) => setCores([e.target.value, cores[1]])} />
            </label>
            <label>
              Cor final <input type="color" value={cores[1]} onChange={(e) => setCores([cores[0], e.target.value])} />
            </label>
            {GRADIENT_PRESETS.map(([a, b]) => (
              <button
                key={`${a}${b}`}
                type="button"
                className="ltv-swatch"
                aria-label={`Aplicar ${a} e ${b}`}
                style={{ background: `linear-gradient(135deg, ${a}, ${b})` }}
                onClick={() => setCores([a, b])}
              />
            ))}
          </div>
          <span className="ltv-field__label">Formato do card</span>
          <div className="ltv-chips" role="radiogroup" aria-label="Formato do card">
            {CATEGORY_LAYOUTS.map((l) => (
              <button
                key={l.value}
                type="button"
                role="radio"
                aria-checked={layout === l.value}
                className={`ltv-chip${layout === l.value ? " is-on" : ""}`}
                onClick={() => setLayout(l.value)}
              >
                {l.label}
              </button>
            ))}
          </div>
        </section>
      </div>
    </LtvFrame>
  );
}
