// The company's library of invitation layouts: company models and class layouts listed, opened in
// the editor, created, copied, imported from a layout file or an art image, exported, deleted and
// saved.
import { useCallback, useEffect, useMemo, useState } from "react";
import { extensionOf, fileNameOf, pickableImageExtensions, readImageDataUrl } from "../../platform/files/nativeFiles";
import {
  ArrowLeftIcon,
  DeleteIcon,
  DownloadIcon,
  EditIcon,
  PlusIcon,
  RefreshIcon,
  SearchIcon,
  UploadCloudIcon,
} from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { useStepNav } from "../../platform/ui/stepNav";
import { listConviteTurmas, type ConviteTurma } from "../api";
import { ConvitePreview } from "../ConvitePreview";
import { ConviteEditor } from "../editor/ConviteEditor";
import { layoutFromArt } from "../layoutFromArt";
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
  layoutCopy,
  pickOne,
  readTextFile,
  UNSAVED_LEAVE,
  withSavedFirst,
} from "./common";
import "./layout.css";

export type FiltroBiblioteca = "todos" | "modelos" | "turmas";

/** Company models first, then class layouts; the most recently updated first within each group. */
export function libraryOrder(
  layouts: readonly ConviteLayout[],
  filtro: FiltroBiblioteca = "todos",
  busca = "",
): ConviteLayout[] {
  const q = busca.trim().toLowerCase();
  return layouts
    .filter((l) =>
      filtro === "modelos" ? l.codigoTurmaId === null : filtro === "turmas" ? l.codigoTurmaId !== null : true,
    )
    .filter((l) => !q || [l.nome, l.descricao, l.turmaNome ?? ""].some((t) => t.toLowerCase().includes(q)))
    .sort((a, b) => {
      const ga = a.codigoTurmaId === null ? 0 : 1;
      const gb = b.codigoTurmaId === null ? 0 : 1;
      if (ga !== gb) return ga - gb;
      return a.atualizadoEm < b.atualizadoEm ? 1 : a.atualizadoEm > b.atualizadoEm ? -1 : 0;
    });
}

/** dd/mm/aaaa of a valid time, else null. */
export function shortDate(iso: string): string | null {
  const t = Date.parse(iso);
  if (!Number.isFinite(t)) return null;
  return new Date(t).toLocaleDateString("pt-BR", { day: "2-digit", month: "2-digit", year: "numeric" });
}

const turmaLabel = (t: ConviteTurma) => t.turma_nome || t.turma_codigo || `Turma ${t.codigo_turma_id}`;

