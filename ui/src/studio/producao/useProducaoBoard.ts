// The production board's state: its columns, cards and the selections behind them, loaded in two
// steps (the board first, then each column's selections), and every change staff make to it, shown
// at once and sent to the backend after (a failed send reloads the board).
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { ApiError } from "../../platform/api";
import { openDeadlinesWindow, openProductionDetailWindow } from "../../platform/childwindows/openers";
import { errorMessage } from "../../platform/errors/errorMessage";
import { onDeliveryConfigChanged, onProductionChanged } from "../../platform/events";
import { useToast } from "../../platform/ui/Toast";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { listSelections } from "../api";
import {
  createColumn,
  deleteColumn,
  getColumnCards,
  getDeliveryConfig,
  getKanbanBoard,
  moveCard,
  moveCards,
  reorderCards,
  reorderColumns,
  updateColumn,
  type KanbanCard,
  type KanbanColuna,
} from "./api";
import {
  groupCards,
  lastColumnId,
  planSingleMove,
  sortBoard,
  tickedInOrder,
  type BoardSelecao,
  type ListKey,
  type SortKey,
} from "./board";
import { defaultDeadlineLevels, type PrazoNivel } from "./deadline";

export const NEW_COLUMN_COLOR = "#64748b";
const onLevelsChanged = (cb: (p: { config: PrazoNivel[] }) => void) => onDeliveryConfigChanged<PrazoNivel>(cb);

export type DetailTab = "detalhes" | "entrega";

/** The board's data and the load that fills it. */
function useBoardData() {
  const { notify } = useToast();
  const [columns, setColumns] = useState<KanbanColuna[]>([]);
  const [cards, setCards] = useState<KanbanCard[]>([]);
  const [selections, setSelections] = useState<Map<number, BoardSelecao>>(() => new Map());
  const [levels, setLevels] = useState<readonly PrazoNivel[]>(defaultDeadlineLevels);
  const [loading, setLoading] = useState(true);
  const [loadingSelections, setLoadingSelections] = useState(false);
  const loadSeq = useRef(0);

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    const current = () => seq === loadSeq.current;
    setLoading(true);
    let cols: KanbanColuna[];
    let boardCards: KanbanCard[];
    try {
      const [board, config] = await Promise.all([getKanbanBoard(), getDeliveryConfig().catch(() => null)]);
      if (!current()) return;
      cols = Array.isArray(board?.colunas) ? board.colunas : [];
      boardCards = Array.isArray(board?.selecoes) ? board.selecoes : [];
      setColumns(cols);
      setCards(boardCards);
      if (Array.isArray(config?.config) && config.config.length > 0) setLevels(config.config);
      setLoading(false);
      setLoadingSelections(true);
    } catch (err) {
      if (!current()) return;
      notify(errorMessage(err, "Erro ao carregar a produção"), "error");
      setLoading(false);
      setLoadingSelections(false);
      return;
    }
    let merged = new Map<number, BoardSelecao>();
    let missingRoute = false;
    const answers = await Promise.all(
      cols.map((c) =>
        getColumnCards(c.id).then(
          (a) => ({ a }),
          (e: unknown) => ({ e }),
        ),
      ),
    );
    for (const r of answers) {
      if ("e" in r) {
        if (r.e instanceof ApiError && r.e.status === 404) missingRoute = true;
        continue;
      }
      const list = r.a?.selecoes;
      if (Array.isArray(list)) for (const s of list as BoardSelecao[]) merged.set(Number(s.id), s);
    }
    if (missingRoute) {
      const all = await listSelections().catch(() => []);
      merged = new Map((Array.isArray(all) ? (all as BoardSelecao[]) : []).map((s) => [Number(s.id), s]));
    }
    if (!current()) return;
    const onBoard = new Set(boardCards.map((c) => c.selecao_id));
    setSelections(new Map([...merged].filter(([id]) => onBoard.has(id))));
    setLoadingSelections(false);
  }, [notify]);

  useEffect(() => {
    void load();
    return () => {
      loadSeq.current += 1;
    };
  }, [load]);

  useWindowEvent<void>(onProductionChanged, () => void load());
  useWindowEvent(onLevelsChanged, (p) => setLevels(p.config));

  return {
    columns,
    setColumns,
    cards,
    setCards,
    selections,
    levels,
    setLevels,
    loading,
    loadingSelections,
    load,
  };
}

type BoardData = ReturnType<typeof useBoardData>;

