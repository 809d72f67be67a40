// The uploads' errors panel shows at the bottom of the main window whatever the section (errors of
// the Esteira's deliveries stay listed there). Where it floats over the content (fixed or absolute),
// the local editor keeps its filmstrip and its export button above it: the view's bottom edge rises
// by the panel's height. Where the panel takes its own room at the window's foot, nothing is needed.
import { useEffect, useState, type RefObject } from "react";

/** The floating panel the editor keeps clear of. */
export const FLOATING_PANEL = ".upload-errors";
/** Room left between the panel's top and the view's content. */
export const CLEARANCE_GAP = 8;

/** Height from the window's bottom edge to just above the panel; 0 while no panel shows. */
export function clearanceOf(panel: HTMLElement | null): number {
  if (!panel) return 0;
  const position = getComputedStyle(panel).position;
  if (position !== "fixed" && position !== "absolute") return 0;
  const bottom = Number.parseFloat(getComputedStyle(panel).bottom);
  // the panel's own box, not its entry animation's shifted one
  return Math.ceil(panel.offsetHeight + (Number.isFinite(bottom) ? bottom : 0) + CLEARANCE_GAP);
}

/**
 * Follows the floating panel: it comes and goes as a child of the application's frame (the
 * nearest `.app-shell` around `rootRef`, else the document's body) and grows with its list.
 */
export function useFloatingClearance(rootRef: RefObject<HTMLElement | null>): number {
  const [clearance, setClearance] = useState(0);
  useEffect(() => {
    const frame = rootRef.current?.closest(".app-shell") ?? document.body;
    let panel: HTMLElement | null = null;
    let sized: ResizeObserver | null = null;
    const measure = () => setClearance(clearanceOf(panel));
    const look = () => {
      const now = frame.querySelector<HTMLElement>(`:scope > ${FLOATING_PANEL}`);
      if (now !== panel) {
        sized?.disconnect();
        sized = null;
        panel = now;
        if (panel && typeof ResizeObserver !== "undefined") {
          sized = new ResizeObserver(measure);
          sized.observe(panel);
        }
      }
      measure();
    };
    const comings = new MutationObserver(look);
    comings.observe(frame, { childList: true });
    window.addEventListener("resize", measure);
    look();
    return () => {
      comings.disconnect();
      sized?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [rootRef]);
  return clearance;
}
