// The art of the layout being edited: chosen from the computer or pasted (the page turns to the
// art's orientation), removed, the page height fitted to it, and the photos planted under its
// transparent windows.
import { useCallback, useState, type MutableRefObject } from "react";
import { pickImageFile, readClipboardImage, readImageDataUrl } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import { findArtWindows } from "../artWindows";
import { pageOrientation, setPageOrientation, type ConviteLayout } from "../model";
import type { ArteAcoes } from "./ConvitePaginaPanel";
import { errText, imageSize } from "./editorInput";
import { plantPhotosInWindows } from "./geometry";

export interface EditorArte {
  /** Puts a picture (data URL) as the art; a picture that cannot be read is refused with a toast. */
  applyArt: (dataUrl: string) => Promise<void>;
  /** The actions of the tab "Página e arte". */
  acoes: ArteAcoes;
}

export function useEditorArte({
  template,
  latest,
  emit,
  onPlanted,
}: {
  template: ConviteLayout;
  /** The layout as last rendered: async work ends on it, not on the one it started from. */
  latest: MutableRefObject<{ template: ConviteLayout }>;
  emit: (layout: ConviteLayout) => void;
  /** After the photos were planted in the art's windows. */
  onPlanted: () => void;
}): EditorArte {
  const { notify } = useToast();
  const [analisando, setAnalisando] = useState(false);
  const p = template.pagina;

  const applyArt = useCallback(
    async (dataUrl: string) => {
      let size: { width: number; height: number };
      try {
        size = await imageSize(dataUrl);
      } catch {
        notify("Não foi possível ler a imagem escolhida.", "error");
        return;
      }
      let t = latest.current.template;
      t = { ...t, arte: { ...t.arte, dataUrl, url: null, s3Key: null, largura: size.width, altura: size.height } };
      const artOrient = size.width > size.height ? "paisagem" : size.height > size.width ? "retrato" : null;
      if (artOrient && pageOrientation(t.pagina) !== artOrient) {
        emit(setPageOrientation(t, artOrient));
        notify(`Arte aplicada e página virada para ${artOrient}.`, "success");
      } else {
        emit(t);
        notify("Arte aplicada.", "success");
      }
    },
    [emit, latest, notify],
  );

  const escolherArte = async () => {
    try {
      const path = await pickImageFile("Escolher a arte do convite (PNG, JPG…)");
      if (!path) return;
      await applyArt(await readImageDataUrl(path));
    } catch (err) {
      notify(errText(err, "Falha ao abrir a imagem."), "error");
    }
  };
  const colarArte = async () => {
    const dataUrl = await readClipboardImage();
    if (!dataUrl) notify("Não há imagem na área de transferência.", "info");
    else await applyArt(dataUrl);
  };
  const removerArte = () =>
    emit({
      ...template,
      arte: { ...template.arte, dataUrl: null, url: null, s3Key: null, largura: null, altura: null },
    });
  const ajustarPagina = () => {
    const { largura, altura } = template.arte;
    if (!largura || !altura) {
      notify("Escolha uma arte primeiro.", "info");
      return;
    }
    emit({ ...template, pagina: { ...p, altura: Math.round((p.largura * altura) / largura) } });
  };
  const encaixarVazado = async () => {
    const source = template.arte.dataUrl || template.arte.url;
    if (!source) {
      notify("Escolha a arte do convite primeiro.", "info");
      return;
    }
    setAnalisando(true);
    try {
      const windows = await findArtWindows(source);
      if (windows.length === 0) {
        notify("Nenhuma área transparente encontrada nesta arte. Ela precisa ser um PNG com o recorte vazado.", "info");
        return;
      }
      emit(plantPhotosInWindows(latest.current.template, windows));
      onPlanted();
      notify(`${windows.length} vazado(s) encontrado(s). A foto foi encaixada por baixo da arte.`, "success");
    } catch (err) {
      notify(errText(err, "Não foi possível analisar a arte."), "error");
    } finally {
      setAnalisando(false);
    }
  };

  return {
    applyArt,
    acoes: {
      escolher: () => void escolherArte(),
      colar: () => void colarArte(),
      remover: removerArte,
      ajustarPagina,
      encaixarVazado: () => void encaixarVazado(),
      analisando,
    },
  };
}
