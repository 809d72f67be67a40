// The workspace of one gallery: header with statistics and storage, the facial cards, the upload
// area behind the name check, and the paged photo grid with cover, preview and delete.
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import { FacialCard } from "../facial/FacialCard";
import { SeparacaoCard } from "../facial/SeparacaoCard";
import { isOn } from "../format";
import { DuplicadasModal } from "./DuplicadasModal";
import { EditarGaleriaModal } from "./GaleriaForm";
import { GalleryHeader } from "./GalleryHeader";
import { GalleryPhotos } from "./GalleryPhotos";
import { GalleryUploadArea } from "./GalleryUploadArea";
import { SameNameDialog } from "./SameNameDialog";
import { useGalleryView, type GalleryViewProps, type GalleryViewState } from "./useGalleryView";
import "./gallery.css";

export { GALLERY_PAGE_SIZE, INDEX_FAILED_TEXT } from "./useGalleryData";
export type { GalleryViewProps };

/** Each gallery starts from a clean workspace: nothing of the last one shown lingers. */
export function GalleryView(props: GalleryViewProps) {
  return <GalleryWorkspace key={props.galeriaId} {...props} />;
}

function GalleryWorkspace(props: GalleryViewProps) {
  const v = useGalleryView(props);
  const { galeria, galeriaId } = v;
  return (
    <div className="gview">
      <GalleryHeader
        galeria={galeria}
        video={v.video}
        storageLabel={v.storageLabel}
        total={v.total}
        exporting={v.exporting}
        onEdit={() => void v.edit()}
        onDuplicates={() => v.setDialog("duplicates")}
        onExport={() => void v.exportCsv()}
        onDeleteAll={() => v.setDialog("delete-all")}
        onDeleteGallery={() => v.setDialog("delete-gallery")}
      />

      {galeria && isOn(galeria.reconhecimento_facial_ativo) && (
        <div className="gview__facial">
          <FacialCard galeriaId={galeriaId} embedded />
          <SeparacaoCard galeriaId={galeriaId} embedded />
        </div>
      )}

      <GalleryUploadArea
        index={v.index}
        video={v.video}
        target={v.target}
        existingNames={v.names.existingNames}
        onRetryIndex={v.reloadIndex}
        onDuplicates={(items, dropped) => v.setHeld({ items, dropped })}
      />

      <GalleryPhotos
        headingRef={v.headingRef}
        total={v.total}
        loading={v.loading}
        photos={v.photos}
        pagination={v.pagination}
        page={v.page}
        selected={v.selected}
        confirmBulk={v.confirmBulk}
        bulkBusy={v.bulkBusy}
        busyPhoto={v.busyPhoto}
        askDelete={v.askDelete}
        onSelect={v.setSelected}
        onConfirmBulk={v.setConfirmBulk}
        onDeleteSelected={() => void v.deleteSelected()}
        onToggle={v.toggle}
        onAskDelete={v.setAskDelete}
        onDelete={(p) => void v.deleteOne(p)}
        onCover={(p) => void v.setCover(p)}
        onPage={v.goTo}
      />

      {v.held && (
        <SameNameDialog
          names={v.held.items.map((it) => it.name)}
          dropped={v.held.dropped}
          onIgnore={() => v.setHeld(null)}
          onReplace={v.replaceHeld}
        />
      )}
      <GalleryDialogs v={v} onChanged={props.onChanged} />
    </div>
  );
}

function GalleryDialogs({ v, onChanged }: { v: GalleryViewState; onChanged: () => void }) {
  const close = () => v.setDialog(null);
  switch (v.dialog) {
    case "delete-all":
      return (
        <ConfirmModal
          title="Excluir TODAS as fotos?"
          danger
          requireText="EXCLUIR"
          confirmLabel="Sim, excluir todas"
          message={
            <>
              <p>{`Esta ação vai remover ${v.total} foto(s) desta galeria:`}</p>
              <ul>
                <li>Os arquivos serão removidos do armazenamento (S3/local/nuvem).</li>
                <li>Os dados de reconhecimento facial serão apagados.</li>
                <li>A foto de capa será removida.</li>
              </ul>
              <p>Esta ação não pode ser desfeita.</p>
            </>
          }
          onClose={close}
          onConfirm={v.deleteAll}
        />
      );
    case "delete-gallery":
      return (
        <ConfirmModal
          title="Excluir galeria?"
          danger
          confirmLabel="Sim, excluir"
          message={
            <>
              Deseja realmente excluir a galeria <b>{v.nome}</b>? Todas as fotos serão excluídas permanentemente. Esta
              ação não pode ser desfeita.
            </>
          }
          onClose={close}
          onConfirm={v.removeGallery}
        />
      );
    case "edit":
      return v.galeria ? (
        <EditarGaleriaModal
          galeria={v.galeria}
          onClose={close}
          onSaved={(g) => {
            if (g) v.setGaleria(g);
            close();
            onChanged();
          }}
        />
      ) : null;
    case "duplicates":
      return (
        <DuplicadasModal
          galeriaId={v.galeriaId}
          galeriaNome={v.nome}
          fallbackProvider={v.fallbackProvider}
          onClose={close}
          onChanged={v.afterDuplicates}
        />
      );
    default:
      return null;
  }
}
