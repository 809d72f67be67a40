// The invitation layout editor: the layer column, the stage (live render with draggable boxes) and
// the properties of the selected element or of the page and art. It keeps no layout of its own:
// every change is a new layout handed to onChange.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { isPickableImage, pickImageFile, readClipboardImage, readImageDataUrl } from "../../platform/files/nativeFiles";
import { registerNativeDropTarget } from "../../platform/uploads/nativeDrop";
import { DeleteIcon, HideIcon, LockIcon, ShowIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { findArtWindows } from "../artWindows";
import { ConvitePreview } from "../ConvitePreview";
import {
  artLayerIndex,
  moveArtLayer,
  newConviteId,
  newImageElement,
  newPhotoElement,
  newShapeElement,
  newTextElement,
  pageOrientation,
  replaceElements,
  setPageOrientation,
  type ConviteElemento,
  type ConviteItem,
  type ConviteLayout,
} from "../model";
import { ConvitePaginaPanel } from "./ConvitePaginaPanel";
import { ConvitePropsPanel, type ElementoPatch } from "./ConvitePropsPanel";
import {
  centredOnPage,
  dragBox,
  HANDLES,
  pictureSize,
  plantPhotosInWindows,
  type Caixa,
  type Handle,
} from "./geometry";
import "./editor.css";

export interface ConviteEditorProps {
  template: ConviteLayout;
  onChange: (layout: ConviteLayout) => void;
  amostra: ConviteItem | null;
  amostras: readonly ConviteItem[];
  onTrocarAmostra: (id: string) => void;
}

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
const BADGE: Record<ConviteElemento["tipo"], string> = { foto: "F", texto: "T", imagem: "I", forma: "◆" };

const IMAGE_UNREADABLE = "Não foi possível ler a imagem escolhida.";
const errText = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

/** The pixel size of an image given as a data URL or address. */
export function imageSize(src: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () =>
      img.naturalWidth > 0 && img.naturalHeight > 0
        ? resolve({ width: img.naturalWidth, height: img.naturalHeight })
        : reject(new Error(IMAGE_UNREADABLE));
    img.onerror = () => reject(new Error(IMAGE_UNREADABLE));
    img.src = src;
  });
}

function fileToDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read"));
    reader.readAsDataURL(file);
  });
}

const isTyping = (target: EventTarget | null) => {
  const el = target as HTMLElement | null;
  const tag = el?.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || Boolean(el?.isContentEditable);
};

const inside = (el: Element | null, p: { x: number; y: number }) => {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
};

