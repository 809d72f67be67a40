// The selection detail as a child window: loads the selection, then tells the other windows about
// each change; a deletion closes the window.
import { useEffect, useState } from "react";
import { CenteredSpinner } from "../../platform/CenteredSpinner";
import { closeCurrentWindow } from "../../platform/childwindows/openers";
import { emitSelectionChanged } from "../../platform/events";
import { getSelection } from "../api";
import { SelecaoDetalheModal } from "./SelecaoDetalheModal";
import type { Selecao } from "./status";

export function SelecaoDetalheWindow({ id }: { id: number }) {
  const [selecao, setSelecao] = useState<Selecao | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let live = true;
    if (!Number.isFinite(id)) {
      setFailed(true);
      return;
    }
    getSelection(id).then(
      (s) => live && setSelecao(s as Selecao),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [id]);

  if (failed) return <div className="win-center win-msg">Não foi possível carregar a seleção.</div>;
  if (!selecao) return <CenteredSpinner />;
  return (
    <SelecaoDetalheModal
      selecao={selecao}
      display="window"
      onClose={() => void closeCurrentWindow()}
      onChanged={() => emitSelectionChanged(id)}
      onRemoved={() => emitSelectionChanged(id, true)}
      onDeleted={() => void emitSelectionChanged(id, true).then(() => closeCurrentWindow())}
    />
  );
}
