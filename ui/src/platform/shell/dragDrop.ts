// Files and folders dragged from the system onto this window. The page learns the dropped
// paths only through these events. Positions are physical pixels of the window's content
// (divide by devicePixelRatio for page pixels).
import { isDesktopShell } from "./core";
import { listenWindowEvent, type UnlistenFn } from "./event";

export interface DragDropPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DragDropPosition }
  | { type: "over"; position: DragDropPosition }
  | { type: "leave" }
  | { type: "drop"; paths: string[]; position: DragDropPosition };

export const DRAG_DROP_EVENT = "kestro://drag-drop";

function valid(p: unknown): DragDropEvent | null {
  if (!p || typeof p !== "object") return null;
  const e = p as Record<string, unknown>;
  switch (e.type) {
    case "enter":
    case "drop":
    case "over":
    case "leave":
      return e as unknown as DragDropEvent;
    default:
      return null;
  }
}

/**
 * Calls handler with every drag-and-drop event of this window. Resolves with the function
 * that stops listening; outside the desktop shell nothing is ever delivered.
 */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  if (!isDesktopShell()) return () => {};
  return listenWindowEvent<unknown>(DRAG_DROP_EVENT, (e) => {
    const ev = valid(e.payload);
    if (ev) handler(ev);
  });
}
