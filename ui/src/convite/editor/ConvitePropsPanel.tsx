// The properties of one element of the layout editor; every change is handed on as a patch.
import type { ReactNode } from "react";
import { pickImageFile, readClipboardImage, readImageDataUrl } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import {
  conviteFonts,
  conviteVariables,
  type ConviteBorda,
  type ConviteElemento,
  type ConviteFiltro,
  type ConviteLayout,
  type ConviteSombra,
  type Encaixe,
  type FormaRecorte,
} from "../model";
import { CheckField, ColorField, NumberField, SelectField, Secao, SliderField, TextField } from "./fields";

export type ElementoPatch = Partial<Omit<ConviteElemento, "tipo">> & Record<string, unknown>;

const KIND_LABEL: Record<ConviteElemento["tipo"], string> = {
  foto: "Foto do formando",
  texto: "Texto",
  imagem: "Imagem",
  forma: "Forma",
};

export const ENCAIXE_OPTIONS = [
  { value: "cover", label: "Preencher (corta o excesso)" },
  { value: "contain", label: "Caber inteira" },
  { value: "esticar", label: "Esticar" },
] as const;

const FORMA_OPTIONS = [
  { value: "retangulo", label: "Retângulo" },
  { value: "arredondado", label: "Cantos arredondados" },
  { value: "circulo", label: "Círculo" },
  { value: "elipse", label: "Elipse" },
  { value: "losango", label: "Losango" },
  { value: "arco", label: "Arco (topo redondo)" },
] as const;

const errText = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

function SombraFields({ sombra, onChange }: { sombra: ConviteSombra; onChange: (s: ConviteSombra) => void }) {
  const set = (p: Partial<ConviteSombra>) => onChange({ ...sombra, ...p });
  return (
    <>
      <CheckField label="Sombra" value={sombra.ativa} onChange={(ativa) => set({ ativa })} />
      {sombra.ativa && (
        <>
          <NumberField label="Deslocar X" suffix="mm" step={0.5} value={sombra.x} onChange={(x) => set({ x })} />
          <NumberField label="Deslocar Y" suffix="mm" step={0.5} value={sombra.y} onChange={(y) => set({ y })} />
          <NumberField
            label="Desfoque"
            suffix="mm"
            min={0}
            step={0.5}
            value={sombra.desfoque}
            onChange={(desfoque) => set({ desfoque })}
          />
          <ColorField
            label="Cor"
            value={sombra.cor}
            empty="rgba(0,0,0,0.35)"
            onChange={(cor) => set({ cor: cor ?? "rgba(0,0,0,0.35)" })}
          />
        </>
      )}
    </>
  );
}

function BordaSombra({
  borda,
  sombra,
  onChange,
}: {
  borda: ConviteBorda;
  sombra: ConviteSombra;
  onChange: (p: ElementoPatch) => void;
}) {
  return (
    <Secao titulo="Borda e sombra">
      <NumberField
        label="Borda"
        suffix="mm"
        step={0.1}
        value={borda.largura}
        onChange={(largura) => onChange({ borda: { ...borda, largura } })}
      />
      <ColorField
        label="Cor da borda"
        value={borda.cor}
        onChange={(cor) => onChange({ borda: { ...borda, cor: cor ?? "#000000" } })}
      />
      <SombraFields sombra={sombra} onChange={(s) => onChange({ sombra: s })} />
    </Secao>
  );
}

