// The step layout of the invitation pipeline: finds or creates the class's layout, switches,
// creates, copies, imports, exports, deletes and saves layouts around the editor, and records the
// chosen layout in the batch.
import { useCallback, useEffect, useMemo, useState } from "react";
import { DeleteIcon, DownloadIcon, PlusIcon, UploadCloudIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import type { ConviteHostState, UpdateConviteHost } from "../stepHost";
import { useStepNav } from "../../platform/ui/stepNav";
import { ConviteEditor } from "../editor/ConviteEditor";
import { newConviteLayout, type ConviteLayout } from "../model";
import {
  deleteConviteLayout,
  importLayoutJson,
  listConviteLayouts,
  syncConviteLayout,
  syncPendingLayouts,
} from "../store";
import {
  errorText,
  exportLayoutFile,
  keepForNextSteps,
  layoutCopy,
  layoutLabel,
  pickOne,
  readTextFile,
  UNSAVED_SWITCH,
  withSavedFirst,
} from "./common";
import "./layout.css";

export interface ConviteLayoutStepProps {
  state: ConviteHostState;
  update: UpdateConviteHost;
  tenantId: string;
  onBack: () => void;
  onNext: () => void;
}

export function ConviteLayoutStep({ state, update, tenantId, onBack, onNext }: ConviteLayoutStepProps) {
  const { notify } = useToast();
  const { codigoTurmaId, turmaNome } = state.convite;
  const [lista, setLista] = useState<ConviteLayout[]>([]);
  const [atual, setAtual] = useState<ConviteLayout | null>(null);
  const [naoSalvo, setNaoSalvo] = useState(false);
  const [offline, setOffline] = useState(false);
  const [carregando, setCarregando] = useState(true);
  const [erro, setErro] = useState<string | null>(null);
  const [salvando, setSalvando] = useState(false);
  // undefined: the first included item; "": the sample data; else an item's id
  const [amostraId, setAmostraId] = useState<string | undefined>(undefined);

  const setLayoutId = useCallback(
    (id: string | null) =>
      update((s) => (s.convite.layoutId === id ? {} : { convite: { ...s.convite, layoutId: id } })),
    [update],
  );
  const abrir = useCallback(
    (layout: ConviteLayout | null, unsaved: boolean) => {
      setAtual(layout);
      setNaoSalvo(unsaved);
      setLayoutId(layout?.id ?? null);
    },
    [setLayoutId],
  );

  const carregar = useCallback(async () => {
    setCarregando(true);
    setErro(null);
    try {
      await syncPendingLayouts(tenantId).catch(() => undefined);
      const { layouts, offline: off } = await listConviteLayouts(tenantId, codigoTurmaId);
      setLista(layouts);
      setOffline(off);
      const found =
        layouts.find((l) => l.id === state.convite.layoutId) ??
        layouts.find((l) => codigoTurmaId !== null && l.codigoTurmaId === codigoTurmaId);
      if (found) abrir(found, false);
      else abrir(newConviteLayout(codigoTurmaId, turmaNome), true);
    } catch (err) {
      setErro(errorText(err, "Falha ao carregar os layouts."));
    } finally {
      setCarregando(false);
    }
    // the batch's layout id is read once per loading
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tenantId, codigoTurmaId, turmaNome, abrir]);

  useEffect(() => {
    void carregar();
  }, [carregar]);

  const incluidos = useMemo(() => state.convite.itens.filter((i) => i.incluir), [state.convite.itens]);
  const amostra =
    amostraId === undefined ? (incluidos[0] ?? null) : (incluidos.find((i) => i.id === amostraId) ?? null);

  const trocar = (id: string) => {
    const escolhido = lista.find((l) => l.id === id);
    if (!escolhido || escolhido.id === atual?.id) return;
    if (naoSalvo && !window.confirm(UNSAVED_SWITCH)) return;
    if (escolhido.codigoTurmaId === null && codigoTurmaId !== null) {
      abrir(
        layoutCopy(escolhido, {
          nome: turmaNome ? `${escolhido.nome} · ${turmaNome}` : escolhido.nome,
          codigoTurmaId,
          turmaNome,
        }),
        true,
      );
      notify("Modelo copiado para esta turma. As alterações não afetam a biblioteca.", "info");
    } else abrir(escolhido, false);
  };

  const salvar = async (): Promise<boolean> => {
    if (!atual) return false;
    setSalvando(true);
    try {
      const r = await syncConviteLayout(tenantId, atual);
      setAtual(r.template);
      setLista((l) => withSavedFirst(l, r.template));
      setNaoSalvo(false);
      setLayoutId(r.template.id);
      if (r.sincronizado) notify("Layout salvo e disponível para toda a equipe.", "success");
      else
        notify(
          `Layout salvo neste computador. ${r.erro || "O servidor não respondeu"}   ele sobe sozinho na próxima tentativa.`,
          "info",
        );
      return true;
    } catch (err) {
      notify(errorText(err, "Falha ao salvar o layout."), "error");
      return false;
    } finally {
      setSalvando(false);
    }
  };

  const importar = async () => {
    try {
      const path = await pickOne({
        title: "Importar layout de convite",
        filters: [{ name: "Layout (JSON)", extensions: ["json"] }],
      });
      if (!path) return;
      const layout = importLayoutJson(await readTextFile(path), { tenant: tenantId, ids: lista.map((l) => l.id) });
      abrir({ ...layout, codigoTurmaId, turmaNome }, true);
      notify("Layout importado. Salve para vinculá-lo à turma.", "success");
    } catch (err) {
      notify(errorText(err, "Arquivo de layout inválido."), "error");
    }
  };

  const exportar = async () => {
    if (!atual) return;
    try {
      if (await exportLayoutFile(atual)) notify("Layout exportado.", "success");
    } catch (err) {
      notify(errorText(err, "Falha ao exportar."), "error");
    }
  };

  const excluir = async () => {
    if (!atual || !window.confirm(`Excluir o layout "${atual.nome}"?`)) return;
    try {
      await deleteConviteLayout(tenantId, atual);
    } catch (err) {
      notify(errorText(err, "Falha ao excluir o layout."), "error");
      return;
    }
    notify("Layout excluído.", "success");
    abrir(null, false);
    await carregar();
  };

  const continuar = async () => {
    if (!atual) return;
    if (naoSalvo) {
      if (await salvar()) onNext();
      return;
    }
    keepForNextSteps(tenantId, atual);
    onNext();
  };

  useStepNav(
    {
      back: onBack,
      primary: {
        label: naoSalvo ? "Salvar e continuar" : "Continuar para as provas",
        onClick: () => void continuar(),
        disabled: !atual || salvando,
      },
    },
    [naoSalvo, atual === null, salvando],
  );

  const listado = atual ? lista.some((l) => l.id === atual.id) : false;

  return (
    <div className="convite-step convite-layout-step">
      <div className="convite-layout__barra">
        <label className="convite-layout__select">
          Layout{" "}
          <select
            className="input"
            aria-label="Layout"
            value={atual?.id ?? ""}
            onChange={(e) => trocar(e.target.value)}
            disabled={carregando}
          >
            {atual && !listado && <option value={atual.id}>{`${atual.nome} (não salvo)`}</option>}
            {!atual && <option value="" />}
            {lista.map((l) => (
              <option key={l.id} value={l.id}>
                {layoutLabel(l)}
              </option>
            ))}
          </select>
        </label>
        {naoSalvo && <span className="convite-tag convite-tag--aviso">alterações não salvas</span>}
        {offline && (
          <span className="convite-tag" title="Não foi possível falar com o servidor">
            offline
          </span>
        )}
        <div className="convite-layout__acoes">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            onClick={() => abrir(newConviteLayout(codigoTurmaId, turmaNome), true)}
          >
            <PlusIcon size={14} /> Novo
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={!atual}
            onClick={() =>
              atual && abrir(layoutCopy(atual, { nome: `${atual.nome} (cópia)`, codigoTurmaId, turmaNome }), true)
            }
          >
            Duplicar
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => void importar()}>
            <UploadCloudIcon size={14} /> Importar
          </button>
          <button type="button" className="btn btn--ghost btn--sm" disabled={!atual} onClick={() => void exportar()}>
            <DownloadIcon size={14} /> Exportar
          </button>
          <button type="button" className="btn btn--ghost btn--sm" disabled={!atual} onClick={() => void excluir()}>
            <DeleteIcon size={14} /> Excluir
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={!atual || salvando}
            onClick={() => void salvar()}
          >
            {salvando && <span className="spinner spinner--xs" />} Salvar
          </button>
        </div>
      </div>
      {erro && <div className="convite-layout__erro">{erro}</div>}
      {carregando && !atual ? (
        <div className="convite-step__loading">
          <span className="spinner" /> Carregando layouts da turma…
        </div>
      ) : atual ? (
        <ConviteEditor
          key={atual.id}
          template={atual}
          onChange={(l) => {
            setAtual(l);
            setNaoSalvo(true);
          }}
          amostra={amostra}
          amostras={incluidos}
          onTrocarAmostra={(id) => setAmostraId(id)}
        />
      ) : (
        <div className="convite-step__empty">
          <h3>Nenhum layout aberto</h3>
          <p className="esteira__muted">Crie um layout novo ou importe um arquivo para começar.</p>
        </div>
      )}
    </div>
  );
}