/** Moving cards: one by drag and drop, the ticked ones together, or all by a sort key. */
function useCardMoves(data: BoardData) {
  const { notify } = useToast();
  const { cards, setCards, selections, load } = data;
  const [ticked, setTicked] = useState<Set<number>>(() => new Set());
  const [bulkTarget, setBulkTarget] = useState("");
  const [bulkBusy, setBulkBusy] = useState(false);
  const [dragged, setDragged] = useState<number | null>(null);
  const [overColumn, setOverColumn] = useState<number | null>(null);
  const [sortMenuOpen, setSortMenuOpen] = useState(false);

  // the latest board for handlers that run after awaits
  const cardsRef = useRef(cards);
  cardsRef.current = cards;
  const tickedRef = useRef(ticked);
  tickedRef.current = ticked;

  const singleMove = async (sid: number, columnId: number, beforeId: number | null) => {
    const plan = planSingleMove(cardsRef.current, sid, columnId, beforeId, new Date().toISOString());
    if (!plan) return;
    setCards(plan.cards);
    try {
      if (plan.changedColumn) await moveCard(sid, columnId, plan.ordem);
      await reorderCards(plan.order.map((id, i) => ({ selecao_id: id, ordem: i })));
    } catch (err) {
      notify(errorMessage(err, "Erro ao mover a seleção"), "error");
      void load();
    }
  };

  const bulkMove = async (columnId: number) => {
    const ids = tickedInOrder(cardsRef.current, tickedRef.current);
    if (ids.length === 0) return;
    const now = new Date().toISOString();
    const moving = new Set(ids);
    setCards((cs) => cs.map((c) => (moving.has(c.selecao_id) ? { ...c, coluna_id: columnId, moved_at: now } : c)));
    setTicked(new Set());
    try {
      await moveCards(ids, columnId);
      notify(`${ids.length} seleção(ões) movida(s)`, "success");
    } catch (err) {
      notify(errorMessage(err, "Erro ao mover as seleções"), "error");
    }
    void load();
  };

  const drop = (e: DragEvent, columnId: number, beforeId: number | null) => {
    e.preventDefault();
    const fromData = Number(e.dataTransfer.getData("text/plain"));
    const sid = Number.isFinite(fromData) && fromData > 0 ? fromData : dragged;
    setOverColumn(null);
    setDragged(null);
    if (sid === null) return;
    if (ticked.has(sid) && ticked.size > 1) void bulkMove(columnId);
    else void singleMove(sid, columnId, beforeId);
  };

  const tick = (ids: number[], on: boolean) =>
    setTicked((t) => {
      const next = new Set(t);
      for (const id of ids) {
        if (on) next.add(id);
        else next.delete(id);
      }
      return next;
    });

  const moveTicked = async () => {
    if (!bulkTarget || bulkBusy) return;
    setBulkBusy(true);
    try {
      await bulkMove(Number(bulkTarget));
      setBulkTarget("");
    } finally {
      setBulkBusy(false);
    }
  };

  const reorganize = async (key: SortKey) => {
    setSortMenuOpen(false);
    const sorted = sortBoard(cardsRef.current, selections, key);
    setCards(sorted.cards);
    try {
      await reorderCards(sorted.ordens);
      notify("Cards reorganizados", "success");
    } catch (err) {
      notify(errorMessage(err, "Erro ao reorganizar"), "error");
      void load();
    }
  };

  return {
    ticked,
    setTicked,
    tick,
    bulkTarget,
    setBulkTarget,
    bulkBusy,
    moveTicked,
    dragged,
    setDragged,
    overColumn,
    setOverColumn,
    drop,
    sortMenuOpen,
    setSortMenuOpen,
    reorganize,
  };
}

