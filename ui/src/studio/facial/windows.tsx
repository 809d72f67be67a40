// The graduate panels as the whole content of their child windows ("formando-fotos" and
// "editar-vinculos"). The photos window is rebuilt whenever the gallery's facial data changes
// in any window.
import { useState } from "react";
import { closeCurrentWindow, openPhotoLinksWindow } from "../../platform/childwindows/openers";
import { emitFacialChanged, onFacialChanged } from "../../platform/events";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { EditarVinculosPanel } from "./EditarVinculosPanel";
import { FormandoFotosPanel } from "./FormandoFotosPanel";

function numberOr(v: string | null): number | undefined {
  if (v === null || v.trim() === "") return undefined;
  const n = Number(v);
  return Number.isNaN(n) ? undefined : n;
}

export function FormandoFotosWindow({ params }: { params: URLSearchParams }) {
  const galeriaId = Number(params.get("galeriaId"));
  const usuarioId = params.get("usuarioId") ?? "";
  const formandoId = params.get("formandoId") ?? "";
  const nome = params.get("nome") || "Formando";
  const [generation, setGeneration] = useState(0);
  // a rebuild keeps the re-readings left as the last answer gave them, not as the window opened
  const [left, setLeft] = useState(() => numberOr(params.get("leiturasRestantes")));
  useWindowEvent(
    onFacialChanged,
    (p) => {
      if (p.galeriaId === galeriaId) setGeneration((g) => g + 1);
    },
    [galeriaId],
  );
  return (
    <div className="win-shell">
      <FormandoFotosPanel
        key={generation}
        display="window"
        galeriaId={galeriaId}
        usuarioId={usuarioId}
        formandoId={formandoId}
        nome={nome}
        leiturasRestantes={left}
        leiturasLimite={numberOr(params.get("leiturasLimite"))}
        onClose={() => void closeCurrentWindow()}
        onReadingsLeft={setLeft}
        onChanged={() => void emitFacialChanged(galeriaId)}
        onOpenEditVinculos={() => void openPhotoLinksWindow({ galeriaId, usuarioId, nome })}
      />
    </div>
  );
}

export function EditarVinculosWindow({ params }: { params: URLSearchParams }) {
  const galeriaId = Number(params.get("galeriaId"));
  return (
    <div className="win-shell">
      <EditarVinculosPanel
        display="window"
        galeriaId={galeriaId}
        usuarioId={params.get("usuarioId") ?? ""}
        nome={params.get("nome") || "Formando"}
        onClose={() => void closeCurrentWindow()}
        onSaved={() => void emitFacialChanged(galeriaId)}
      />
    </div>
  );
}
