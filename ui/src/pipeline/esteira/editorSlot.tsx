// The photo editor panel as the review embeds it.
import { useEffect } from "react";
import type { Adjustments } from "../pixels/adjustments";

export interface EmbeddedEditorProps {
  url?: string;
  localPath?: string;
  nome?: string;
  display?: "window" | "modal";
  embed?: boolean;
  initialAdj?: Adjustments;
  onAdjChange?: (adj: Adjustments) => void;
}

/** Until the editor panel is part of the page the overlay applies the starting adjustments. */
export function EsteiraFotoEditor({ initialAdj, onAdjChange }: EmbeddedEditorProps) {
  useEffect(() => {
    if (initialAdj) onAdjChange?.(initialAdj);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return <p className="pending-view__text">Esta tela ainda está em construção.</p>;
}
