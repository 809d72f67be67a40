// The properties of one element of the layout editor; every change is handed on as a patch.
import type { ConviteElemento, ConviteLayout } from "../model";
import { CheckField, ColorField, NumberField, SelectField, Secao, SliderField, TextField } from "./fields";
import { FotoProps } from "./FotoProps";
import {
  Ajustes,
  BordaSombra,
  FORMA_OPTIONS,
  PictureSection,
  FitFields,
  SombraFields,
  usePictureSources,
  type ElementoPatch,
} from "./propsSections";
import { TextoProps } from "./TextoProps";

export type { ElementoPatch } from "./propsSections";

const KIND_LABEL: Record<ConviteElemento["tipo"], string> = {
  foto: "Foto do formando",
  texto: "Texto",
  imagem: "Imagem",
  forma: "Forma",
};

export function ConvitePropsPanel({
  elemento: el,
  template,
  onChange,
}: {
  elemento: ConviteElemento;
  template: ConviteLayout;
  onChange: (patch: ElementoPatch) => void;
}) {
  const pagina = template.pagina;
  const { pick: pickPicture, paste: pastePicture } = usePictureSources();

  return (
    <div className="convite-props" data-elemento={el.id}>
      <Secao titulo={`${KIND_LABEL[el.tipo]} · ${el.nome}`}>
        <TextField label="Nome da camada" value={el.nome} onChange={(nome) => onChange({ nome })} />
        <div className="convite-campos--par">
          <NumberField label="X" suffix="mm" step={0.5} value={el.x} onChange={(x) => onChange({ x })} />
          <NumberField label="Y" suffix="mm" step={0.5} value={el.y} onChange={(y) => onChange({ y })} />
        </div>
        <div className="convite-campos--par">
          <NumberField
            label="Largura"
            suffix="mm"
            min={1}
            step={0.5}
            value={el.largura}
            onChange={(largura) => onChange({ largura })}
          />
          <NumberField
            label="Altura"
            suffix="mm"
            min={1}
            step={0.5}
            value={el.altura}
            onChange={(altura) => onChange({ altura })}
          />
        </div>
        <NumberField
          label="Rotação"
          suffix="°"
          min={-180}
          max={180}
          value={el.rotacao}
          onChange={(rotacao) => onChange({ rotacao })}
        />
        <SliderField
          label="Opacidade"
          min={0}
          max={1}
          step={0.05}
          value={el.opacidade}
          onChange={(opacidade) => onChange({ opacidade })}
        />
        <div className="convite-campos--par">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Centralizar na horizontal"
            onClick={() => onChange({ x: (pagina.largura - el.largura) / 2 })}
          >
            Centralizar ↔
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Centralizar na vertical"
            onClick={() => onChange({ y: (pagina.altura - el.altura) / 2 })}
          >
            Centralizar ↕
          </button>
        </div>
        <CheckField label="Visível" value={el.visivel} onChange={(visivel) => onChange({ visivel })} />
        <CheckField label="Travado" value={el.travado} onChange={(travado) => onChange({ travado })} />
      </Secao>

      {el.tipo === "foto" && (
        <FotoProps el={el} onChange={onChange} pickPicture={pickPicture} pastePicture={pastePicture} />
      )}

      {el.tipo === "texto" && <TextoProps el={el} template={template} onChange={onChange} />}

      {el.tipo === "imagem" && (
        <>
          <PictureSection
            titulo="Imagem"
            value={el.fonte}
            chooseLabel={el.fonte ? "Trocar" : "Escolher"}
            alt=""
            removeTitle="Remover"
            onSet={(fonte) => onChange({ fonte })}
            pick={pickPicture}
            paste={pastePicture}
            note="Logo, brasão, assinatura: qualquer PNG/JPG do computador. Dá para arrastar o arquivo direto no palco ou colar com Ctrl+V."
          >
            <FitFields encaixe={el.encaixe} forma={el.forma} raio={el.raio} raioLabel="Raio" onChange={onChange} />
          </PictureSection>
          <Ajustes filtro={el.filtro} onChange={(filtro) => onChange({ filtro })} />
          <Secao titulo="Sombra">
            <SombraFields sombra={el.sombra} onChange={(sombra) => onChange({ sombra })} />
          </Secao>
        </>
      )}

      {el.tipo === "forma" && (
        <>
          <Secao titulo="Forma">
            <SelectField
              label="Tipo"
              value={el.forma}
              options={[...FORMA_OPTIONS, { value: "linha" as const, label: "Linha" }]}
              onChange={(forma) => onChange({ forma })}
            />
            <ColorField label="Cor" value={el.cor} onChange={(cor) => onChange({ cor: cor ?? "#000000" })} />
            {el.forma === "arredondado" && (
              <NumberField
                label="Raio"
                suffix="mm"
                min={0}
                step={0.5}
                value={el.raio}
                onChange={(raio) => onChange({ raio })}
              />
            )}
          </Secao>
          <BordaSombra borda={el.borda} sombra={el.sombra} onChange={onChange} />
        </>
      )}
    </div>
  );
}
