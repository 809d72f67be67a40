// Test-only entry (built as assets/convite-probe.js, loaded by the end-to-end tests and the render
// benchmark, never by the application): the invitation renderer and its helpers on
// `window.__kestroConviteProbe`, plus a maker of test pictures.
import { findArtWindows } from "./artWindows";
import { hasHighResPhoto, loadConviteImage } from "./images";
import { layoutFromArt } from "./layoutFromArt";
import { newConviteLayout, newPhotoElement, newShapeElement, newTextElement } from "./model";
import { blobToBase64, canvasToBlob, renderConvite, renderConviteFile } from "./render";

/** A PNG of w × h filled with `fundo`, with rectangles [x, y, w, h, colour] painted over it
 *  ("clear" erases to transparent). Answers an object URL. */
async function makePicture(w: number, h: number, fundo: string, rects: [number, number, number, number, string][] = [], type = "image/png"): Promise<string> {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const ctx = c.getContext("2d")!;
  if (fundo !== "clear") {
    ctx.fillStyle = fundo;
    ctx.fillRect(0, 0, w, h);
  }
  for (const [x, y, rw, rh, cor] of rects) {
    if (cor === "clear") ctx.clearRect(x, y, rw, rh);
    else {
      ctx.fillStyle = cor;
      ctx.fillRect(x, y, rw, rh);
    }
  }
  const blob = await canvasToBlob(c, type === "image/png" ? "png" : "jpg", 0.95);
  return URL.createObjectURL(blob);
}

function pixelAt(canvas: HTMLCanvasElement, x: number, y: number): number[] {
  return Array.from(canvas.getContext("2d")!.getImageData(x, y, 1, 1).data);
}

declare global {
  interface Window {
    __kestroConviteProbe?: unknown;
  }
}

window.__kestroConviteProbe = {
  renderConvite,
  renderConviteFile,
  canvasToBlob,
  blobToBase64,
  findArtWindows,
  layoutFromArt,
  loadConviteImage,
  hasHighResPhoto,
  newConviteLayout,
  newPhotoElement,
  newShapeElement,
  newTextElement,
  makePicture,
  pixelAt,
};
