// The selection detail as a child window: loads the selection, then tells the other windows about
// each change; a deletion closes the window.
import { CenteredSpinner } from "../../platform/CenteredSpinner";
import { closeCurrentWindow } from "../../platform/childwindows/openers";
import { emitSelectionChanged } from "../../platform/events";
import { useResource } from "../../platform/ui/useResource";
import { getSelection } from "../api";
import { SelecaoDetalheModal } from "./SelecaoDetalheModal";
import type { Selecao } from "./status";

export function SelecaoDetalheWindow({ id }: { id: number }) {
  const valid = Number.isFinite(id);
  const loaded = useResource(async () => (await getSelection(id)) as Selecao, [id], { initial: null, enabled: valid });
  const selecao = loaded.data;
  if (!valid || loaded.error) return <div className="win-center win-msg">Não foi possível carregar a seleção.</div>;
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