function Ajustes({ filtro, onChange }: { filtro: ConviteFiltro; onChange: (f: ConviteFiltro) => void }) {
  const set = (p: Partial<ConviteFiltro>) => onChange({ ...filtro, ...p });
  return (
    <Secao titulo="Ajustes de imagem">
      <SliderField
        label="Brilho"
        min={0}
        max={3}
        step={0.05}
        value={filtro.brilho}
        onChange={(brilho) => set({ brilho })}
      />
      <SliderField
        label="Contraste"
        min={0}
        max={3}
        step={0.05}
        value={filtro.contraste}
        onChange={(contraste) => set({ contraste })}
      />
      <SliderField
        label="Saturação"
        min={0}
        max={3}
        step={0.05}
        value={filtro.saturacao}
        onChange={(saturacao) => set({ saturacao })}
        title="0 deixa a foto em preto e branco"
      />
      <SliderField
        label="Sépia"
        min={0}
        max={1}
        step={0.05}
        value={filtro.sepia}
        onChange={(sepia) => set({ sepia })}
      />
      <NumberField
        label="Desfoque"
        suffix="mm"
        min={0}
        step={0.2}
        value={filtro.desfoque}
        onChange={(desfoque) => set({ desfoque })}
      />
    </Secao>
  );
}

export function ConvitePropsPanel({
  elemento: el,
  template,
  onChange,
}: {
  elemento: ConviteElemento;
  template: ConviteLayout;
  onChange: (patch: ElementoPatch) => void;
}) {
  const { notify } = useToast();
  const pagina = template.pagina;

  const pickPicture = async (apply: (dataUrl: string) => void) => {
    try {
      const path = await pickImageFile();
      if (!path) return;
      apply(await readImageDataUrl(path));
    } catch (err) {
      notify(errText(err, "Falha ao escolher a imagem."), "error");
    }
  };
  const pastePicture = async (apply: (dataUrl: string) => void) => {
    const dataUrl = await readClipboardImage();
    if (!dataUrl) notify("Não há imagem na área de transferência.", "info");
    else apply(dataUrl);
  };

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
            <p className="convite-nota">
              Vale para todos os formandos. Na etapa de Provas dá para ajustar caso a caso.
            </p>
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
      )}

      {el.tipo === "texto" && (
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
      )}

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

/** A section holding one picture: choose from the computer, paste, a thumbnail with its remove
 *  button or, with none, a note; `children` follow. */
function PictureSection({
  titulo,
  value,
  chooseLabel = "Escolher",
  alt,
  removeTitle,
  note,
  onSet,
  pick,
  paste,
  children,
}: {
  titulo: string;
  value: string | null;
  chooseLabel?: string;
  alt: string;
  removeTitle: string;
  note: string;
  onSet: (value: string | null) => void;
  pick: (apply: (dataUrl: string) => void) => Promise<void>;
  paste: (apply: (dataUrl: string) => void) => Promise<void>;
  children?: ReactNode;
}) {
  return (
    <Secao
      titulo={titulo}
      acoes={
        <>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => void pick(onSet)}>
            {chooseLabel}
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => void paste(onSet)}>
            Colar
          </button>
        </>
      }
    >
      {value ? (
        <div className="convite-thumb">
          <img src={value} alt={alt} />
          <button type="button" className="btn btn--ghost btn--sm" title={removeTitle} onClick={() => onSet(null)}>
            ×
          </button>
        </div>
      ) : (
        <p className="convite-nota">{note}</p>
      )}
      {children}
    </Secao>
  );
}

/** How a picture fills its frame: fit, clip shape and, for rounded clips, the corner radius. */
function FitFields({
  encaixe,
  forma,
  raio,
  raioLabel,
  onChange,
}: {
  encaixe: Encaixe;
  forma: FormaRecorte;
  raio: number;
  raioLabel: string;
  onChange: (patch: { encaixe?: Encaixe; forma?: FormaRecorte; raio?: number }) => void;
}) {
  return (
    <>
      <SelectField
        label="Encaixe"
        value={encaixe}
        options={ENCAIXE_OPTIONS}
        onChange={(v) => onChange({ encaixe: v })}
      />
      <SelectField label="Recorte" value={forma} options={FORMA_OPTIONS} onChange={(v) => onChange({ forma: v })} />
      {forma === "arredondado" && (
        <NumberField
          label={raioLabel}
          suffix="mm"
          min={0}
          step={0.5}
          value={raio}
          onChange={(v) => onChange({ raio: v })}
        />
      )}
    </>
  );
}
