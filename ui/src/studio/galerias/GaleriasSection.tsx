// The "galerias" section of the main window: the gallery list at the left, the home grid or the
// chosen gallery at the right, and the new-gallery form (its own window, else an overlay).
import { useEffect, useRef, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { openNewGalleryWindow } from "../../platform/childwindows/openers";
import { onGalleryCreated } from "../../platform/events";
import { useResource } from "../../platform/ui/useResource";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { listGalleries } from "../api";
import { NovaGaleriaModal } from "./GaleriaForm";
import { GaleriasHome } from "./GaleriasHome";
import { GaleriasSidebar } from "./GaleriasSidebar";
import { GalleryView } from "./GalleryView";
import "../studio.css";

export function GaleriasSection() {
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const { lastUploaded } = useUploads();
  // a failed load keeps what is shown; the list shows as loading only until its first load ends
  const list = useResource(() => listGalleries(), [], { initial: [] });
  const galleries = list.data;
  const settled = useRef(false);
  if (!list.loading) settled.current = true;
  const loading = !settled.current;
  const reload = list.reload;

  const uploadedTs = lastUploaded?.kind === "gallery" ? lastUploaded.ts : null;
  useEffect(() => {
    if (uploadedTs !== null) reload();
  }, [uploadedTs, reload]);

  useWindowEvent(onGalleryCreated, (p) => {
    setSelectedId(p.id);
    reload();
  });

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
          <GalleryView
            key={selectedId}
            galeriaId={selectedId}
            onChanged={reload}
            onDeleted={() => {
              setSelectedId(null);
              reload();
            }}
          />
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
