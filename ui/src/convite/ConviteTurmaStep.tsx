// The step turma of the invitation pipeline: where the photos come from, the class, and the batch
// loaded from the backend (one item per graduate).
import { useEffect, useRef, useState } from "react";
import { CheckSquareIcon } from "../platform/ui/icons";
import { useToast } from "../platform/ui/Toast";
import { errorMessage } from "../platform/errors/errorMessage";
import type { ConviteHostState, UpdateConviteHost } from "./stepHost";
import { useStepNav } from "../platform/ui/stepNav";
import { useResource } from "../platform/ui/useResource";
import {
  listConviteGalerias,
  listConviteRows,
  listConviteTurmas,
  type ConviteGaleria,
  type ConviteOrigem,
  type ConviteTurma,
} from "./api";
import { groupConviteRows, keepItemChoices } from "./rows";
import "./conviteSteps.css";
import { ConviteBusca } from "./ConviteBusca";

export const conviteOrigens: readonly { value: ConviteOrigem; label: string; hint: string }[] = [
  {
    value: "convite",
    label: "Fotos de convite",
    hint: "A foto que o formando marcou como convite na seleção do Estúdio.",
  },
  {
    value: "selecao",
    label: "Seleções do Estúdio",
    hint: "Qualquer foto das seleções da turma, mesmo sem a marca de convite.",
  },
  {
    value: "galeria",
    label: "Galerias",
    hint: "Fotos de galeria já vinculadas ao formando pelo reconhecimento facial.",
  },
  {
    value: "turma",
    label: "Todas as turmas",
    hint: "Parte da lista de formandos; a foto entra depois, do computador.",
  },
];

const EMPTY_TEXT: Record<ConviteOrigem, string> = {
  convite:
    "Assim que um formando marcar a foto de convite na seleção, a turma dele aparece aqui. Enquanto isso, tente outra origem acima.",
  selecao: "Nenhuma turma tem seleção do Estúdio com fotos.",
  galeria: "Nenhuma galeria da empresa tem fotos vinculadas a formandos pela facial.",
  turma: "Nenhuma turma com formando ativo.",
};

const NO_TURMAS: ConviteTurma[] = [];

/** The classes whose name or code contains the search text (case and surrounding blanks ignored). */
export function filterTurmas(turmas: readonly ConviteTurma[], busca: string): ConviteTurma[] {
  const q = busca.trim().toLowerCase();
  if (!q) return [...turmas];
  return turmas.filter(
    (t) => (t.turma_nome ?? "").toLowerCase().includes(q) || (t.turma_codigo ?? "").toLowerCase().includes(q),
  );
}

