// The drop area the gallery, selection and delivery views embed for their target: files and
// folders dropped from the system, the native pickers, or (in a plain browser) files dropped on
// the page, all handed to the upload engine.
import { useCallback, useEffect, useRef, useState } from "react";
import { useDropzone } from "react-dropzone";
import { invokeCommand, isDesktopShell } from "../shell/core";
import { FolderImageIcon, UploadCloudIcon } from "../ui/icons";
import { useToast } from "../ui/Toast";
import { assetUrl } from "../files/localFile";
import { registerNativeDropTarget } from "./nativeDrop";
import { isOriginalWithoutProcessing, originalWithoutProcessingEvent, setOriginalWithoutProcessing } from "./options";
import { expandDroppedPaths, hasExtension, pickPhotoFiles, pickPhotoFolders, uploadImageExtensions } from "./pickers";
import type { UploadMeta } from "./queue";
import { useUploads, type UploadTarget } from "./UploadProvider";

export { registerNativeDropTarget } from "./nativeDrop";

/** An entry of a drop: a disk path or a browser file, with its name. */
export interface DropEntry {
  path?: string;
  file?: File;
  name: string;
  meta?: UploadMeta;
}

export interface UploadDropzoneProps {
  target: UploadTarget;
  existingNames?: ReadonlySet<string>;
  onDuplicates?: (duplicates: DropEntry[], total: number) => void;
  onLowRes?: () => void;
  hint?: string;
  extensions?: readonly string[];
  formatsHint?: string;
  allowOriginalSemProcessamento?: boolean;
}

/** Shorter side below which a photo is too small for print. */
export const LOW_RES_SIDE = 1000;
const SCAN_YIELD_EVERY = 25;

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

/** The shorter side of an image at a URL, 0 when it does not load. */
export function imageShortSide(url: string): Promise<number> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(Math.min(img.naturalWidth, img.naturalHeight));
    img.onerror = () => resolve(0);
    img.src = url;
  });
}

/**
 * Looks at the entries one at a time and calls onLowRes once for the first image whose shorter
 * side is above 0 and below 1,000 pixels. Answers a function that cancels the scan.
 */
export function scanLowResolution(
  entries: DropEntry[],
  onLowRes: () => void,
  measure: (url: string) => Promise<number> = imageShortSide,
): () => void {
  let cancelled = false;
  void (async () => {
    let seen = 0;
    for (const e of entries) {
      if (cancelled) return;
      if (!e.file && !e.path) continue;
      let side = 0;
      if (e.file) {
        const url = URL.createObjectURL(e.file);
        try {
          side = await measure(url);
        } finally {
          URL.revokeObjectURL(url);
        }
      } else if (e.path) {
        try {
          if (isDesktopShell()) await invokeCommand("authorize_asset_paths", { paths: [e.path] });
          side = await measure(assetUrl(e.path));
        } catch {
          side = 0;
        }
      }
      if (cancelled) return;
      if (side > 0 && side < LOW_RES_SIDE) {
        onLowRes();
        return;
      }
      if (++seen % SCAN_YIELD_EVERY === 0) await new Promise((r) => setTimeout(r, 0));
    }
  })();
  return () => {
    cancelled = true;
  };
}

