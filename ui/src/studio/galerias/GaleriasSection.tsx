// The "galerias" section of the main window: the gallery list at the left, the home grid or the
// chosen gallery at the right, and the new-gallery form (its own window, else an overlay).
import { useCallback, useEffect, useRef, useState } from "react";
import { PendingView, useUploads } from "../../platform/appshell/pending";
import { openEditGalleryWindow, openNewGalleryWindow } from "../../platform/childwindows/openers";
import { onGalleryCreated, onGalleryUpdated } from "../../platform/events";
import { EditIcon } from "../../platform/ui/icons";
import { listGalleries, type Galeria } from "../api";
import { EditarGaleriaModal, NovaGaleriaModal } from "./GaleriaForm";
import { GaleriasHome } from "./GaleriasHome";
import { GaleriasSidebar } from "./GaleriasSidebar";
import "../studio.css";

/**
 * The chosen gallery until its full view is part of the page: its name, its edit form, and a
 * reload of the list when the gallery is changed in another window.
 */
function GalleryViewPending({ gallery, onChanged }: { gallery: Galeria | undefined; onChanged: () => void }) {
  const [editing, setEditing] = useState(false);
  const id = gallery?.id;
  useEffect(() => {
    if (id === undefined) return;
    let off: (() => void) | null = null;
    let live = true;
    void onGalleryUpdated((p) => {
      if (p.id === id) onChanged();
    }).then((u) => (live ? (off = u) : u()));
    return () => {
      live = false;
      off?.();
    };
  }, [id, onChanged]);
  if (!gallery) return <PendingView />;
  const edit = async () => {
    if (!(await openEditGalleryWindow({ id: gallery.id, nome: gallery.nome }))) setEditing(true);
  };
  return (
    <div className="gal-view-pending">
      <div className="gal-view-pending__head">
        <h2 className="gal-view-pending__title" data-testid="galeria-escolhida">
          {gallery.nome}
        </h2>
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => void edit()}>
          <EditIcon size={16} /> Editar
        </button>
      </div>
      <PendingView />
      {editing && (
        <EditarGaleriaModal
          galeria={gallery}
          onClose={() => setEditing(false)}
          onSaved={() => {
            setEditing(false);
            onChanged();
          }}
        />
      )}
    </div>
  );
}

export function GaleriasSection() {
  const [galleries, setGalleries] = useState<Galeria[]>([]);
  const [loading, setLoading] = useState(true);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const { lastUploaded } = useUploads();
  const live = useRef(true);

  const reload = useCallback(() => {
    listGalleries()
      .then(
        (list) => {
          if (live.current) setGalleries(list);
        },
        () => {
          // a failed load keeps what is shown
        },
      )
      .finally(() => {
        if (live.current) setLoading(false);
      });
  }, []);

  useEffect(() => {
    live.current = true;
    reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  const uploadedTs = lastUploaded?.kind === "gallery" ? lastUploaded.ts : null;
  useEffect(() => {
    if (uploadedTs !== null) reload();
  }, [uploadedTs, reload]);

  useEffect(() => {
    let off: (() => void) | null = null;
    let active = true;
    void onGalleryCreated((p) => {
      setSelectedId(p.id);
      reload();
    }).then((u) => (active ? (off = u) : u()));
    return () => {
      active = false;
      off?.();
    };
  }, [reload]);

  const openNew = async () => {
    if (!(await openNewGalleryWindow())) setCreating(true);
  };

  return (
    <div className="workspace gal-section">
      <GaleriasSidebar
        galleries={galleries}
        loading={loading}
        selectedId={selectedId}
        onSelect={setSelectedId}
        onNew={() => void openNew()}
        onHome={() => setSelectedId(null)}
      />
      <main className="content gal-section__main">
        {selectedId === null ? (
          <GaleriasHome galleries={galleries} loading={loading} onOpen={setSelectedId} onNew={() => void openNew()} />
        ) : (
          <GalleryViewPending key={selectedId} gallery={galleries.find((g) => g.id === selectedId)} onChanged={reload} />
        )}
      </main>
      {creating && (
        <NovaGaleriaModal
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            setSelectedId(id);
            reload();
          }}
        />
      )}
    </div>
  );
}
