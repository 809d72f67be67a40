// Dialog to choose a folder on the NAS, starting at the shared folders.
import { useEffect, useState } from "react";
import { CloseIcon, FolderImageIcon } from "../../platform/ui/icons";
import { errorText } from "./editJob";
import { esteiraServices, type NasFolder } from "./services";

/** The folder above a NAS path: the part before its last "/", or the root. */
export function parentNasPath(path: string): string {
  const at = path.lastIndexOf("/");
  return at <= 0 ? "" : path.slice(0, at);
}

export function NasFolderBrowser({ onPick, onClose }: { onPick: (path: string) => void; onClose: () => void }) {
  const [path, setPath] = useState("");
  const [folders, setFolders] = useState<NasFolder[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setLoading(true);
    setError(null);
    esteiraServices()
      .nas.listFolders(path)
      .then((list) => live && setFolders(list))
      .catch((err) => {
        if (!live) return;
        setFolders([]);
        setError(errorText(err) || "Não foi possível listar as pastas do NAS.");
      })
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [path]);

  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal esteira-nas" role="dialog" onClick={(e) => e.stopPropagation()}>
        <div className="modal__head">
          <span className="modal__title">
            <FolderImageIcon size={16} /> Localizar pasta no NAS
          </span>
          <button type="button" className="icon-btn" aria-label="Fechar" onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </div>
        <div className="esteira-nas__bar">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Pasta acima"
            disabled={path === "" || loading}
            onClick={() => setPath(parentNasPath(path))}
          >
            ↑ Subir
          </button>
          <span className="esteira-nas__path">{path || "Raiz (compartilhamentos)"}</span>
        </div>
        <div className="modal__body esteira-nas__list">
          {loading ? (
            <p>
              <span className="spinner" /> Carregando…
            </p>
          ) : error ? (
            <p className="alert alert--error">{error}</p>
          ) : folders.length === 0 ? (
            <p className="esteira__muted">Nenhuma subpasta aqui.</p>
          ) : (
            folders.map((f) => (
              <button
                key={f.path}
                type="button"
                className="esteira-nas__folder"
                title={f.path}
                onClick={() => setPath(f.path)}
              >
                <FolderImageIcon size={16} /> {f.name}
              </button>
            ))
          )}
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            Cancelar
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={path === ""}
            title={path ? `Usar ${path}` : "Entre em uma pasta para selecioná-la"}
            onClick={() => onPick(path)}
          >
            Usar esta pasta
          </button>
        </div>
      </div>
    </div>
  );
}
