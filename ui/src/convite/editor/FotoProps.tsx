// The properties only a photo of the graduate has: which photo, fit and clip, default framing,
// border, shadow, adjustments and mask.
import type { ConviteFotoElemento } from "../model";
import { CheckField, NumberField, Secao, SliderField } from "./fields";
import {
  Ajustes,
  BordaSombra,
  FitFields,
  PictureSection,
  type ElementoPatch,
  type PictureSource,
} from "./propsSections";

export function FotoProps({
  el,
  onChange,
  pickPicture,
  pastePicture,
}: {
  el: ConviteFotoElemento;
  onChange: (patch: ElementoPatch) => void;
  pickPicture: PictureSource;
  pastePicture: PictureSource;
}) {
  return (
    <>
      <Secao titulo="Foto">
        <NumberField
          label="Qual foto do formando"
          min={1}
          max={6}
          value={el.indiceFoto + 1}
          title="1 = a primeira foto marcada como convite; 2 = a segunda, e assim por diante"
          onChange={(v) => onChange({ indiceFoto: Math.max(0, Math.round(v) - 1) })}
        />
        <FitFields
          encaixe={el.encaixe}
          forma={el.forma}
          raio={el.raio}
          raioLabel="Raio dos cantos"
          onChange={onChange}
        />
        <CheckField
          label="Espelhar horizontalmente"
          value={el.espelhar}
          onChange={(espelhar) => onChange({ espelhar })}
        />
      </Secao>
      <Secao titulo="Enquadramento padrão">
        <p className="convite-nota">Vale para todos os formandos. Na etapa de Provas dá para ajustar caso a caso.</p>
        <SliderField
          label="Zoom"
          min={0.2}
          max={4}
          step={0.05}
          value={el.zoom}
          onChange={(zoom) => onChange({ zoom })}
        />
        <SliderField
          label="Deslocar ↔"
          min={-1}
          max={1}
          step={0.05}
          value={el.offsetX}
          onChange={(offsetX) => onChange({ offsetX })}
        />
        <SliderField
          label="Deslocar ↕"
          min={-1}
          max={1}
          step={0.05}
          value={el.offsetY}
          onChange={(offsetY) => onChange({ offsetY })}
        />
      </Secao>
      <BordaSombra borda={el.borda} sombra={el.sombra} onChange={onChange} />
      <Ajustes filtro={el.filtro} onChange={(filtro) => onChange({ filtro })} />
      <PictureSection
        titulo="Máscara (PNG com transparência)"
        value={el.mascaraUrl}
        alt="Máscara"
        removeTitle="Remover máscara"
        onSet={(mascaraUrl) => onChange({ mascaraUrl })}
        pick={pickPicture}
        paste={pastePicture}
        note="Opcional. A foto fica visível só onde a máscara for opaca útil para recortes fora do comum (coração, brasão, pincelada)."
      />
    </>
  );
}
