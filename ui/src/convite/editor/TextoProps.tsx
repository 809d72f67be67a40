// The properties of a text element: content with the graduates' variables, typography, alignment
// and finish.
import { conviteFonts, conviteVariables, type ConviteLayout, type ConviteTextoElemento } from "../model";
import { CheckField, ColorField, NumberField, SelectField, Secao, TextField } from "./fields";
import { SombraFields, type ElementoPatch } from "./propsSections";

export function TextoProps({
  el,
  template,
  onChange,
}: {
  el: ConviteTextoElemento;
  template: ConviteLayout;
  onChange: (patch: ElementoPatch) => void;
}) {
  return (
    <>
      <Secao titulo="Conteúdo">
        <TextField
          label="Texto"
          multiline
          value={el.texto}
          title="Use {variavel} para trocar pelo dado de cada formando"
          onChange={(texto) => onChange({ texto })}
        />
        <div className="convite-chips convite-chips--vars">
          {[...conviteVariables.map((v) => v.chave), ...template.campos.map((c) => c.chave)].map((chave) => (
            <button
              key={chave}
              type="button"
              className="convite-chip"
              title={`Inserir {${chave}}`}
              onClick={() => onChange({ texto: `${el.texto}{${chave}}` })}
            >
              {`{${chave}}`}
            </button>
          ))}
        </div>
        <SelectField
          label="Caixa"
          value={el.caixa}
          options={[
            { value: "normal", label: "Como está" },
            { value: "maiusculas", label: "MAIÚSCULAS" },
            { value: "minusculas", label: "minúsculas" },
            { value: "capitalizado", label: "Nomes Próprios" },
          ]}
          onChange={(caixa) => onChange({ caixa })}
        />
      </Secao>
      <Secao titulo="Tipografia">
        <SelectField
          label="Fonte"
          value={el.fonte}
          options={conviteFonts.map((f) => ({ value: f.fonte, label: f.label }))}
          onChange={(fonte) => onChange({ fonte })}
        />
        <TextField
          label="Fonte personalizada (CSS)"
          value={el.fonte}
          title="Você pode digitar qualquer família instalada no computador"
          onChange={(fonte) => onChange({ fonte })}
        />
        <NumberField
          label="Tamanho"
          suffix="pt"
          min={2}
          value={el.tamanho}
          onChange={(tamanho) => onChange({ tamanho })}
        />
        <NumberField
          label="Peso"
          min={100}
          max={900}
          step={100}
          value={el.peso}
          onChange={(peso) => onChange({ peso })}
        />
        <NumberField
          label="Entrelinha"
          min={0.6}
          max={3}
          step={0.05}
          value={el.alturaLinha}
          onChange={(alturaLinha) => onChange({ alturaLinha })}
        />
        <NumberField
          label="Espaçamento"
          suffix="pt"
          min={-5}
          max={20}
          step={0.5}
          value={el.espacamento}
          onChange={(espacamento) => onChange({ espacamento })}
        />
        <CheckField label="Itálico" value={el.italico} onChange={(italico) => onChange({ italico })} />
        <CheckField label="Sublinhado" value={el.sublinhado} onChange={(sublinhado) => onChange({ sublinhado })} />
        <ColorField label="Cor" value={el.cor} onChange={(cor) => onChange({ cor: cor ?? "#000000" })} />
      </Secao>
      <Secao titulo="Alinhamento e ajuste">
        <SelectField
          label="Horizontal"
          value={el.alinhamento}
          options={[
            { value: "esquerda", label: "Esquerda" },
            { value: "centro", label: "Centro" },
            { value: "direita", label: "Direita" },
          ]}
          onChange={(alinhamento) => onChange({ alinhamento })}
        />
        <SelectField
          label="Vertical"
          value={el.alinhamentoVertical}
          options={[
            { value: "topo", label: "Topo" },
            { value: "meio", label: "Meio" },
            { value: "base", label: "Base" },
          ]}
          onChange={(alinhamentoVertical) => onChange({ alinhamentoVertical })}
        />
        <CheckField
          label="Quebrar linha automaticamente"
          value={el.quebrar}
          onChange={(quebrar) => onChange({ quebrar })}
        />
        <CheckField
          label="Encolher para caber na caixa"
          title="Nomes longos diminuem sozinhos em vez de estourar o layout"
          value={el.autoAjuste}
          onChange={(autoAjuste) => onChange({ autoAjuste })}
        />
      </Secao>
      <Secao titulo="Acabamento">
        <ColorField label="Fundo da caixa" value={el.fundo} allowNone onChange={(fundo) => onChange({ fundo })} />
        {el.fundo && (
          <NumberField
            label="Raio do fundo"
            suffix="mm"
            min={0}
            step={0.5}
            value={el.fundoRaio}
            onChange={(fundoRaio) => onChange({ fundoRaio })}
          />
        )}
        <NumberField
          label="Contorno"
          suffix="mm"
          min={0}
          step={0.1}
          value={el.contorno.largura}
          onChange={(largura) => onChange({ contorno: { ...el.contorno, largura } })}
        />
        <ColorField
          label="Cor do contorno"
          value={el.contorno.cor}
          onChange={(cor) => onChange({ contorno: { ...el.contorno, cor: cor ?? "#000000" } })}
        />
        <SombraFields sombra={el.sombra} onChange={(sombra) => onChange({ sombra })} />
      </Secao>
    </>
  );
}