export function UploadDropzone({
  target,
  existingNames,
  onDuplicates,
  onLowRes,
  hint,
  extensions = uploadImageExtensions,
  formatsHint,
  allowOriginalSemProcessamento = false,
}: UploadDropzoneProps) {
  const { addFiles } = useUploads();
  const { notify } = useToast();
  const shell = isDesktopShell();
  const [hover, setHover] = useState(false);
  const [reading, setReading] = useState(false);
  const [unprocessed, setUnprocessed] = useState(() => isOriginalWithoutProcessing());
  const cancelScan = useRef<(() => void) | null>(null);

  // the latest props, for the native listener registered once
  const latest = useRef({ target, existingNames, onDuplicates, onLowRes, extensions, unprocessed, addFiles, notify });
  latest.current = { target, existingNames, onDuplicates, onLowRes, extensions, unprocessed, addFiles, notify };

  useEffect(() => () => cancelScan.current?.(), []);

  useEffect(() => {
    const follow = (e: Event) => setUnprocessed((e as CustomEvent<boolean>).detail === true);
    window.addEventListener(originalWithoutProcessingEvent, follow);
    return () => window.removeEventListener(originalWithoutProcessingEvent, follow);
  }, []);

  const add = useCallback((given: DropEntry[]) => {
    const p = latest.current;
    if (given.length === 0) return;
    const entries = p.unprocessed
      ? given.map((e) => ({ ...e, meta: { ...e.meta, originalSemProcessamento: true } }))
      : given;
    if (p.onLowRes) {
      cancelScan.current?.();
      cancelScan.current = scanLowResolution(entries, p.onLowRes);
    }
    const known = p.existingNames;
    if (known && known.size > 0) {
      const fresh: DropEntry[] = [];
      const dup: DropEntry[] = [];
      for (const e of entries) (known.has(e.name.toLowerCase()) ? dup : fresh).push(e);
      if (fresh.length > 0) void p.addFiles(p.target, fresh);
      if (dup.length > 0) {
        if (p.onDuplicates) p.onDuplicates(dup, entries.length);
        else
          p.notify(
            dup.length === 1 ? "1 já existe e foi ignorado" : `${dup.length} já existem e foram ignorados`,
            "info",
          );
      }
      return;
    }
    void p.addFiles(p.target, entries);
  }, []);

  const fromPaths = (paths: string[]): DropEntry[] => paths.map((path) => ({ path, name: lastSegment(path) }));

  useEffect(() => {
    if (!shell) return;
    return registerNativeDropTarget({
      onEnter: () => setHover(true),
      onLeave: () => setHover(false),
      onPaths: (paths) => {
        setReading(true);
        void expandDroppedPaths(paths, latest.current.extensions)
          .then((found) => {
            if (found.length === 0) latest.current.notify("Nenhuma imagem reconhecida no que foi arrastado.", "info");
            else add(fromPaths(found));
          })
          .finally(() => setReading(false));
      },
    });
  }, [shell, add]);

  const accept = { "image/*": extensions.map((e) => `.${e}`) };
  const { getRootProps, getInputProps, isDragActive, open } = useDropzone({
    noClick: true,
    noKeyboard: true,
    disabled: shell,
    accept,
    onDrop: (accepted: File[]) =>
      add(accepted.filter((f) => hasExtension(f.name, extensions)).map((file) => ({ file, name: file.name }))),
  });

  const pickFiles = async () => {
    if (!shell) {
      open();
      return;
    }
    const paths = await pickPhotoFiles(extensions).catch(() => []);
    add(fromPaths(paths));
  };

  const pickFolders = async () => {
    setReading(true);
    try {
      const paths = await pickPhotoFolders(extensions).catch(() => []);
      if (paths.length === 0) notify("Nenhuma imagem encontrada nas pastas escolhidas.", "info");
      else add(fromPaths(paths));
    } finally {
      setReading(false);
    }
  };

  const active = hover || isDragActive;
  const title = reading
    ? "Lendo as pastas…"
    : active
      ? "Solte para adicionar à fila"
      : "Arraste fotos ou pastas para enviar";

  return (
    <div className="upload-dropzone">
      {allowOriginalSemProcessamento && (
        <div className="upload-dropzone__option">
          <div>
            <div className="upload-dropzone__option-title">Envio do arquivo original sem processamento</div>
            <div className="upload-dropzone__option-text">
              O original sobe exatamente como está no disco, sem redimensionar.
            </div>
          </div>
          <label className="switch" title="Enviar o original sem redimensionamento">
            <input
              type="checkbox"
              checked={unprocessed}
              onChange={(e) => {
                setUnprocessed(e.target.checked);
                setOriginalWithoutProcessing(e.target.checked);
              }}
            />
            <span className="switch__track" />
          </label>
        </div>
      )}
      <div
        {...getRootProps({ className: `dropzone${active ? " dropzone--active is-active" : ""}` })}
        data-target={`${target.kind}:${target.id}`}
      >
        <input {...getInputProps()} />
        <UploadCloudIcon size={32} />
        <div className="dropzone__title">{title}</div>
        <div className="dropzone__hint">
          {hint ?? "As fotos são enviadas ao armazenamento automaticamente e acompanhe no topo."}
        </div>
        <div className="dropzone__actions">
          <button
            type="button"
            className="btn btn--primary btn--sm"
            disabled={reading}
            onClick={() => void pickFiles()}
          >
            <UploadCloudIcon size={16} /> Selecionar arquivos
          </button>
          {shell && (
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              disabled={reading}
              onClick={() => void pickFolders()}
            >
              <FolderImageIcon size={16} /> Selecionar pastas
            </button>
          )}
        </div>
        <div className="dropzone__formats">
          {formatsHint ?? "JPG, PNG e demais imagens"}
          {"   pastas são lidas inclusive as subpastas"}
        </div>
      </div>
    </div>
  );
}
