// The step provas of the invitation pipeline: every included invitation drawn with the class's
// layout, with a search, a quality switch, warnings for missing high-resolution photos and for
// pictures that failed to load, and the per-invitation adjustment dialog.
import { useCallback, useEffect, useMemo, useState } from "react";
import { authorizeLocalPreviews } from "../../platform/files/localAssets";
import type { ConviteHostState, UpdateConviteHost } from "../stepHost";
import { useStepNav } from "../../platform/ui/stepNav";
import { ConvitePreview } from "../ConvitePreview";
import { hasHighResPhoto } from "../images";
import type { ConviteItem } from "../model";
import type { ConviteFalha } from "../render";
import { loadLocalLayout } from "../store";
import { ConviteAjusteModal, type AjustePatch } from "./ConviteAjusteModal";
import "../conviteSteps.css";
import "./provas.css";
import { ConviteBusca } from "../ConviteBusca";

export const hasAdjustments = (i: ConviteItem) =>
  Object.keys(i.enquadramento ?? {}).length > 0 || Object.keys(i.overrides ?? {}).length > 0;

const falhaText = (f: ConviteFalha) =>
  f.tipo === "arte" ? "arte" : f.tipo === "mascara" ? "máscara" : f.tipo === "foto" ? "foto" : "imagem";

export function ConviteProvasStep({
  state,
  update,
  tenantId,
  onBack,
  onNext,
}: {
  state: ConviteHostState;
  update: UpdateConviteHost;
  tenantId: string;
  onBack: () => void;
  onNext: () => void;
}) {
  const convite = state.convite;
  const layout = useMemo(
    () => (convite.layoutId ? loadLocalLayout(tenantId, convite.layoutId) : null),
    [tenantId, convite.layoutId],
  );
  const incluidos = useMemo(() => convite.itens.filter((i) => i.incluir), [convite.itens]);
  const [busca, setBusca] = useState("");
  const [alta, setAlta] = useState(true);
  const [aberto, setAberto] = useState<string | null>(null);
  const [falhas, setFalhas] = useState<Record<string, ConviteFalha[]>>({});
  // photos from the computer are drawn only once allowed in this session
  const [liberado, setLiberado] = useState(false);
  useEffect(() => {
    const paths = convite.itens.flatMap((i) => i.fotos.map((f) => f.localPath).filter((p): p is string => Boolean(p)));
    void authorizeLocalPreviews(paths).finally(() => setLiberado(true));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useStepNav(
    {
      back: onBack,
      primary: {
        label: `Gerar ${incluidos.length} convite(s)`,
        onClick: onNext,
        disabled: !layout || incluidos.length === 0,
      },
    },
    [incluidos.length, layout],
  );

  const noteFalhas = useCallback((id: string, list: ConviteFalha[]) => {
    setFalhas((prev) => {
      if ((prev[id]?.length ?? 0) === 0 && list.length === 0) return prev;
      return { ...prev, [id]: list };
    });
  }, []);

  if (!layout) {
    return (
      <section className="convite-step convite-provas">
        <h2>Layout não encontrado</h2>
        <p className="esteira__muted">Volte à etapa anterior e escolha (ou salve) o layout da turma.</p>
      </section>
    );
  }

  const q = busca.trim().toLowerCase();
  const shown = incluidos
    .map((item, indice) => ({ item, indice }))
    .filter(({ item }) => !q || item.formandoNome.toLowerCase().includes(q));
  const semAlta = incluidos.filter((i) => !hasHighResPhoto(i));
  const algumAjuste = convite.itens.some(hasAdjustments);
  const changeItem = (id: string, patch: AjustePatch) =>
    update((s) => ({
      convite: { ...s.convite, itens: s.convite.itens.map((i) => (i.id === id ? { ...i, ...patch } : i)) },
    }));
  const clearAll = () =>
    update((s) => ({
      convite: { ...s.convite, itens: s.convite.itens.map((i) => ({ ...i, enquadramento: {}, overrides: {} })) },
    }));
  const openIndex = aberto ? incluidos.findIndex((i) => i.id === aberto) : -1;
  const open = openIndex >= 0 ? { item: incluidos[openIndex], indice: openIndex } : undefined;

  return (
    <section className="convite-step convite-provas">
      <h2>Provas dos convites</h2>
      <p className="esteira__muted">
        {`${incluidos.length} convite(s) montados com o layout `}
        <b>{layout.nome}</b>
        {". Clique em um card para ajustar o enquadramento da foto ou os textos daquele formando."}
      </p>
      <div className="convite-step__bar">
        <ConviteBusca value={busca} onChange={setBusca} placeholder="Buscar formando…" />
        <button
          type="button"
          className={`convite-chip${alta ? " is-active" : ""}`}
          aria-pressed={alta}
          title={
            alta
              ? "As provas estão usando a foto em alta (o mesmo arquivo da gráfica). Desligue se a turma for grande e a lista ficar lenta."
              : "As provas estão usando a miniatura — mais rápido, mas não mostra a qualidade real."
          }
          onClick={() => setAlta((a) => !a)}
        >
          {alta ? "Provas em alta" : "Provas rápidas"}
        </button>
        {algumAjuste && (
          <button
            type="button"
            className="btn btn--ghost"
            title="Volta todos os convites ao enquadramento e aos textos do layout"
            onClick={clearAll}
          >
            ↺ Limpar todos os ajustes
          </button>
        )}
      </div>
      {semAlta.length > 0 && (
        <p className="convite-provas__aviso" title={semAlta.map((i) => i.formandoNome).join(", ")}>
          <b>{`${semAlta.length} convite(s) sem foto em alta.`}</b>
          {
            " Só existe miniatura para esses formandos e a impressão sai com pouca resolução. Volte em Formandos e escolha outra foto, ou aponte o arquivo original do computador."
          }
        </p>
      )}
      <div className="convite-provas__grid" hidden={!liberado}>
        {liberado &&
          shown.map(({ item, indice }) => {
            const f = falhas[item.id] ?? [];
            return (
              <button
                type="button"
                key={item.id}
                className={`convite-prova${f.length > 0 ? " has-falha" : ""}`}
                data-item={item.id}
                data-indice={indice + 1}
                title="Ajustar este convite"
                onClick={() => setAberto(item.id)}
              >
                <ConvitePreview
                  template={layout}
                  item={item}
                  indice={indice}
                  total={incluidos.length}
                  maxPx={260}
                  alta={alta}
                  onFalhas={(list) => noteFalhas(item.id, list)}
                />
                <span className="convite-prova__nome">{item.formandoNome}</span>
                <span className="convite-prova__tags">
                  {!hasHighResPhoto(item) && (
                    <span className="convite-prova__tag" title="Sem foto em alta: a impressão sai com pouca resolução">
                      sem alta
                    </span>
                  )}
                  {hasAdjustments(item) && (
                    <span className="convite-prova__tag" title="Este convite tem ajustes próprios">
                      ajustado
                    </span>
                  )}
                  {f.length > 0 && (
                    <span
                      className="convite-prova__tag convite-prova__tag--falha"
                      title={f.map((x) => `${falhaText(x)}: ${x.mensagem}`).join("\n")}
                    >
                      falha ao carregar
                    </span>
                  )}
                </span>
              </button>
            );
          })}
      </div>
      {open && (
        <ConviteAjusteModal
          template={layout}
          item={open.item}
          indice={open.indice}
          total={incluidos.length}
          onClose={() => setAberto(null)}
          onChange={(patch) => changeItem(open.item.id, patch)}
        />
      )}
    </section>
  );
}