export function ConviteTurmaStep({
  state,
  update,
  onNext,
}: {
  state: ConviteHostState;
  update: UpdateConviteHost;
  tenantId: string;
  onNext: () => void;
}) {
  const { notify } = useToast();
  const [origem, setOrigem] = useState<ConviteOrigem>("convite");
  const [busca, setBusca] = useState("");
  const [galerias, setGalerias] = useState<ConviteGaleria[]>([]);
  const [galeriaId, setGaleriaId] = useState<number | null>(null);
  // the class whose galleries the select lists: the chosen gallery goes only with this class
  const [galeriasDe, setGaleriasDe] = useState<number | null>(null);
  const [choosing, setChoosing] = useState<number | null>(null);
  const galeriaReq = useRef(0);
  const convite = state.convite;

  const { data: turmas, loading } = useResource(
    async (signal) => {
      try {
        return await listConviteTurmas(origem);
      } catch (err) {
        if (!signal.aborted) notify(errorMessage(err, "Não foi possível carregar as turmas."), "error");
        return [];
      }
    },
    [origem],
    { initial: NO_TURMAS, keepPrevious: false },
  );

  const loadGalerias = (codigoTurmaId: number) => {
    if (origem !== "galeria" || codigoTurmaId === galeriasDe) return;
    const req = ++galeriaReq.current;
    listConviteGalerias(codigoTurmaId)
      .catch(() => [] as ConviteGaleria[])
      .then((list) => {
        if (req !== galeriaReq.current) return;
        setGalerias(list);
        setGaleriasDe(codigoTurmaId);
        setGaleriaId(null);
      });
  };

  useEffect(() => {
    if (origem === "galeria" && convite.codigoTurmaId !== null) loadGalerias(convite.codigoTurmaId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [origem]);

  const chooseOrigem = (o: ConviteOrigem) => {
    if (o === origem) return;
    galeriaReq.current++;
    setGalerias([]);
    setGaleriaId(null);
    setGaleriasDe(null);
    setOrigem(o);
  };

  const chooseTurma = async (t: ConviteTurma) => {
    if (choosing !== null) return;
    setChoosing(t.codigo_turma_id);
    try {
      const withGaleria = origem === "galeria" && galeriaId !== null && galeriasDe === t.codigo_turma_id;
      const rows = await listConviteRows(t.codigo_turma_id, { origem, galeriaId: withGaleria ? galeriaId : undefined });
      if (rows.length === 0) {
        notify(
          origem === "turma"
            ? "Esta turma não tem formandos ativos."
            : "Nenhuma foto encontrada nesta turma para a origem escolhida.",
          "info",
        );
        return;
      }
      const fresh = groupConviteRows(rows);
      update((s) => {
        const same = s.convite.codigoTurmaId === t.codigo_turma_id;
        return {
          convite: {
            codigoTurmaId: t.codigo_turma_id,
            turmaNome: t.turma_nome,
            turmaCodigo: t.turma_codigo,
            layoutId: same ? s.convite.layoutId : null,
            itens: same ? keepItemChoices(s.convite.itens, fresh) : fresh,
          },
        };
      });
      onNext();
    } catch (err) {
      notify(errorMessage(err, "Falha ao carregar os convites da turma."), "error");
    } finally {
      setChoosing(null);
    }
  };

  const ready = convite.codigoTurmaId !== null && convite.itens.length > 0;
  useStepNav(
    ready ? { primary: { label: `Continuar com ${convite.itens.length} formando(s)`, onClick: onNext } } : null,
    [ready, convite.itens.length],
  );

  const shown = filterTurmas(turmas, busca);
  const busy = choosing !== null;
  const hint = conviteOrigens.find((o) => o.value === origem)?.hint;

  return (
    <div className="convite-step">
      <h2>Turma do convite</h2>
      <p className="esteira__muted">
        Escolha de onde vêm as fotos e depois a turma. Cada turma tem o seu layout — a lista muda conforme a origem.
      </p>
      <div className="convite-chips" role="group" aria-label="Origem das fotos">
        {conviteOrigens.map((o) => (
          <button
            key={o.value}
            type="button"
            className={`convite-chip${o.value === origem ? " is-active" : ""}`}
            aria-pressed={o.value === origem}
            title={o.hint}
            disabled={busy}
            onClick={() => chooseOrigem(o.value)}
          >
            {o.label}
          </button>
        ))}
      </div>
      <p className="esteira__muted convite-step__hint">{hint}</p>
      <div className="convite-step__bar">
        <ConviteBusca value={busca} onChange={setBusca} placeholder="Buscar turma pelo nome ou código…" />
        {origem === "galeria" && galerias.length > 0 && (
          <label className="convite-step__galeria">
            <span>Galeria</span>
            <select
              className="input"
              value={galeriaId ?? ""}
              onChange={(e) => setGaleriaId(e.target.value === "" ? null : Number(e.target.value))}
            >
              <option value="">Todas as galerias da turma</option>
              {galerias.map((g) => (
                <option key={g.galeria_id} value={g.galeria_id}>
                  {`${g.galeria_nome || `Galeria ${g.galeria_id}`} · ${g.qtd_fotos_vinculadas} foto(s) com formando`}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      {loading ? (
        <p className="convite-step__loading">
          <span className="spinner" /> Carregando turmas…
        </p>
      ) : shown.length === 0 ? (
        <div className="convite-step__empty">
          <h3>Nenhuma turma nesta origem</h3>
          <p className="esteira__muted">{EMPTY_TEXT[origem]}</p>
        </div>
      ) : (
        <div className="convite-turmas">
          {shown.map((t) => (
            <TurmaCard
              key={t.codigo_turma_id}
              turma={t}
              origem={origem}
              active={convite.codigoTurmaId === t.codigo_turma_id}
              loading={choosing === t.codigo_turma_id}
              disabled={busy}
              onEnter={() => loadGalerias(t.codigo_turma_id)}
              onChoose={() => void chooseTurma(t)}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function TurmaCard({
  turma: t,
  origem,
  active,
  loading,
  disabled,
  onEnter,
  onChoose,
}: {
  turma: ConviteTurma;
  origem: ConviteOrigem;
  active: boolean;
  loading: boolean;
  disabled: boolean;
  onEnter: () => void;
  onChoose: () => void;
}) {
  const formandos = t.qtd_formandos ?? t.qtd_selecoes ?? 0;
  const fotos = t.qtd_fotos ?? t.qtd_fotos_convite ?? 0;
  const comLayout = t.template_id !== undefined && t.template_id !== null;
  return (
    <button
      type="button"
      className={`convite-turma${active ? " is-active" : ""}`}
      data-turma={t.codigo_turma_id}
      disabled={disabled}
      onMouseEnter={onEnter}
      onClick={onChoose}
    >
      <strong className="convite-turma__nome">
        {t.turma_nome || `Turma ${t.codigo_turma_id}`} {loading && <span className="spinner spinner--xs" />}
      </strong>
      <span className="esteira__muted">{t.turma_codigo || "sem código"}</span>
      <span className="convite-turma__nums">
        <span title="Formandos ativos na turma">{formandos} formando(s)</span>
        {" · "}
        {origem === "turma"
          ? "sem fotos ainda"
          : `${fotos} foto(s)${t.qtd_formandos_com_foto !== undefined && t.qtd_formandos_com_foto !== null ? ` · ${t.qtd_formandos_com_foto} formando(s)` : ""}`}
      </span>
      {comLayout ? (
        <span className="convite-tag convite-tag--ok" title="Esta turma já tem um layout de convite salvo">
          <CheckSquareIcon size={12} /> com layout
        </span>
      ) : (
        <span className="convite-tag" title="Você vai criar o layout desta turma na etapa seguinte">
          sem layout
        </span>
      )}
    </button>
  );
}
