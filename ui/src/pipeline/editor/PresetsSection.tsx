// The looks and the company presets of the photo editor: built-in looks in their groups, the
// user's saved and imported presets and the company ones, with saving, removing and importing.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type MutableRefObject,
  type ReactNode,
  type SetStateAction,
} from "react";
import { normalizeAdjustments, type Adjustments } from "../pixels";
import { useToast } from "../../platform/ui/Toast";
import { userMessage } from "../../platform/errors/userMessage";
import { CloseIcon } from "../../platform/ui/icons";
import { applyLook, lookGroups, premiumLooks, recommendedLooks, type Look, type LookGroup } from "./looks";
import {
  createFotoPreset,
  deleteFotoPreset,
  importLightroomPresets,
  listFotoPresets,
  pickLightroomPresets,
  toAutoEditPreset,
  type AutoEditPreset,
} from "./presets";
import { presetSectionKey } from "./editorModel";
import { Section } from "./EditorSection";

function countLooks(groups: readonly LookGroup[]): number {
  return groups.reduce((n, g) => n + (g.presets?.length ?? 0) + countLooks(g.groups ?? []), 0);
}

export function PresetsSection({
  adjRef,
  setAdj,
  locked,
  collapsed,
  onToggle: toggle,
}: {
  adjRef: MutableRefObject<Adjustments>;
  setAdj: Dispatch<SetStateAction<Adjustments>>;
  locked: boolean;
  collapsed: Set<string>;
  onToggle: (id: string) => void;
}) {
  const { notify } = useToast();
  const [presets, setPresets] = useState<AutoEditPreset[]>([]);
  const [newPreset, setNewPreset] = useState({ open: false, name: "", shared: false });
  const [presetBusy, setPresetBusy] = useState(false);
  const presetBusyRef = useRef(false);

  // -- presets ---------------------------------------------------------------------------------
  const reloadPresets = useCallback(async () => {
    try {
      const list = await listFotoPresets();
      setPresets(list.map(toAutoEditPreset));
    } catch {
      // the list stays as it was
    }
  }, []);
  useEffect(() => {
    void reloadPresets();
  }, [reloadPresets]);

  const runPresetOp = async (op: () => Promise<void>) => {
    if (presetBusyRef.current) return;
    presetBusyRef.current = true;
    setPresetBusy(true);
    try {
      await op();
    } finally {
      presetBusyRef.current = false;
      setPresetBusy(false);
    }
  };

  const savePreset = () => {
    const name = newPreset.name.trim();
    if (!name || presetBusyRef.current) return;
    const shared = newPreset.shared;
    void runPresetOp(async () => {
      try {
        await createFotoPreset({ nome: name, escopo: shared ? "tenant" : "usuario", ajustes: adjRef.current });
        await reloadPresets();
        setNewPreset({ open: false, name: "", shared: false });
        notify(`Predefinição "${name}" salva ${shared ? "para toda a empresa" : "no seu perfil"}.`, "success");
      } catch (err) {
        notify(userMessage(err, "Não foi possível salvar a predefinição."), "error");
      }
    });
  };

  const removePreset = (p: AutoEditPreset) => {
    if (p.builtin || typeof p.id !== "number") return;
    void runPresetOp(async () => {
      try {
        await deleteFotoPreset(p.id);
        await reloadPresets();
        notify("Predefinição removida.", "success");
      } catch (err) {
        notify(userMessage(err, "Não foi possível remover a predefinição."), "error");
      }
    });
  };

  const importPresets = () => {
    void runPresetOp(async () => {
      try {
        const parsed = await pickLightroomPresets();
        if (parsed.length === 0) return;
        const answer = await importLightroomPresets(
          parsed.map((p) => ({ nome: p.name, ajustes: p.adj })),
          "usuario",
        );
        await reloadPresets();
        const n = answer.importados;
        const s = n === 1 ? "" : "s";
        notify(`${n} preset${s} do Lightroom importado${s}.`, "success");
      } catch (err) {
        notify(userMessage(err, "Não foi possível importar os presets."), "error");
      }
    });
  };

  const lookButton = (l: Look, key: string) => (
    <button
      type="button"
      key={key}
      className="fe-look"
      disabled={locked}
      title={l.partial ? "Aplicar (mescla sobre o ajuste atual)" : "Aplicar predefinição"}
      onClick={() => setAdj((a) => normalizeAdjustments(applyLook(a, l)))}
    >
      {l.name}
    </button>
  );

  const presetRow = (p: AutoEditPreset) => (
    <div className="fe-preset" key={`p${p.id}`}>
      <button
        type="button"
        className="fe-look"
        disabled={locked}
        title="Aplicar predefinição"
        onClick={() => setAdj(normalizeAdjustments(p.adj))}
      >
        <span className={`fe-badge fe-badge--${p.escopo === "tenant" ? "empresa" : "pessoal"}`} aria-hidden>
          {p.escopo === "tenant" ? "🏢" : "👤"}
        </span>
        {p.name}
      </button>
      {p.canEdit && !p.builtin && (
        <button
          type="button"
          className="fe-preset__delete"
          title="Excluir predefinição"
          aria-label={`Excluir predefinição ${p.name}`}
          disabled={presetBusy}
          onClick={() => removePreset(p)}
        >
          <CloseIcon size={12} />
        </button>
      )}
    </div>
  );

  const lookTree = (groups: readonly LookGroup[], prefix: string): ReactNode =>
    groups.map((g) => {
      const path = `${prefix}/${g.title}`;
      return (
        <Section
          key={path}
          id={presetSectionKey(path)}
          title={g.title}
          count={countLooks([g])}
          collapsed={collapsed}
          onToggle={toggle}
          className="fe-section--nested"
        >
          <div className="fe-looks">{g.presets?.map((l, i) => lookButton(l, `${path}#${i}`))}</div>
          {g.groups && lookTree(g.groups, path)}
        </Section>
      );
    });

  const personal = presets.filter((p) => p.escopo !== "tenant");
  const saved = personal.filter((p) => p.origem !== "lightroom");
  const imported = personal.filter((p) => p.origem === "lightroom");
  const general = presets.filter((p) => p.escopo === "tenant");
  const lookCount = countLooks(lookGroups);

  return (
    <section className="fe-section fe-section--presets">
      <div className="fe-presets__head">
        <span className="fe-section__title">Predefinições</span>
        <button
          type="button"
          className="btn btn--sm btn--ghost"
          title="Salvar ajustes atuais como predefinição"
          disabled={presetBusy || locked}
          onClick={() => setNewPreset((f) => ({ ...f, open: true }))}
        >
          Salvar
        </button>
        <button
          type="button"
          className="btn btn--sm btn--ghost"
          title="Importar preset do Lightroom (.xmp / .lrtemplate)"
          disabled={presetBusy}
          onClick={importPresets}
        >
          Importar
        </button>
      </div>
      {newPreset.open && (
        <div className="fe-newpreset">
          <input
            className="input"
            autoFocus
            placeholder="Nome da predefinição"
            maxLength={80}
            value={newPreset.name}
            onChange={(e) => setNewPreset((f) => ({ ...f, name: e.target.value }))}
            onKeyDown={(e) => {
              if (e.key === "Enter") savePreset();
              if (e.key === "Escape") {
                e.stopPropagation();
                setNewPreset((f) => ({ ...f, open: false }));
              }
            }}
          />
          <label className="fe-check">
            <input
              type="checkbox"
              checked={newPreset.shared}
              onChange={(e) => setNewPreset((f) => ({ ...f, shared: e.target.checked }))}
            />
            Disponibilizar para toda a empresa
          </label>
          <div className="fe-newpreset__actions">
            <button
              type="button"
              className="btn btn--sm btn--ghost"
              onClick={() => setNewPreset({ open: false, name: "", shared: false })}
            >
              Cancelar
            </button>
            <button
              type="button"
              className="btn btn--sm btn--primary"
              disabled={!newPreset.name.trim() || presetBusy}
              onClick={savePreset}
            >
              Salvar
            </button>
          </div>
        </div>
      )}
      <Section
        id={presetSectionKey("Recomendado")}
        title="Recomendado"
        count={recommendedLooks.length}
        collapsed={collapsed}
        onToggle={toggle}
      >
        <div className="fe-looks">{recommendedLooks.map((l, i) => lookButton(l, `r${i}`))}</div>
      </Section>
      <Section
        id={presetSectionKey("Premium")}
        title="Premium"
        count={premiumLooks.length}
        collapsed={collapsed}
        onToggle={toggle}
      >
        <div className="fe-looks">{premiumLooks.map((l, i) => lookButton(l, `p${i}`))}</div>
      </Section>
      <Section
        id={presetSectionKey("Suas")}
        title="Suas"
        count={saved.length + imported.length + lookCount}
        collapsed={collapsed}
        onToggle={toggle}
      >
        {saved.length > 0 && (
          <Section
            id={presetSectionKey("Suas/Salvas")}
            title="Salvas"
            count={saved.length}
            collapsed={collapsed}
            onToggle={toggle}
            className="fe-section--nested"
          >
            {saved.map(presetRow)}
          </Section>
        )}
        {imported.length > 0 && (
          <Section
            id={presetSectionKey("Suas/Importadas")}
            title="Importadas"
            count={imported.length}
            collapsed={collapsed}
            onToggle={toggle}
            className="fe-section--nested"
          >
            {imported.map(presetRow)}
          </Section>
        )}
        {lookTree(lookGroups, "Suas")}
      </Section>
      {general.length > 0 && (
        <Section
          id={presetSectionKey("Geral")}
          title="Geral"
          count={general.length}
          collapsed={collapsed}
          onToggle={toggle}
        >
          {general.map(presetRow)}
        </Section>
      )}
    </section>
  );
}
