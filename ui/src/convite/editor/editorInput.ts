// What the layout editor reads from the outside: pictures (their size, a pasted file's data) and
// where the pointer or the keyboard focus is.

const IMAGE_UNREADABLE = "Não foi possível ler a imagem escolhida.";

export const errText = (err: unknown, fallback: string) =>
  err instanceof Error && err.message ? err.message : fallback;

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

export function fileToDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read"));
    reader.readAsDataURL(file);
  });
}

/** True when the keys go to a field being typed in. */
export const isTyping = (target: EventTarget | null) => {
  const el = target as HTMLElement | null;
  const tag = el?.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || Boolean(el?.isContentEditable);
};

/** True when the point (client coordinates) falls on the element's box. */
export const inside = (el: Element | null, p: { x: number; y: number }) => {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
};
