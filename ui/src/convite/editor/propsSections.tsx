// Pieces of the element properties panel that several kinds of element share: fit and clip of a
// picture, border and shadow, image adjustments, and a section holding one picture.
import type { ReactNode } from "react";
import { pickImageFile, readClipboardImage, readImageDataUrl } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import type { ConviteBorda, ConviteElemento, ConviteFiltro, ConviteSombra, Encaixe, FormaRecorte } from "../model";
import { errText } from "./editorInput";
import { CheckField, ColorField, NumberField, SelectField, Secao, SliderField } from "./fields";

export type ElementoPatch = Partial<Omit<ConviteElemento, "tipo">> & Record<string, unknown>;

/** Puts a picture where `apply` says. */
export type PictureSource = (apply: (dataUrl: string) => void) => Promise<void>;

export const ENCAIXE_OPTIONS = [
  { value: "cover", label: "Preencher (corta o excesso)" },
  { value: "contain", label: "Caber inteira" },
  { value: "esticar", label: "Esticar" },
] as const;

export const FORMA_OPTIONS = [
  { value: "retangulo", label: "Retângulo" },
  { value: "arredondado", label: "Cantos arredondados" },
  { value: "circulo", label: "Círculo" },
  { value: "elipse", label: "Elipse" },
  { value: "losango", label: "Losango" },
  { value: "arco", label: "Arco (topo redondo)" },
] as const;

/** Pictures of an element from the computer or the clipboard; failures end in a toast. */
export function usePictureSources(): { pick: PictureSource; paste: PictureSource } {
  const { notify } = useToast();
  const pick: PictureSource = async (apply) => {
    try {
      const path = await pickImageFile();
      if (!path) return;
      apply(await readImageDataUrl(path));
    } catch (err) {
      notify(errText(err, "Falha ao escolher a imagem."), "error");
    }
  };
  const paste: PictureSource = async (apply) => {
    const dataUrl = await readClipboardImage();
    if (!dataUrl) notify("Não há imagem na área de transferência.", "info");
    else apply(dataUrl);
  };
  return { pick, paste };
}

export function SombraFields({ sombra, onChange }: { sombra: ConviteSombra; onChange: (s: ConviteSombra) => void }) {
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

export function BordaSombra({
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

export function Ajustes({ filtro, onChange }: { filtro: ConviteFiltro; onChange: (f: ConviteFiltro) => void }) {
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
/** A section holding one picture: choose from the computer, paste, a thumbnail with its remove
 *  button or, with none, a note; `children` follow. */
export function PictureSection({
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
  pick: PictureSource;
  paste: PictureSource;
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
export function FitFields({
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
