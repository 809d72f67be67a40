// Edição step: the base preset of every photo (with a sample of each preset on a photo of this
// job), the automatic corrections, the export quality and the skin retouch.
import { useEffect, useMemo, useRef, useState } from "react";
import { ImageIcon, StarIcon, UserIcon, UsersIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { listFotoPresets, toAutoEditPreset } from "../editor/presets";
import { getEditWorkerPool } from "./editPool";
import type { StepProps } from "./stepContract";
import { loadSourceBlob } from "./finder";
import { builtinPresets, exportQualities, offeredFromCompany, type OfferedPreset } from "./pipeline";
import { loadEsteiraPrefs, saveEsteiraPrefs } from "./prefs";
import { applyBaseChange, effectiveBase, presetFor, skinKeys, skinOf, type SkinValues } from "./review";
import { esteiraServices } from "./services";
import type { EsteiraFoto } from "./state";
import { useStepNav } from "../../platform/ui/stepNav";
import { defaultAdjustments } from "../pixels/adjustments";

const SAMPLE_EDGE = 480;

/** A preset's sample: its picture, or "failed" when it could not be made (no picture, no spinner). */
export type PresetSample = string | "failed";

/** Renders one thumbnail per preset on a neutral base of the sample photo, one job at a time. */
export function usePresetSamples(
  sample: EsteiraFoto | null,
  presets: readonly OfferedPreset[],
): Record<string, PresetSample> {
  const [thumbs, setThumbs] = useState<Record<string, PresetSample>>({});
  const ids = presets.map((p) => p.id).join("|");
  const sampleKey = sample
    ? `${sample.selecaoFotoId}:${sample.urlThumbnail ?? ""}:${sample.fonte.localPath ?? ""}`
    : "";
  const presetsRef = useRef(presets);
  presetsRef.current = presets;
  useEffect(() => {
    if (!sample) return;
    let live = true;
    const made: string[] = [];
    setThumbs({});
    const pool = getEditWorkerPool();
    void (async () => {
      try {
        const src = sample.urlThumbnail
          ? await esteiraServices().downloadImage(sample.urlThumbnail)
          : await loadSourceBlob(sample);
        if (!live) return;
        const base = await pool.run({
          blob: src,
          adj: { ...defaultAdjustments, autoLevels: false, autoColor: false },
          auto: null,
          maxEdge: SAMPLE_EDGE,
          quality: 0.85,
          wantBefore: false,
        });
        for (const p of presetsRef.current) {
          if (!live) return;
          try {
            const out = await pool.run({
              blob: base.after,
              adj: p.adj,
              auto: null,
              maxEdge: SAMPLE_EDGE,
              quality: 0.82,
              wantBefore: false,
            });
            if (!live) return;
            const url = URL.createObjectURL(out.after);
            made.push(url);
            setThumbs((t) => ({ ...t, [p.id]: url }));
          } catch {
            // that preset goes without a picture
            if (live) setThumbs((t) => ({ ...t, [p.id]: "failed" }));
          }
        }
      } catch {
        // no base (the sample could not be loaded or decoded): no pictures
        if (live) setThumbs(Object.fromEntries(presetsRef.current.map((p) => [p.id, "failed"])));
      }
    })();
    return () => {
      live = false;
      for (const u of made) URL.revokeObjectURL(u);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sampleKey, ids]);
  return thumbs;
}

function PresetThumb({ sample, hasSamplePhoto }: { sample: PresetSample | undefined; hasSamplePhoto: boolean }) {
  if (sample && sample !== "failed") return <img src={sample} alt="" />;
  if (hasSamplePhoto && sample === undefined) return <span className="spinner" />;
  return (
    <span className="esteira-preset__nothumb" title="Sem exemplo">
      <ImageIcon size={20} />
    </span>
  );
}

export function EdicaoStep({ state, update, tenantId, pipeline, onBack, onNext }: StepProps) {
  const { notify } = useToast();
  const [company, setCompany] = useState<OfferedPreset[]>([]);
  const [loadingCompany, setLoadingCompany] = useState(true);
  const [presetId, setPresetId] = useState(state.presetId);
  const [autoLevels, setAutoLevels] = useState(state.baseAdj.autoLevels);
  const [autoColor, setAutoColor] = useState(state.baseAdj.autoColor);
  const [skin, setSkin] = useState<SkinValues>(() => skinOf(state.baseAdj));
  const [quality, setQuality] = useState(state.exportQuality);

  useEffect(() => {
    let live = true;
    listFotoPresets()
      .then((list) => live && setCompany(list.map((p) => offeredFromCompany(toAutoEditPreset(p)))))
      .catch(() => {})
      .finally(() => live && setLoadingCompany(false));
    return () => {
      live = false;
    };
  }, []);

  const presets = useMemo(() => [...builtinPresets, ...company], [company]);
  const selected = presetFor(presetId, presets);
  const base = effectiveBase(selected, autoLevels, autoColor, skin);
  const sample = state.fotos.find((f) => f.urlThumbnail) ?? state.fotos[0] ?? null;
  const thumbs = usePresetSamples(sample, presets);
  const count = state.fotos.filter((f) => f.decisao !== "excluir").length;

  const save = () => {
    applyBaseChange(state.fotos, state.baseAdj, base, pipeline);
    update({ presetId: selected.id, baseAdj: base, exportQuality: quality });
    const prefs = loadEsteiraPrefs(tenantId);
    saveEsteiraPrefs(tenantId, {
      ...prefs,
      presetId: selected.id,
      baseAdj: base,
      exportQuality: quality,
      notificar: state.notificar,
      ultimasPastas: prefs.ultimasPastas ?? state.pastas,
    });
    notify("Configuração da esteira salva para as próximas edições.", "success");
    onNext();
  };

  useStepNav({ back: onBack, primary: { label: `Processar ${count} foto(s)`, onClick: save } }, [count]);

  const pickPreset = (p: OfferedPreset) => {
    setPresetId(p.id);
    setSkin(skinOf(p.adj));
  };

  return (
    <section className="esteira-step esteira-edicao">
      <div className="esteira-edicao__main">
        <h2>Edição automática</h2>
        <p className="esteira__muted">
          Escolha o preset base aplicado a todas as fotos. Cada exemplo mostra o preset aplicado sobre uma foto desta
          seleção. Os auto-ajustes analisam cada foto individualmente (exposição e cor) por cima do preset. Exceções
          podem ser ajustadas foto a foto na revisão.
        </p>
        <h3>Preset base</h3>
        {loadingCompany && (
          <p className="esteira__loading">
            <span className="spinner" /> Carregando presets da empresa…
          </p>
        )}
        <div className="esteira-presets">
          {presets.map((p) => (
            <button
              key={p.id}
              type="button"
              className={`esteira-preset${p.id === selected.id ? " is-active" : ""}`}
              data-preset={p.id}
              onClick={() => pickPreset(p)}
            >
              <span className="esteira-preset__thumb">
                <PresetThumb sample={thumbs[p.id]} hasSamplePhoto={sample !== null} />
              </span>
              <span className="esteira-preset__name">
                {p.builtin ? null : p.escopo === "tenant" ? <UsersIcon size={12} /> : <UserIcon size={12} />}
                {p.name}
                {p.origem === "lightroom" && <StarIcon size={12} />}
              </span>
            </button>
          ))}
        </div>
      </div>
      <aside className="esteira-edicao__side">
        <h3>Auto-ajustes por foto</h3>
        <label className="esteira-check">
          <input type="checkbox" checked={autoLevels} onChange={(e) => setAutoLevels(e.target.checked)} />
          <span>
            <b>Níveis automáticos</b>
            <small>Corrige exposição/contraste de cada foto. Não altera a cor.</small>
          </span>
        </label>
        <label className="esteira-check">
          <input type="checkbox" checked={autoColor} onChange={(e) => setAutoColor(e.target.checked)} />
          <span>
            <b>Cor automática</b>
            <small>Balanço de branco automático, pode esquentar/esfriar a foto.</small>
          </span>
        </label>
        <h3>Qualidade do export</h3>
        {exportQualities.map((q) => (
          <label key={q.value} className="esteira-check">
            <input
              type="radio"
              name="esteira-quality"
              checked={quality === q.value}
              onChange={() => setQuality(q.value)}
            />
            <span>{q.label}</span>
          </label>
        ))}
        <h3>Retoque de pele</h3>
        {skinKeys.map(([key, label]) => (
          <label key={key} className="esteira-slider">
            <span>
              {label} <b>{skin[key]}</b>
            </span>
            <input
              type="range"
              min={0}
              max={100}
              step={1}
              value={skin[key]}
              onChange={(e) => setSkin((s) => ({ ...s, [key]: Number(e.target.value) }))}
              onDoubleClick={() => setSkin((s) => ({ ...s, [key]: 0 }))}
            />
          </label>
        ))}
      </aside>
    </section>
  );
}