/** The columns: added, renamed, recoloured, flagged, shifted and deleted. */
function useColumnEdits(data: BoardData) {
  const { notify } = useToast();
  const { columns, setColumns, load } = data;
  const [openMenu, setOpenMenu] = useState<number | null>(null);
  const [renaming, setRenaming] = useState<{ id: number; nome: string } | null>(null);
  const [deleting, setDeleting] = useState<KanbanColuna | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [addName, setAddName] = useState("");
  const columnsRef = useRef(columns);
  columnsRef.current = columns;
  const renamingRef = useRef(renaming);

  const addColumn = async () => {
    const nome = addName.trim();
    if (!nome) return;
    try {
      await createColumn(nome, NEW_COLUMN_COLOR);
      setAddName("");
      setAddOpen(false);
      void load();
    } catch (err) {
      notify(errorMessage(err, "Erro ao criar coluna"), "error");
    }
  };

  const startRename = (c: KanbanColuna) => {
    const r = { id: c.id, nome: c.nome ?? "" };
    renamingRef.current = r;
    setRenaming(r);
    setOpenMenu(null);
  };
  const editRename = (id: number, nome: string) => {
    const r = { id, nome };
    renamingRef.current = r;
    setRenaming(r);
  };
  const cancelRename = () => {
    renamingRef.current = null;
    setRenaming(null);
  };
  const commitRename = async () => {
    const r = renamingRef.current;
    if (!r) return;
    renamingRef.current = null;
    setRenaming(null);
    const nome = r.nome.trim();
    if (!nome) return;
    try {
      await updateColumn(r.id, { nome });
      setColumns((cs) => cs.map((c) => (c.id === r.id ? { ...c, nome } : c)));
    } catch (err) {
      notify(errorMessage(err, "Erro ao renomear coluna"), "error");
    }
  };

  const recolor = (id: number, cor: string) => {
    setColumns((cs) => cs.map((c) => (c.id === id ? { ...c, cor } : c)));
    updateColumn(id, { cor }).catch((err: unknown) => notify(errorMessage(err, "Erro ao alterar a cor"), "error"));
  };

  const setFlag = async (id: number, flag: "recebe_selecao" | "finaliza_selecao") => {
    setOpenMenu(null);
    try {
      await updateColumn(id, { [flag]: true });
      setColumns((cs) => cs.map((c) => ({ ...c, [flag]: c.id === id ? 1 : 0 })));
    } catch (err) {
      notify(errorMessage(err, "Erro ao atualizar a coluna"), "error");
    }
  };

  const shiftColumn = async (id: number, by: -1 | 1) => {
    setOpenMenu(null);
    const cs = columnsRef.current;
    const i = cs.findIndex((c) => c.id === id);
    const j = i + by;
    if (i < 0 || j < 0 || j >= cs.length) return;
    const next = [...cs];
    [next[i], next[j]] = [next[j], next[i]];
    setColumns(next);
    try {
      await reorderColumns(next.map((c) => c.id));
    } catch (err) {
      notify(errorMessage(err, "Erro ao reordenar colunas"), "error");
      void load();
    }
  };

  const confirmDelete = async () => {
    const c = deleting;
    if (!c) return;
    try {
      await deleteColumn(c.id);
      setDeleting(null);
      void load();
    } catch (err) {
      setDeleting(null);
      notify(errorMessage(err, "Erro ao excluir coluna"), "error");
    }
  };

  return {
    openMenu,
    setOpenMenu,
    renaming,
    startRename,
    editRename,
    cancelRename,
    commitRename,
    recolor,
    setFlag,
    shiftColumn,
    deleting,
    setDeleting,
    confirmDelete,
    addOpen,
    setAddOpen,
    addName,
    setAddName,
    addColumn,
  };
}

/** The production board's whole state and its actions, for ProducaoView and its pieces. */
export function useProducaoBoard() {
  const data = useBoardData();
  const moves = useCardMoves(data);
  const edits = useColumnEdits(data);
  const { columns, cards, selections } = data;
  const [mode, setMode] = useState<"kanban" | "lista">("kanban");
  const [deadlinesOpen, setDeadlinesOpen] = useState(false);
  const [overlayDetail, setOverlayDetail] = useState<{ id: number; tab: DetailTab } | null>(null);
  const [listSearch, setListSearch] = useState("");
  const [listStage, setListStage] = useState("");
  const [listSort, setListSort] = useState<{ key: ListKey; dir: 1 | -1 }>({ key: "nome", dir: 1 });

  const groups = useMemo(() => groupCards(columns, cards, selections), [columns, cards, selections]);
  const lastId = lastColumnId(columns);

  const openDetail = async (card: KanbanCard, tab: DetailTab) => {
    const nome = selections.get(card.selecao_id)?.formando_nome ?? undefined;
    if (!(await openProductionDetailWindow({ selecaoId: card.selecao_id, tab, nome })))
      setOverlayDetail({ id: card.selecao_id, tab });
  };

  const openDeadlines = async () => {
    if (await openDeadlinesWindow()) return;
    setDeadlinesOpen((o) => !o);
    moves.setSortMenuOpen(false);
  };

  const sortList = (key: ListKey) =>
    setListSort((s) => (s.key === key ? { key, dir: s.dir === 1 ? -1 : 1 } : { key, dir: 1 }));

  const totalCards = cards.filter((c) => groups.has(c.coluna_id)).length;
  const overlayCard = overlayDetail ? cards.find((c) => c.selecao_id === overlayDetail.id) : undefined;

  return {
    ...data,
    ...moves,
    ...edits,
    groups,
    lastId,
    totalCards,
    mode,
    setMode,
    deadlinesOpen,
    setDeadlinesOpen,
    openDeadlines,
    overlayDetail,
    setOverlayDetail,
    overlayCard,
    openDetail,
    listSearch,
    setListSearch,
    listStage,
    setListStage,
    listSort,
    sortList,
  };
}

export type ProducaoBoard = ReturnType<typeof useProducaoBoard>;
