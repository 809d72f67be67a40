// The layout step until the class's layout can be edited here: the batch takes the default
// layout (stored on this computer, not pending) and shows it with the first invitation.
import { useEffect, useMemo } from "react";
import type { UpdateState } from "../../pipeline/esteira/EsteiraView";
import type { EsteiraState } from "../../pipeline/esteira/state";
import { useStepNav } from "../../pipeline/esteira/stepNav";
import { ConvitePreview } from "../ConvitePreview";
import { newConviteLayout } from "../model";
import { loadLocalLayout, saveLocalLayout } from "../store";

export function ConviteLayoutPadrao({ state, update, tenantId, onBack, onNext }: { state: EsteiraState; update: UpdateState; tenantId: string; onBack: () => void; onNext: () => void }) {
  const convite = state.convite;
  const layout = useMemo(() => (convite.layoutId ? loadLocalLayout(tenantId, convite.layoutId) : null), [tenantId, convite.layoutId]);
  useEffect(() => {
    if (layout) return;
    const fresh = newConviteLayout(convite.codigoTurmaId, convite.turmaNome);
    saveLocalLayout(tenantId, fresh, false);
    update((s) => ({ convite: { ...s.convite, layoutId: fresh.id } }));
  }, [layout, tenantId, convite.codigoTurmaId, convite.turmaNome, update]);
  const incluidos = convite.itens.filter((i) => i.incluir);
  useStepNav({ back: onBack, primary: { label: "Continuar", onClick: onNext, disabled: !layout } }, [layout]);
  if (!layout) return null;
  return (
    <section className="convite-step">
      <h2>Layout do convite</h2>
      <p className="esteira__muted">
        {"Layout "}
        <b>{layout.nome}</b>
        {` · ${layout.pagina.largura}×${layout.pagina.altura} mm a ${layout.pagina.dpi} dpi.`}
      </p>
      <ConvitePreview template={layout} item={incluidos[0] ?? null} indice={0} total={Math.max(1, incluidos.length)} maxPx={420} />
    </section>
  );
}
