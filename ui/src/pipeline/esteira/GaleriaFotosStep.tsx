// Fotos step of the galeria mode: the folders whose photos go into the new gallery.
import { useEffect, useRef, useState } from "react";
import { CloseIcon, FolderImageIcon, PlusIcon } from "../../platform/ui/icons";
import { folderNameOf } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import { errorText } from "./editJob";
import type { StepProps } from "./stepContract";
import { baseName, isRawName } from "./finder";
import { esteiraServices } from "./services";
import type { EsteiraFoto } from "./state";
import { useStepNav } from "../../platform/ui/stepNav";

/** The photos a folder adds: its image paths not yet present, numbered after the highest id. */
export function photosFromPaths(existing: readonly EsteiraFoto[], paths: readonly string[]): EsteiraFoto[] {
  const present = new Set(existing.map((f) => f.fonte.localPath).filter(Boolean));
  let next = existing.reduce((m, f) => Math.max(m, f.selecaoFotoId), 0) + 1;
  const out: EsteiraFoto[] = [];
  for (const p of paths) {
    if (present.has(p)) continue;
    present.add(p);
    out.push({
      selecaoFotoId: next++,
      nomeArquivo: baseName(p),
      urlThumbnail: null,
      urlOriginal: null,
      fonte: { tipo: isRawName(p) ? "raw-local" : "jpeg-local", localPath: p },
      adj: null,
      decisao: "editar",
    });
  }
  return out;
}

/** Whether a photo lies in a folder or below it. */
export function inFolder(path: string | undefined, folder: string): boolean {
  if (!path) return false;
  const dir = folder.replace(/[\\/]+$/, "");
  return path === dir || path.startsWith(`${dir}/`) || path.startsWith(`${dir}\\`);
}

function LocalThumb({ path }: { path: string }) {
  const [src, setSrc] = useState<string | null>(() => (isRawName(path) ? null : esteiraServices().localUrl(path)));
  useEffect(() => {
    if (!isRawName(path)) return;
    let live = true;
    esteiraServices()
      .readRawThumbDataUrl(path, 256)
      .then((url) => live && setSrc(url))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [path]);
  // a file the asset protocol does not serve is shown from a small native thumbnail instead
  const fallback = () =>
    void esteiraServices()
      .readRawThumbDataUrl(path, 256)
      .then(setSrc)
      .catch(() => setSrc(null));
  return src ? (
    <img src={src} alt="" loading="lazy" onError={src.startsWith("data:") ? undefined : fallback} />
  ) : (
    <span className="esteira-card__placeholder" />
  );
}

export function GaleriaFotosStep({ state, update, pipeline, onNext }: StepProps) {
  const { notify } = useToast();
  const [reading, setReading] = useState(false);
  const latest = useRef(state);
  latest.current = state;

  useStepNav(
    {
      primary: {
        label: `Continuar (${state.fotos.length} foto(s))`,
        onClick: onNext,
        disabled: reading || state.fotos.length === 0,
      },
    },
    [reading, state.fotos.length],
  );

  const addFolder = async () => {
    const dir = await esteiraServices().pickFolder("Pasta com as fotos da galeria");
    if (!dir || latest.current.pastas.includes(dir)) return;
    setReading(true);
    try {
      const paths = await esteiraServices().listDirImages(dir);
      const s = latest.current;
      const added = photosFromPaths(s.fotos, paths);
      if (added.length === 0) notify("Nenhuma imagem nova encontrada nessa pasta.", "info");
      update({ pastas: s.pastas.includes(dir) ? s.pastas : [...s.pastas, dir], fotos: [...s.fotos, ...added] });
    } catch (err) {
      notify(errorText(err) || "Não foi possível ler a pasta.", "error");
    } finally {
      setReading(false);
    }
  };

  const removeFolder = (dir: string) => {
    for (const f of state.fotos) if (inFolder(f.fonte.localPath, dir)) pipeline.invalidate(f.selecaoFotoId);
    update((s) => ({
      pastas: s.pastas.filter((d) => d !== dir),
      fotos: s.fotos.filter((f) => !inFolder(f.fonte.localPath, dir)),
    }));
  };

  const removeFoto = (id: number) => {
    pipeline.invalidate(id);
    update((s) => ({ fotos: s.fotos.filter((f) => f.selecaoFotoId !== id) }));
  };

  const raws = state.fotos.filter((f) => f.fonte.tipo === "raw-local").length;
  return (
    <section className="esteira-step">
      <h2>Fotos da galeria</h2>
      <p className="esteira__muted">
        Aponte a(s) pasta(s) com todas as fotos que vão para a galeria. Elas serão editadas em massa na próxima etapa.
        Arquivos <b>RAW</b> são revelados automaticamente.
      </p>
      <div className="esteira-folders">
        {state.pastas.map((d) => (
          <span key={d} className="esteira-chip" title={d}>
            <FolderImageIcon size={14} /> {folderNameOf(d)}
            <button
              type="button"
              className="icon-btn icon-btn--xs"
              title="Remover pasta"
              disabled={reading}
              onClick={() => removeFolder(d)}
            >
              <CloseIcon size={12} />
            </button>
          </span>
        ))}
        <button type="button" className="btn btn--ghost btn--sm" disabled={reading} onClick={() => void addFolder()}>
          <PlusIcon size={14} /> Adicionar pasta
        </button>
        {reading && <span className="spinner" />}
      </div>
      <div className="esteira-counters">
        <span>
          <b>{state.fotos.length}</b> foto(s)
        </span>
        {raws > 0 && (
          <span>
            <b>{raws}</b> em RAW
          </span>
        )}
      </div>
      {state.fotos.length === 0 ? (
        <p className="esteira-empty">Nenhuma foto ainda. Adicione uma pasta para começar.</p>
      ) : (
        <div className="esteira-grid">
          {state.fotos.map((f) => (
            <div key={f.selecaoFotoId} className="esteira-card" data-foto={f.nomeArquivo}>
              <div className="esteira-card__thumb">
                {f.fonte.localPath ? (
                  <LocalThumb path={f.fonte.localPath} />
                ) : (
                  <span className="esteira-card__placeholder" />
                )}
                <span className="esteira-badge">{f.fonte.tipo === "raw-local" ? "RAW" : "JPEG"}</span>
                <button
                  type="button"
                  className="icon-btn icon-btn--xs esteira-card__remove"
                  title="Remover esta foto"
                  onClick={() => removeFoto(f.selecaoFotoId)}
                >
                  <CloseIcon size={12} />
                </button>
              </div>
              <div className="esteira-card__name">{f.nomeArquivo}</div>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
