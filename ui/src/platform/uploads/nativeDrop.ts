// The page's one listener for files dropped on the window from the system. Drop areas register
// as targets on a stack; the topmost one gets the hover and the dropped paths.
import { isDesktopShell } from "../shell/core";
import { onDragDropEvent, type DragDropEvent, type DragDropPosition } from "../shell/dragDrop";

export interface NativeDropTarget {
  onEnter: (position: DragDropPosition) => void;
  onLeave: () => void;
  onPaths: (paths: string[], position: DragDropPosition) => void;
}

const targets: NativeDropTarget[] = [];
let subscribed = false;

/** Window positions arrive in device pixels; the page works in CSS pixels. */
function pagePosition(p: DragDropPosition): DragDropPosition {
  const ratio = window.devicePixelRatio || 1;
  return { x: p.x / ratio, y: p.y / ratio };
}

function handle(event: DragDropEvent): void {
  const top = targets[targets.length - 1];
  switch (event.type) {
    case "enter":
    case "over":
      top?.onEnter(pagePosition(event.position));
      break;
    case "leave":
      top?.onLeave();
      break;
    case "drop": {
      top?.onLeave();
      const paths = (event.paths ?? []).filter((p) => typeof p === "string" && p !== "");
      console.info("[nativeDrop] drop:", paths.length, "caminho(s)", paths);
      if (top && paths.length > 0) top.onPaths(paths, pagePosition(event.position));
      break;
    }
  }
}

function subscribeOnce(): void {
  if (subscribed || !isDesktopShell()) return;
  subscribed = true;
  onDragDropEvent(handle).catch((err: unknown) => {
    console.error("[nativeDrop] falha ao registrar listener:", err);
  });
}

/** Pushes a drop target; the answer removes it again. */
export function registerNativeDropTarget(target: NativeDropTarget): () => void {
  subscribeOnce();
  targets.push(target);
  return () => {
    const i = targets.lastIndexOf(target);
    if (i >= 0) targets.splice(i, 1);
  };
}