export function ConviteEditor({ template, onChange, amostra, amostras, onTrocarAmostra }: ConviteEditorProps) {
  const { notify } = useToast();
  const [selecionado, setSelecionado] = useState<string | null>(() => template.elementos[0]?.id ?? null);
  const [aba, setAba] = useState<"elemento" | "pagina">("elemento");
  const [zoom, setZoom] = useState(1);
  const [raioX, setRaioX] = useState(false);
  const [analisando, setAnalisando] = useState(false);
  const [destaque, setDestaque] = useState<"arte" | "palco" | null>(null);
  const drag = useRef<Drag | null>(null);
  const palcoRef = useRef<HTMLDivElement>(null);
  const arteDropRef = useRef<HTMLDivElement>(null);
  const latest = useRef({ template, onChange, selecionado });
  latest.current = { template, onChange, selecionado };

  const p = template.pagina;
  const W = p.largura + 2 * p.sangria;
  const H = p.altura + 2 * p.sangria;
  const temArte = Boolean(template.arte.dataUrl || template.arte.url);
  const elemento = template.elementos.find((e) => e.id === selecionado) ?? null;

  const emit = useCallback((layout: ConviteLayout) => latest.current.onChange(layout), []);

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
      setSelecionado(placed.id);
      setAba("elemento");
    },
    [emit],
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
    [emit, notify],
  );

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
    setSelecionado(el.id);
    setAba("elemento");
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

  // ---- art ----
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
      setSelecionado(null);
      setAba("pagina");
      setRaioX(true);
      notify(`${windows.length} vazado(s) encontrado(s). A foto foi encaixada por baixo da arte.`, "success");
    } catch (err) {
      notify(errText(err, "Não foi possível analisar a arte."), "error");
    } finally {
      setAnalisando(false);
    }
  };

  // ---- layers ----
  const ordem = artLayerIndex(template);
  type Row = { kind: "arte" } | { kind: "el"; el: ConviteElemento };
  const pilha: Row[] = [];
  template.elementos.forEach((el, i) => {
    if (temArte && i === ordem) pilha.push({ kind: "arte" });
    pilha.push({ kind: "el", el });
  });
  if (temArte && ordem >= template.elementos.length) pilha.push({ kind: "arte" });
  const camadas = pilha.reverse();

  const nextSlot = () => {
    const fotos = template.elementos.filter((e) => e.tipo === "foto");
    return fotos.length === 0 ? 0 : 1 + Math.max(...fotos.map((f) => (f.tipo === "foto" ? f.indiceFoto : 0)));
  };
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
  const pct = (v: number, total: number) => `${(v / total) * 100}%`;

  return (
    <div
      className={`convite-editor${destaque ? ` is-drop-${destaque}` : ""}`}
      style={{ "--convite-zoom": zoom } as CSSProperties}
    >
      <aside className="convite-editor__camadas">
        <div className="convite-editor__add">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            onClick={() => addElement(newPhotoElement(nextSlot()))}
          >
            + Foto
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => addElement(newTextElement())}>
            + Texto
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => addElement(newShapeElement())}>
            + Forma
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => addElement(newImageElement())}>
            + Imagem
          </button>
        </div>
        {template.elementos.length === 0 && (
          <p className="convite-nota">Nenhum elemento ainda. Comece adicionando a foto do formando.</p>
        )}
        <ul className="convite-camadas">
          {camadas.map((row) =>
            row.kind === "arte" ? (
              <li
                key="__arte"
                className="convite-camada convite-camada--arte"
                title="A arte da turma é uma camada: o que estiver abaixo dela aparece pelo vazado do PNG"
              >
                <button
                  type="button"
                  className="convite-camada__nome"
                  onClick={() => {
                    setSelecionado(null);
                    setAba("pagina");
                  }}
                >
                  <span className="convite-camada__badge">A</span> Arte da turma
                </button>
                <button
                  type="button"
                  className="btn btn--ghost btn--xs"
                  title="Subir a arte (cobre mais camadas)"
                  onClick={() => emit(moveArtLayer(template, 1))}
                >
                  ↑
                </button>
                <button
                  type="button"
                  className="btn btn--ghost btn--xs"
                  title="Descer a arte (deixa mais camadas por cima)"
                  onClick={() => emit(moveArtLayer(template, -1))}
                >
                  ↓
                </button>
              </li>
            ) : (
              <li
                key={row.el.id}
                data-id={row.el.id}
                className={`convite-camada${row.el.id === selecionado ? " is-active" : ""}${row.el.visivel ? "" : " is-hidden"}`}
              >
                <button
                  type="button"
                  className="convite-camada__nome"
                  title={row.el.nome}
                  onClick={() => {
                    setSelecionado(row.el.id);
                    setAba("elemento");
                  }}
                >
                  <span className="convite-camada__badge">{BADGE[row.el.tipo]}</span> {row.el.nome}
                </button>
                <button
                  type="button"
                  className="btn btn--ghost btn--xs"
                  title={row.el.visivel ? "Ocultar" : "Mostrar"}
                  onClick={() => patchElement(row.el.id, { visivel: !row.el.visivel })}
                >
                  {row.el.visivel ? <ShowIcon size={14} /> : <HideIcon size={14} />}
                </button>
                <button
                  type="button"
                  className={`btn btn--ghost btn--xs${row.el.travado ? " is-active" : ""}`}
                  title={row.el.travado ? "Destravar" : "Travar"}
                  aria-pressed={row.el.travado}
                  onClick={() => patchElement(row.el.id, { travado: !row.el.travado })}
                >
                  <LockIcon size={14} />
                </button>
                <button
                  type="button"
                  className="btn btn--ghost btn--xs"
                  title="Excluir"
                  onClick={() => deleteElement(row.el.id)}
                >
                  <DeleteIcon size={14} />
                </button>
              </li>
            ),
          )}
        </ul>
        {elemento && (
          <div className="convite-editor__ordem">
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => moveSelected(1)}>
              Trazer à frente
            </button>
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => moveSelected(-1)}>
              Enviar para trás
            </button>
            <button type="button" className="btn btn--ghost btn--sm" onClick={duplicate}>
              Duplicar
            </button>
          </div>
        )}
      </aside>

      <section className="convite-editor__centro">
        <div className="convite-editor__barra">
          {amostras.length > 0 && (
            <label className="convite-editor__amostra">
              Pré-visualizar com{" "}
              <select
                className="input"
                aria-label="Pré-visualizar com"
                value={amostra?.id ?? ""}
                onChange={(e) => onTrocarAmostra(e.target.value)}
              >
                <option value="">Dados de exemplo</option>
                {amostras.map((i) => (
                  <option key={i.id} value={i.id}>
                    {i.formandoNome}
                  </option>
                ))}
              </select>
            </label>
          )}
          {temArte && (
            <label
              className="convite-editor__raiox"
              title="Deixa a arte translúcida para você enxergar e posicionar o que está atrás dela. Não afeta a exportação."
            >
              <input type="checkbox" checked={raioX} onChange={(e) => setRaioX(e.target.checked)} /> Raio-X da arte
            </label>
          )}
          <div className="convite-editor__zoom">
            <button
              type="button"
              className="btn btn--ghost btn--xs"
              aria-label="Diminuir zoom"
              onClick={() => setZoomBy(-0.1)}
            >
              −
            </button>
            <span className="convite-editor__zoom-valor">{`${Math.round(zoom * 100)}%`}</span>
            <button
              type="button"
              className="btn btn--ghost btn--xs"
              aria-label="Aumentar zoom"
              onClick={() => setZoomBy(0.1)}
            >
              +
            </button>
          </div>
        </div>
        <div className="convite-editor__rolagem">
          <div
            ref={palcoRef}
            className="convite-palco"
            style={{ aspectRatio: `${W} / ${H}` }}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={endDrag}
            onPointerCancel={endDrag}
          >
            <ConvitePreview
              template={template}
              item={amostra}
              maxPx={900}
              guias
              alta
              arteFantasma={raioX ? 0.35 : 1}
              className="convite-palco__preview"
            />
            {template.elementos.map((el) => {
              const ativo = el.id === selecionado;
              return (
                <div
                  key={el.id}
                  data-id={el.id}
                  className={`convite-box${ativo ? " is-active" : ""}${el.travado ? " is-locked" : ""}`}
                  title={el.nome}
                  style={{
                    left: pct(el.x + p.sangria, W),
                    top: pct(el.y + p.sangria, H),
                    width: pct(el.largura, W),
                    height: pct(el.altura, H),
                    transform: el.rotacao ? `rotate(${el.rotacao}deg)` : undefined,
                  }}
                >
                  {ativo &&
                    !el.travado &&
                    HANDLES.map((h) => (
                      <span key={h} className={`convite-box__handle convite-box__handle--${h}`} data-handle={h} />
                    ))}
                </div>
              );
            })}
          </div>
        </div>
        <p className="convite-nota convite-editor__dica">
          {
            "Arraste para posicionar, use as alças para redimensionar. Setas movem 0,5 mm (com Shift, 5 mm) e Delete apaga o elemento selecionado. Solte um PNG/JPG aqui (ou cole com Ctrl+V) para adicioná-lo como imagem; solte no painel "
          }
          <b>Página e arte</b>
          {" para virar o fundo."}
        </p>
      </section>

      <aside className="convite-editor__props">
        <div className="convite-editor__abas" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={aba === "elemento"}
            className={aba === "elemento" ? "is-active" : ""}
            onClick={() => setAba("elemento")}
          >
            Elemento
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={aba === "pagina"}
            className={aba === "pagina" ? "is-active" : ""}
            onClick={() => setAba("pagina")}
          >
            Página e arte
          </button>
        </div>
        {aba === "elemento" ? (
          elemento ? (
            <ConvitePropsPanel
              key={elemento.id}
              elemento={elemento}
              template={template}
              onChange={(patch) => patchElement(elemento.id, patch)}
            />
          ) : (
            <p className="convite-nota">
              Selecione um elemento no palco ou na lista de camadas para editar as propriedades.
            </p>
          )
        ) : (
          <ConvitePaginaPanel
            template={template}
            onChange={emit}
            dropRef={arteDropRef}
            dropAtivo={destaque === "arte"}
            arte={{
              escolher: () => void escolherArte(),
              colar: () => void colarArte(),
              remover: removerArte,
              ajustarPagina,
              encaixarVazado: () => void encaixarVazado(),
              analisando,
            }}
          />
        )}
      </aside>
    </div>
  );
}
