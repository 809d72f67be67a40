// The state of the layout editor: the selection, the tab, zoom and x-ray, the drop highlight, the
// changes to elements, keyboard, paste and dropped files, and dragging boxes on the stage. It keeps
// no layout of its own: every change is a new layout handed to onChange.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { isPickableImage, readImageDataUrl } from "../../platform/files/nativeFiles";
import { registerNativeDropTarget } from "../../platform/uploads/nativeDrop";
import { useToast } from "../../platform/ui/Toast";
import { newConviteId, newImageElement, replaceElements, type ConviteElemento, type ConviteLayout } from "../model";
import type { ElementoPatch } from "./propsSections";
import { errText, fileToDataUrl, imageSize, inside, isTyping } from "./editorInput";
import { centredOnPage, dragBox, pictureSize, type Caixa, type Handle } from "./geometry";
import { useEditorArte } from "./useEditorArte";

export type EditorAba = "elemento" | "pagina";

interface Drag {
  id: string;
  handle: Handle;
  startX: number;
  startY: number;
  box: Caixa;
  pxPorMm: number;
}

const ZOOM_MIN = 0.4;
const ZOOM_MAX = 2.5;

export function useConviteEditor(template: ConviteLayout, onChange: (layout: ConviteLayout) => void) {
  const { notify } = useToast();
  const [selecionado, setSelecionado] = useState<string | null>(() => template.elementos[0]?.id ?? null);
  const [aba, setAba] = useState<EditorAba>("elemento");
  const [zoom, setZoom] = useState(1);
  const [raioX, setRaioX] = useState(false);
  const [destaque, setDestaque] = useState<"arte" | "palco" | null>(null);
  const drag = useRef<Drag | null>(null);
  const palcoRef = useRef<HTMLDivElement>(null);
  const arteDropRef = useRef<HTMLDivElement>(null);
  const latest = useRef({ template, onChange, selecionado });
  latest.current = { template, onChange, selecionado };

  const p = template.pagina;
  const W = p.largura + 2 * p.sangria;
  const temArte = Boolean(template.arte.dataUrl || template.arte.url);
  const elemento = template.elementos.find((e) => e.id === selecionado) ?? null;

  const emit = useCallback((layout: ConviteLayout) => latest.current.onChange(layout), []);

  /** Selects an element (or none) and shows the tab that edits it. */
  const select = useCallback((id: string | null, tab: EditorAba) => {
    setSelecionado(id);
    setAba(tab);
  }, []);

  const patchElement = useCallback(
    (id: string, patch: ElementoPatch) => {
      const t = latest.current.template;
      emit({ ...t, elementos: t.elementos.map((e) => (e.id === id ? ({ ...e, ...patch } as ConviteElemento) : e)) });
    },
    [emit],
  );

  const addElement = useCallback(
    (el: ConviteElemento) => {
      const t = latest.current.template;
      const placed = centredOnPage(el, t.pagina);
      emit(replaceElements(t, [...t.elementos, placed]));
      select(placed.id, "elemento");
    },
    [emit, select],
  );

  const deleteElement = useCallback(
    (id: string) => {
      const t = latest.current.template;
      emit(
        replaceElements(
          t,
          t.elementos.filter((e) => e.id !== id),
        ),
      );
      if (latest.current.selecionado === id) setSelecionado(null);
    },
    [emit],
  );

  const addPicture = useCallback(
    async (dataUrl: string) => {
      const { width, height } = await imageSize(dataUrl);
      const size = pictureSize(latest.current.template.pagina.largura, width, height);
      addElement({ ...newImageElement(), fonte: dataUrl, ...size });
      notify("Imagem adicionada ao layout.", "success");
    },
    [addElement, notify],
  );

  const arte = useEditorArte({
    template,
    latest,
    emit,
    onPlanted: () => {
      select(null, "pagina");
      setRaioX(true);
    },
  });
  const { applyArt } = arte;

  // ---- keyboard, paste and dropped files (window-wide while shown) ----
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTyping(e.target)) return;
      const { template: t, selecionado: id } = latest.current;
      const el = t.elementos.find((x) => x.id === id);
      if (!el || el.travado) return;
      const step = e.shiftKey ? 5 : 0.5;
      const moves: Record<string, [number, number]> = {
        ArrowLeft: [-step, 0],
        ArrowRight: [step, 0],
        ArrowUp: [0, -step],
        ArrowDown: [0, step],
      };
      if (moves[e.key]) {
        e.preventDefault();
        patchElement(el.id, { x: el.x + moves[e.key][0], y: el.y + moves[e.key][1] });
      } else if (e.key === "Delete" || e.key === "Backspace") {
        e.preventDefault();
        deleteElement(el.id);
      }
    };
    const onPaste = (e: ClipboardEvent) => {
      if (isTyping(e.target)) return;
      const file = Array.from(e.clipboardData?.files ?? []).find((f) => f.type.startsWith("image/"));
      if (!file) return;
      e.preventDefault();
      fileToDataUrl(file)
        .then(addPicture)
        .catch((err: unknown) => notify(errText(err, "Não foi possível colar a imagem."), "error"));
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("paste", onPaste);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("paste", onPaste);
    };
  }, [addPicture, deleteElement, notify, patchElement]);

  useEffect(
    () =>
      registerNativeDropTarget({
        onEnter: (pos) => setDestaque(inside(arteDropRef.current, pos) ? "arte" : "palco"),
        onLeave: () => setDestaque(null),
        onPaths: (paths, pos) => {
          const path = paths.find(isPickableImage);
          if (!path) {
            notify("Solte um arquivo PNG, JPG ou WEBP.", "error");
            return;
          }
          const asArt = inside(arteDropRef.current, pos) ? true : inside(palcoRef.current, pos) ? false : !temArte;
          readImageDataUrl(path)
            .then((dataUrl) => (asArt ? applyArt(dataUrl) : addPicture(dataUrl)))
            .catch((err: unknown) => notify(errText(err, "Falha ao ler o arquivo solto."), "error"));
        },
      }),
    [addPicture, applyArt, notify, temArte],
  );

  // ---- pointer on the stage ----
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    // a field being typed in is left (its value committed), so the arrow keys move the box again
    if (isTyping(document.activeElement)) (document.activeElement as HTMLElement).blur();
    const target = e.target as HTMLElement;
    const boxEl = target.closest<HTMLElement>(".convite-box");
    const el = boxEl ? template.elementos.find((x) => x.id === boxEl.dataset.id) : undefined;
    if (!el || el.travado) {
      setSelecionado(null);
      return;
    }
    const handle =
      (target.closest<HTMLElement>(".convite-box__handle")?.dataset.handle as Handle | undefined) ?? "mover";
    const palco = palcoRef.current;
    if (!palco) return;
    e.preventDefault();
    palco.setPointerCapture(e.pointerId);
    drag.current = {
      id: el.id,
      handle,
      startX: e.clientX,
      startY: e.clientY,
      box: { x: el.x, y: el.y, largura: el.largura, altura: el.altura },
      pxPorMm: palco.getBoundingClientRect().width / W,
    };
    select(el.id, "elemento");
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const box = dragBox(d.handle, d.box, (e.clientX - d.startX) / d.pxPorMm, (e.clientY - d.startY) / d.pxPorMm);
    patchElement(d.id, { ...box });
  };
  const endDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    drag.current = null;
    if (palcoRef.current?.hasPointerCapture(e.pointerId)) palcoRef.current.releasePointerCapture(e.pointerId);
  };

  // ---- order of the selected element ----
  const moveSelected = (delta: 1 | -1) => {
    const i = template.elementos.findIndex((e) => e.id === selecionado);
    const j = i + delta;
    if (i < 0 || j < 0 || j >= template.elementos.length) return;
    const elementos = [...template.elementos];
    [elementos[i], elementos[j]] = [elementos[j], elementos[i]];
    emit({ ...template, elementos });
  };
  const duplicate = () => {
    if (!elemento) return;
    const copy = {
      ...elemento,
      id: newConviteId(elemento.tipo),
      nome: `${elemento.nome} (cópia)`,
      x: elemento.x + 5,
      y: elemento.y + 5,
    } as ConviteElemento;
    emit(replaceElements(template, [...template.elementos, copy]));
    setSelecionado(copy.id);
  };

  const setZoomBy = (d: number) =>
    setZoom((z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round((z + d) * 10) / 10)));

  return {
    selecionado,
    elemento,
    aba,
    setAba,
    select,
    zoom,
    setZoomBy,
    raioX,
    setRaioX,
    destaque,
    temArte,
    palcoRef,
    arteDropRef,
    emit,
    patchElement,
    addElement,
    deleteElement,
    moveSelected,
    duplicate,
    arte: arte.acoes,
    stage: { onPointerDown, onPointerMove, onPointerUp: endDrag, onPointerCancel: endDrag },
  };
}

export type ConviteEditorState = ReturnType<typeof useConviteEditor>;
