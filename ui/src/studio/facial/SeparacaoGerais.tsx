// The separation card's tab of photos without a detected face: linked to a graduate one by one or
// picked several at a time, a page at a time.
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { ShowIcon } from "../../platform/ui/icons";
import { photoImage } from "../galerias/photoList";
import type { Separacao } from "./useSeparacao";

export function SeparacaoGerais({ s }: { s: Separacao }) {
  const { selecting, setSelecting, picked, setPicked, general, setLinking, loadGeneral } = s;
  const selectedPhotos = general.fotos.filter((f) => picked.includes(f.id));
  return (
    <div className="scard__tab">
      <div className="scard__general-head">
        <p className="fcard__note">
          {selecting
            ? "Selecione as fotos e vincule todas ao mesmo formando."
            : "Fotos em que nenhum rosto foi detectado. Clique numa foto para vinculá-la a um formando."}
        </p>
        {selecting ? (
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            onClick={() => {
              setSelecting(false);
              setPicked([]);
            }}
          >
            Cancelar seleção
          </button>
        ) : (
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => setSelecting(true)}>
            Selecionar
          </button>
        )}
      </div>
      {selecting && picked.length > 0 && (
        <div className="scard__selbar">
          <span>{`${picked.length} foto${picked.length !== 1 ? "s" : ""} selecionada${picked.length !== 1 ? "s" : ""}`}</span>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => setPicked([])}>
            Limpar
          </button>
          <button type="button" className="btn btn--primary btn--sm" onClick={() => setLinking(selectedPhotos)}>
            Vincular selecionadas
          </button>
        </div>
      )}
      {!general.loaded && general.loading ? (
        <div className="scard__photos">
          {Array.from({ length: 8 }, (_, i) => (
            <div key={i} className="scard__photo skeleton" />
          ))}
        </div>
      ) : general.fotos.length === 0 ? (
        <p className="fcard__note">Nenhuma foto sem facial detectada.</p>
      ) : (
        <div className="scard__photos">
          {general.fotos.map((f) => {
            const on = picked.includes(f.id);
            return (
              <div
                key={f.id}
                className={`scard__photo${on ? " is-selected" : ""}`}
                title={selecting ? "Selecionar foto" : "Vincular a um formando"}
                data-testid="foto-geral"
                onClick={() => {
                  if (selecting) setPicked((p) => (p.includes(f.id) ? p.filter((x) => x !== f.id) : [...p, f.id]));
                  else setLinking([f]);
                }}
              >
                <ImageWithFallback src={photoImage(f) || null} alt={f.nome_original ?? ""} loading="lazy" />
                <button
                  type="button"
                  className="scard__view"
                  title="Visualizar foto em alta"
                  onClick={(e) => {
                    e.stopPropagation();
                    void openPhotoPreviewForPhoto(f);
                  }}
                >
                  <ShowIcon size={12} /> Visualizar
                </button>
                {selecting ? (
                  <input type="checkbox" className="scard__check" checked={on} readOnly aria-label="Selecionar foto" />
                ) : (
                  <span className="scard__link"> Vincular</span>
                )}
              </div>
            );
          })}
        </div>
      )}
      {general.hasNext && (
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          disabled={general.loading}
          onClick={() => void loadGeneral(general.page + 1)}
        >
          Carregar mais
        </button>
      )}
    </div>
  );
}
