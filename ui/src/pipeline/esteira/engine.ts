// The window's upload engine as the hand-off reads it: a getter of the latest figures, so the
// waits of a running hand-off see every refresh of the engine.
import { useRef } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import type { EngineItem, HandoffEngine, HandoffTarget, TargetKind } from "./handoff";

interface EngineView {
  items?: readonly EngineItem[];
  activeCount: (kind: TargetKind, id: number) => number;
  addFiles?: (target: HandoffTarget, items: { file: File; name: string; meta: Record<string, unknown> }[]) => unknown;
  retryItem?: (id: EngineItem["id"]) => unknown;
  removeItem?: (id: EngineItem["id"]) => unknown;
}

export function useHandoffEngine(): () => HandoffEngine {
  const uploads = useUploads() as unknown as EngineView;
  const latest = useRef(uploads);
  latest.current = uploads;
  const engine = useRef<HandoffEngine>({
    items: () => latest.current.items ?? [],
    activeCount: (kind, id) => latest.current.activeCount(kind, id),
    addFiles: (target, files) => {
      const add = latest.current.addFiles;
      if (!add) throw new Error("Não foi possível adicionar os arquivos à fila.");
      return add(target, files);
    },
    retryItem: (id) => latest.current.retryItem?.(id),
    removeItem: (id) => latest.current.removeItem?.(id),
  });
  return () => engine.current;
}