export function ConviteBiblioteca({ tenantId, onBack }: { tenantId: string; onBack: () => void }) {
  const { notify } = useToast();
  const [lista, setLista] = useState<ConviteLayout[]>([]);
  const [offline, setOffline] = useState(false);
  const [carregando, setCarregando] = useState(true);
  const [erro, setErro] = useState<string | null>(null);
  const [filtro, setFiltro] = useState<FiltroBiblioteca>("todos");
  const [busca, setBusca] = useState("");
  const [turmas, setTurmas] = useState<ConviteTurma[]>([]);
  const [aberto, setAberto] = useState<ConviteLayout | null>(null);
  const [naoSalvo, setNaoSalvo] = useState(false);
  const [salvando, setSalvando] = useState(false);

  const carregar = useCallback(async () => {
    setCarregando(true);
    setErro(null);
    try {
      await syncPendingLayouts(tenantId).catch(() => undefined);
      const r = await listConviteLayouts(tenantId, null);
      setLista(r.layouts);
      setOffline(r.offline);
    } catch (err) {
      setErro(errorText(err, "Falha ao carregar os layouts."));
    } finally {
      setCarregando(false);
    }
  }, [tenantId]);

  useEffect(() => {
    void carregar();
    listConviteTurmas("turma").then(setTurmas, () => setTurmas([]));
  }, [carregar]);

  const abrir = (layout: ConviteLayout, unsaved: boolean) => {
    setAberto(layout);
    setNaoSalvo(unsaved);
  };
  const fechar = () => {
    if (naoSalvo && !window.confirm(UNSAVED_LEAVE)) return;
    setAberto(null);
    setNaoSalvo(false);
    void carregar();
  };
  const mudar = (layout: ConviteLayout) => {
    setAberto(layout);
    setNaoSalvo(true);
  };

  const salvar = async () => {
    if (!aberto) return;
    if (!aberto.nome.trim()) {
      notify("Dê um nome ao layout antes de salvar.", "error");
      return;
    }
    setSalvando(true);
    try {
      const r = await syncConviteLayout(tenantId, aberto);
      setAberto(r.template);
      setLista((l) => withSavedFirst(l, r.template));
      setNaoSalvo(false);
      if (r.sincronizado) notify("Layout salvo e disponível para toda a equipe.", "success");
      else
        notify(
          `Layout salvo neste computador. ${r.erro || "O servidor não respondeu"}. Ele sobe sozinho na próxima tentativa.`,
          "info",
        );
    } catch (err) {
      notify(errorText(err, "Falha ao salvar o layout."), "error");
    } finally {
      setSalvando(false);
    }
  };

  const novo = () => abrir({ ...newConviteLayout(null, null), nome: "Novo modelo de convite" }, true);
  const duplicar = (l: ConviteLayout) => abrir(layoutCopy(l, { nome: `${l.nome} (cópia)` }), true);
  const exportar = async (l: ConviteLayout) => {
    try {
      if (await exportLayoutFile(l)) notify("Layout exportado.", "success");
    } catch (err) {
      notify(errorText(err, "Falha ao exportar."), "error");
    }
  };
  const excluir = async (l: ConviteLayout) => {
    if (!window.confirm(`Excluir o layout "${l.nome}"? Isso não afeta os convites já gerados.`)) return;
    try {
      await deleteConviteLayout(tenantId, l);
    } catch (err) {
      notify(errorText(err, "Falha ao excluir o layout."), "error");
      return;
    }
    notify("Layout excluído.", "success");
    if (aberto?.id === l.id) {
      setAberto(null);
      setNaoSalvo(false);
    }
    await carregar();
  };
  const importar = async () => {
    try {
      const path = await pickOne({
        title: "Importar layout ou arte de convite",
        filters: [
          { name: "Layout ou arte", extensions: ["json", ...pickableImageExtensions] },
          { name: "Layout (JSON)", extensions: ["json"] },
          { name: "Imagens (PNG, JPG…)", extensions: [...pickableImageExtensions] },
        ],
      });
      if (!path) return;
      if (extensionOf(path) === "json") {
        abrir(importLayoutJson(await readTextFile(path), { tenant: tenantId, ids: lista.map((l) => l.id) }), true);
        notify("Layout importado. Salve para guardá-lo na biblioteca.", "success");
      } else {
        const nome = fileNameOf(path).replace(/\.[^.]*$/, "");
        abrir(await layoutFromArt(await readImageDataUrl(path), nome), true);
        notify("Arte importada. Ajuste a foto e os textos por cima e salve.", "success");
      }
    } catch (err) {
      notify(errorText(err, "Não foi possível importar esse arquivo."), "error");
    }
  };

  useStepNav(
    aberto
      ? {
          back: fechar,
          primary: {
            label: naoSalvo ? "Salvar layout" : "Salvo",
            onClick: () => void salvar(),
            disabled: !naoSalvo || salvando,
          },
        }
      : { back: onBack, primary: { label: "Novo modelo", onClick: novo } },
    [aberto === null, naoSalvo, salvando],
  );

  const mostrados = useMemo(() => libraryOrder(lista, filtro, busca), [lista, filtro, busca]);

  if (aberto) {
    const usarEm = aberto.codigoTurmaId === null ? "" : String(aberto.codigoTurmaId);
    return (
      <div className="convite-step convite-biblioteca convite-biblioteca--editor">
        <div className="convite-layout__barra">
          <button type="button" className="btn btn--ghost btn--sm" onClick={fechar}>
            <ArrowLeftIcon size={14} /> Biblioteca
          </button>
          <label className="convite-layout__select">
            Nome{" "}
            <input
              className="input"
              aria-label="Nome"
              placeholder="Nome do layout"
              value={aberto.nome}
              onChange={(e) => mudar({ ...aberto, nome: e.target.value })}
            />
          </label>
          <label className="convite-layout__select">
            Usar em{" "}
            <select
              className="input"
              aria-label="Usar em"
              value={usarEm}
              onChange={(e) => {
                const t = turmas.find((x) => String(x.codigo_turma_id) === e.target.value);
                mudar({
                  ...aberto,
                  codigoTurmaId: t ? t.codigo_turma_id : null,
                  turmaNome: t ? (t.turma_nome ?? null) : null,
                });
              }}
            >
              <option value="">Modelo da empresa (todas as turmas)</option>
              {usarEm && !turmas.some((t) => String(t.codigo_turma_id) === usarEm) && (
                <option value={usarEm}>{aberto.turmaNome || `Turma ${usarEm}`}</option>
              )}
              {turmas.map((t) => (
                <option key={t.codigo_turma_id} value={String(t.codigo_turma_id)}>
                  {turmaLabel(t)}
                </option>
              ))}
            </select>
          </label>
          {naoSalvo && <span className="convite-tag convite-tag--aviso">alterações não salvas</span>}
          <div className="convite-layout__acoes">
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => duplicar(aberto)}>
              Duplicar
            </button>
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => void exportar(aberto)}>
              <DownloadIcon size={14} /> Exportar
            </button>
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => void excluir(aberto)}>
              <DeleteIcon size={14} /> Excluir
            </button>
            <button type="button" className="btn btn--ghost btn--sm" disabled={salvando} onClick={() => void salvar()}>
              {salvando && <span className="spinner spinner--xs" />} Salvar
            </button>
          </div>
        </div>
        <ConviteEditor
          key={aberto.id}
          template={aberto}
          onChange={mudar}
          amostra={null}
          amostras={[]}
          onTrocarAmostra={() => {}}
        />
      </div>
    );
  }

  return (
    <div className="convite-step convite-biblioteca">
      <div className="convite-layout__barra">
        <label className="convite-search">
          <SearchIcon size={16} />
          <input
            className="input"
            type="search"
            placeholder="Buscar layout…"
            value={busca}
            onChange={(e) => setBusca(e.target.value)}
          />
        </label>
        <div className="convite-chips">
          {(
            [
              ["todos", "Todos"],
              ["modelos", "Modelos da empresa"],
              ["turmas", "De turmas"],
            ] as const
          ).map(([k, label]) => (
            <button
              key={k}
              type="button"
              className={`convite-chip${filtro === k ? " is-active" : ""}`}
              aria-pressed={filtro === k}
              onClick={() => setFiltro(k)}
            >
              {label}
            </button>
          ))}
        </div>
        {offline && (
          <span className="convite-tag" title="Não foi possível falar com o servidor">
            offline
          </span>
        )}
        <div className="convite-layout__acoes">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={carregando}
            onClick={() => void carregar()}
          >
            <RefreshIcon size={14} /> Atualizar
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Importar um layout .json exportado ou criar um layout a partir de uma arte PNG/JPG"
            onClick={() => void importar()}
          >
            <UploadCloudIcon size={14} /> Importar arte ou layout
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={novo}>
            <PlusIcon size={14} /> Novo modelo
          </button>
        </div>
      </div>
      {erro && <div className="convite-layout__erro">{erro}</div>}
      {carregando ? (
        <div className="convite-step__loading">
          <span className="spinner" /> Carregando a biblioteca de layouts…
        </div>
      ) : lista.length === 0 ? (
        <div className="convite-step__empty">
          <h3>Nenhum layout na biblioteca</h3>
          <p className="esteira__muted">
            {"Crie um "}
            <b>modelo da empresa</b>
            {" aqui e ele fica disponível para todas as turmas na Esteira de Convite. Já tem a arte pronta? Use "}
            <b>Importar arte ou layout</b>
            {" e solte o PNG/JPG: o layout nasce com ela no fundo."}
          </p>
          <button type="button" className="btn btn--primary" onClick={novo}>
            <PlusIcon size={14} /> Criar o primeiro modelo
          </button>
        </div>
      ) : (
        <div className="convite-biblioteca__grade">
          {mostrados.map((l) => {
            const data = shortDate(l.atualizadoEm);
            return (
              <div key={l.id} className="convite-biblioteca__card" data-layout={l.id}>
                <button
                  type="button"
                  className="convite-biblioteca__thumb"
                  title="Abrir no editor"
                  onClick={() => abrir(l, false)}
                >
                  <ConvitePreview template={l} maxPx={220} />
                </button>
                <strong className="convite-biblioteca__nome">{l.nome}</strong>
                <span className="esteira__muted convite-biblioteca__turma">
                  {l.codigoTurmaId === null ? "Modelo da empresa" : l.turmaNome || `Turma ${l.codigoTurmaId}`}
                  {l.serverId === null ? " · só neste PC" : ""}
                </span>
                <span className="esteira__muted">{`${l.pagina.largura}×${l.pagina.altura} mm${data ? ` · ${data}` : ""}`}</span>
                <div className="convite-biblioteca__acoes">
                  <button type="button" className="btn btn--ghost btn--sm" onClick={() => abrir(l, false)}>
                    <EditIcon size={14} /> Editar
                  </button>
                  <button type="button" className="btn btn--ghost btn--sm" onClick={() => duplicar(l)}>
                    Duplicar
                  </button>
                  <button
                    type="button"
                    className="btn btn--ghost btn--sm"
                    title="Exportar"
                    aria-label="Exportar"
                    onClick={() => void exportar(l)}
                  >
                    <DownloadIcon size={14} />
                  </button>
                  <button
                    type="button"
                    className="btn btn--ghost btn--sm"
                    title="Excluir"
                    aria-label="Excluir"
                    onClick={() => void excluir(l)}
                  >
                    <DeleteIcon size={14} />
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
