// The state of the layout library: the list (pending layouts sent first), the classes a layout can
// be used in, the layout open in the editor with its unsaved changes, and the library's actions.
import { useMemo, useState } from "react";
import { extensionOf, fileNameOf, pickableImageExtensions, readImageDataUrl } from "../../platform/files/nativeFiles";
import { useResource } from "../../platform/ui/useResource";
import { useToast } from "../../platform/ui/Toast";
import { useStepNav } from "../../platform/ui/stepNav";
import { listConviteTurmas, type ConviteTurma } from "../api";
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
import { libraryOrder, type FiltroBiblioteca } from "./libraryOrder";

const NO_LAYOUTS: { layouts: ConviteLayout[]; offline: boolean } = { layouts: [], offline: false };
const NO_TURMAS: ConviteTurma[] = [];

export function useBiblioteca(tenantId: string, onBack: () => void) {
  const { notify } = useToast();
  const biblioteca = useResource(
    async () => {
      await syncPendingLayouts(tenantId).catch(() => undefined);
      return listConviteLayouts(tenantId, null);
    },
    [tenantId],
    { initial: NO_LAYOUTS },
  );
  const turmas = useResource(() => listConviteTurmas("turma").catch(() => NO_TURMAS), [tenantId], {
    initial: NO_TURMAS,
  }).data;
  const lista = biblioteca.data.layouts;
  const carregar = biblioteca.reload;
  const [filtro, setFiltro] = useState<FiltroBiblioteca>("todos");
  const [busca, setBusca] = useState("");
  const [aberto, setAberto] = useState<ConviteLayout | null>(null);
  const [naoSalvo, setNaoSalvo] = useState(false);
  const [salvando, setSalvando] = useState(false);

  const abrir = (layout: ConviteLayout, unsaved: boolean) => {
    setAberto(layout);
    setNaoSalvo(unsaved);
  };
  const fechar = () => {
    if (naoSalvo && !window.confirm(UNSAVED_LEAVE)) return;
    setAberto(null);
    setNaoSalvo(false);
    carregar();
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
      biblioteca.setData((b) => ({ ...b, layouts: withSavedFirst(b.layouts, r.template) }));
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
    carregar();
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

  return {
    lista,
    mostrados,
    offline: biblioteca.data.offline,
    carregando: biblioteca.loading,
    erro: biblioteca.error ? errorText(biblioteca.error, "Falha ao carregar os layouts.") : null,
    turmas,
    filtro,
    setFiltro,
    busca,
    setBusca,
    aberto,
    naoSalvo,
    salvando,
    carregar,
    abrir,
    fechar,
    mudar,
    salvar: () => void salvar(),
    novo,
    duplicar,
    exportar: (l: ConviteLayout) => void exportar(l),
    excluir: (l: ConviteLayout) => void excluir(l),
    importar: () => void importar(),
  };
}

export type BibliotecaState = ReturnType<typeof useBiblioteca>;
