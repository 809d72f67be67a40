// The "producao" section: the studio's production stages as columns of a board, each selection in
// production one card that staff drag from stage to stage, or the same cards as a sortable list.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from "react";
import { ApiError } from "../../platform/api";
import { openDeadlinesWindow, openProductionDetailWindow } from "../../platform/childwindows/openers";
import { onDeliveryConfigChanged, onProductionChanged } from "../../platform/events";
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import { ChevronDownIcon, CloseIcon, PlusIcon, RefreshIcon, SettingIcon } from "../../platform/ui/icons";
import { formatDate } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import { listSelections } from "../api";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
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
  listRows,
  planSingleMove,
  sortBoard,
  sortOptions,
  tickedInOrder,
  type BoardSelecao,
  type ListKey,
  type SortKey,
} from "./board";
import { deadlineLevelOf, defaultDeadlineLevels, type PrazoNivel } from "./deadline";
import { ProducaoCard } from "./ProducaoCard";
import { ProducaoDetalheOverlay, PrazosInlinePanel } from "./detailSlots";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import "./producao.css";

const NEW_COLUMN_COLOR = "#64748b";
const onLevelsChanged = (cb: (p: { config: PrazoNivel[] }) => void) => onDeliveryConfigChanged<PrazoNivel>(cb);

export function ProducaoView() {
  const { notify } = useToast();
  const [columns, setColumns] = useState<KanbanColuna[]>([]);
  const [cards, setCards] = useState<KanbanCard[]>([]);
  const [selections, setSelections] = useState<Map<number, BoardSelecao>>(() => new Map());
  const [levels, setLevels] = useState<readonly PrazoNivel[]>(defaultDeadlineLevels);
  const [loading, setLoading] = useState(true);
  const [loadingSelections, setLoadingSelections] = useState(false);
  const [mode, setMode] = useState<"kanban" | "lista">("kanban");
  const [ticked, setTicked] = useState<Set<number>>(() => new Set());
  const [bulkTarget, setBulkTarget] = useState("");
  const [bulkBusy, setBulkBusy] = useState(false);
  const [openMenu, setOpenMenu] = useState<number | null>(null);
  const [renaming, setRenaming] = useState<{ id: number; nome: string } | null>(null);
  const [deleting, setDeleting] = useState<KanbanColuna | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [addName, setAddName] = useState("");
  const [dragged, setDragged] = useState<number | null>(null);
  const [overColumn, setOverColumn] = useState<number | null>(null);
  const [sortMenuOpen, setSortMenuOpen] = useState(false);
  const [deadlinesOpen, setDeadlinesOpen] = useState(false);
  const [overlayDetail, setOverlayDetail] = useState<{ id: number; tab: "detalhes" | "entrega" } | null>(null);
  const [listSearch, setListSearch] = useState("");
  const [listStage, setListStage] = useState("");
  const [listSort, setListSort] = useState<{ key: ListKey; dir: 1 | -1 }>({ key: "nome", dir: 1 });

  // the latest board for handlers that run after awaits
  const cardsRef = useRef(cards);
  cardsRef.current = cards;
  const columnsRef = useRef(columns);
  columnsRef.current = columns;
  const tickedRef = useRef(ticked);
  tickedRef.current = ticked;
  const renamingRef = useRef(renaming);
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

  const groups = useMemo(() => groupCards(columns, cards, selections), [columns, cards, selections]);
  const lastId = lastColumnId(columns);

  // ---- moves ----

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

  // ---- columns ----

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

  // ---- details and deadlines ----

  const openDetail = async (card: KanbanCard, tab: "detalhes" | "entrega") => {
    const nome = selections.get(card.selecao_id)?.formando_nome ?? undefined;
    if (!(await openProductionDetailWindow({ selecaoId: card.selecao_id, tab, nome })))
      setOverlayDetail({ id: card.selecao_id, tab });
  };

  const openDeadlines = async () => {
    if (await openDeadlinesWindow()) return;
    setDeadlinesOpen((o) => !o);
    setSortMenuOpen(false);
  };

  const totalCards = cards.filter((c) => groups.has(c.coluna_id)).length;
  const overlayCard = overlayDetail ? cards.find((c) => c.selecao_id === overlayDetail.id) : undefined;

  return (
    <div
      className={`kb${ticked.size > 0 ? " kb--bulk" : ""}`}
      onClick={() => {
        setOpenMenu(null);
      }}
    >
      <header className="kb__head">
        <h1 className="kb__title">Produção de Seleções</h1>
        <div className="kb__legend" data-testid="kb-legenda">
          {levels.map((l) => (
            <span key={`${l.nivel}-${l.label}`} className="kb__legend-item">
              <span className="kb__dot" style={{ background: l.cor }} />
              {l.label}
              {l.max_dias !== null && l.max_dias !== undefined && <span className="kb__muted"> ≤{l.max_dias}d</span>}
            </span>
          ))}
        </div>
        <span className="kb__spacer" />
        <div className="kb__anchor">
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => void openDeadlines()}>
            <SettingIcon size={14} /> Prazos
          </button>
          {deadlinesOpen && (
            <PrazosInlinePanel
              config={levels}
              onClose={() => setDeadlinesOpen(false)}
              onSaved={(saved) => {
                setLevels(saved);
                setDeadlinesOpen(false);
                notify("Sinalização de prazos salva", "success");
              }}
            />
          )}
        </div>
        <div className="kb__anchor">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            aria-expanded={sortMenuOpen}
            onClick={() => setSortMenuOpen((o) => !o)}
          >
            Reorganizar <ChevronDownIcon size={14} />
          </button>
          {sortMenuOpen && (
            <div className="kb__menu" role="menu">
              {sortOptions.map((o) => (
                <button
                  key={o.key}
                  type="button"
                  role="menuitem"
                  className="kb__menu-item"
                  onClick={() => void reorganize(o.key)}
                >
                  {o.label}
                </button>
              ))}
            </div>
          )}
        </div>
        <div className="kb__modes" role="group">
          <button
            type="button"
            className={`kb__mode${mode === "kanban" ? " is-active" : ""}`}
            aria-pressed={mode === "kanban"}
            onClick={() => setMode("kanban")}
          >
            Kanban
          </button>
          <button
            type="button"
            className={`kb__mode${mode === "lista" ? " is-active" : ""}`}
            aria-pressed={mode === "lista"}
            onClick={() => setMode("lista")}
          >
            Lista
          </button>
        </div>
        {loadingSelections && (
          <span className="kb__loading" title="Carregando dados das seleções">
            <span className="spinner spinner--xs" /> Carregando…
          </span>
        )}
        <button type="button" className="icon-btn" title="Atualizar" aria-label="Atualizar" onClick={() => void load()}>
          <RefreshIcon size={18} />
        </button>
      </header>

      {/* The bar keeps its place while nothing is ticked (drawn but hidden), so ticking a card or
          pressing "Mover selecionados" never moves the board under the pointer. */}
      {(mode === "kanban" || ticked.size > 0) && (
        <div
          className={`kb__bulk${ticked.size > 0 ? "" : " kb__bulk--idle"}`}
          data-testid={ticked.size > 0 ? "kb-bulk" : undefined}
          aria-hidden={ticked.size > 0 ? undefined : true}
        >
          <span>{ticked.size} selecionado(s)</span>
          <select
            className="input"
            aria-label="Mover para…"
            value={bulkTarget}
            disabled={ticked.size === 0}
            onChange={(e) => setBulkTarget(e.target.value)}
          >
            <option value="">Mover para…</option>
            {columns.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.nome}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn btn--primary btn--sm"
            disabled={!bulkTarget || bulkBusy || ticked.size === 0}
            onClick={() => void moveTicked()}
          >
            {bulkBusy ? <span className="spinner spinner--xs" /> : "Mover selecionados"}
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={ticked.size === 0}
            onClick={() => setTicked(new Set())}
          >
            Limpar
          </button>
        </div>
      )}

      {loading ? (
        <div className="kb__board">
          {Array.from({ length: 4 }, (_, i) => (
            <div key={i} className="kb-col kb-col--skeleton skeleton" data-testid="kb-col-skeleton" />
          ))}
        </div>
      ) : mode === "lista" ? (
        <ListMode
          columns={columns}
          rows={listRows(columns, groups, listSearch, listStage, listSort)}
          levels={levels}
          search={listSearch}
          stage={listStage}
          sort={listSort}
          onSearch={setListSearch}
          onStage={setListStage}
          onSort={(key) => setListSort((s) => (s.key === key ? { key, dir: s.dir === 1 ? -1 : 1 } : { key, dir: 1 }))}
          onDetalhes={(card) => void openDetail(card, "detalhes")}
        />
      ) : (
        <>
          {totalCards === 0 && (
            <div className="empty-state kb__empty">
              <h3 className="empty-state__title">Nenhuma seleção em produção</h3>
              <p className="empty-state__text">
                Envie uma seleção para a produção a partir da aba Seleções para acompanhá-la aqui.
              </p>
            </div>
          )}
          <div className="kb__board">
            {columns.map((col, index) => {
              const entries = groups.get(col.id) ?? [];
              const ids = entries.map((e) => e.card.selecao_id);
              const tickedHere = ids.filter((id) => ticked.has(id)).length;
              const all = ids.length > 0 && tickedHere === ids.length;
              const cor = col.cor || NEW_COLUMN_COLOR;
              return (
                <section
                  key={col.id}
                  className={`kb-col${overColumn === col.id ? " is-over" : ""}`}
                  style={{ borderTopColor: cor }}
                  data-testid="kb-coluna"
                  data-coluna-id={col.id}
                  onDragOver={(e) => {
                    e.preventDefault();
                    e.dataTransfer.dropEffect = "move";
                    if (overColumn !== col.id) setOverColumn(col.id);
                  }}
                  onDragLeave={(e) => {
                    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOverColumn(null);
                  }}
                  onDrop={(e) => drop(e, col.id, null)}
                >
                  <div className="kb-col__head">
                    {ids.length > 0 && (
                      <TriStateBox
                        checked={all}
                        mixed={tickedHere > 0 && !all}
                        title={all ? "Desmarcar todos desta etapa" : "Selecionar todos desta etapa"}
                        onChange={() => tick(ids, !all)}
                      />
                    )}
                    <span className="kb__dot" style={{ background: cor }} />
                    {renaming?.id === col.id ? (
                      <input
                        className="input kb-col__rename"
                        autoFocus
                        aria-label="Nome da etapa"
                        value={renaming.nome}
                        onChange={(e) => {
                          const r = { id: col.id, nome: e.target.value };
                          renamingRef.current = r;
                          setRenaming(r);
                        }}
                        onKeyDown={(e) => {
                          if (e.key === "Enter") void commitRename();
                          else if (e.key === "Escape") cancelRename();
                        }}
                        onBlur={() => void commitRename()}
                      />
                    ) : (
                      <span
                        className="kb-col__title"
                        title="Clique duas vezes para renomear"
                        onDoubleClick={() => startRename(col)}
                      >
                        {col.nome}
                      </span>
                    )}
                    {isOn(col.recebe_selecao) && (
                      <span className="kb-col__flag" title="Coluna de entrada">
                        ⏎
                      </span>
                    )}
                    {isOn(col.finaliza_selecao) && (
                      <span className="kb-col__flag" title="Coluna de finalização">
                        ✓
                      </span>
                    )}
                    <span className="kb-col__count" data-testid="kb-coluna-count">
                      {ids.length}
                    </span>
                    <span className="kb__anchor">
                      <button
                        type="button"
                        className="icon-btn icon-btn--xs"
                        aria-label={`Menu da coluna ${col.nome}`}
                        onClick={(e) => {
                          e.stopPropagation();
                          setOpenMenu((m) => (m === col.id ? null : col.id));
                        }}
                      >
                        ⋮
                      </button>
                      {openMenu === col.id && (
                        <div className="kb__menu kb__menu--right" role="menu" onClick={(e) => e.stopPropagation()}>
                          <MenuItem onClick={() => startRename(col)}>Renomear</MenuItem>
                          <label className="kb__menu-item kb__menu-color">
                            Cor da coluna
                            <input
                              type="color"
                              aria-label="Cor da coluna"
                              value={col.cor || NEW_COLUMN_COLOR}
                              onChange={(e) => recolor(col.id, e.target.value)}
                            />
                          </label>
                          <MenuItem
                            disabled={isOn(col.recebe_selecao)}
                            onClick={() => void setFlag(col.id, "recebe_selecao")}
                          >
                            Definir como entrada
                          </MenuItem>
                          <MenuItem
                            disabled={isOn(col.finaliza_selecao)}
                            onClick={() => void setFlag(col.id, "finaliza_selecao")}
                          >
                            Definir como finalização
                          </MenuItem>
                          <MenuItem disabled={index === 0} onClick={() => void shiftColumn(col.id, -1)}>
                            Mover para a esquerda
                          </MenuItem>
                          <MenuItem disabled={index === columns.length - 1} onClick={() => void shiftColumn(col.id, 1)}>
                            Mover para a direita
                          </MenuItem>
                          <MenuItem
                            danger
                            onClick={() => {
                              setOpenMenu(null);
                              setDeleting(col);
                            }}
                          >
                            Excluir coluna
                          </MenuItem>
                        </div>
                      )}
                    </span>
                  </div>
                  <div className="kb-col__cards">
                    {entries.map((entry) => (
                      <ProducaoCard
                        key={entry.card.selecao_id}
                        data={entry}
                        delivery={levels}
                        loading={loadingSelections}
                        dragging={dragged === entry.card.selecao_id}
                        checked={ticked.has(entry.card.selecao_id)}
                        isUltimaColuna={col.id === lastId}
                        onCheck={(on) => tick([entry.card.selecao_id], on)}
                        onDragStart={(e) => {
                          e.dataTransfer.setData("text/plain", String(entry.card.selecao_id));
                          e.dataTransfer.effectAllowed = "move";
                          setDragged(entry.card.selecao_id);
                        }}
                        onDragEnd={() => {
                          setDragged(null);
                          setOverColumn(null);
                        }}
                        onDropBefore={(e) => {
                          e.stopPropagation();
                          drop(e, col.id, entry.card.selecao_id);
                        }}
                        onDetalhes={() => void openDetail(entry.card, "detalhes")}
                        onEntrega={() => void openDetail(entry.card, "entrega")}
                      />
                    ))}
                    {entries.length === 0 && <div className="kb-col__drop">Solte um card aqui</div>}
                  </div>
                </section>
              );
            })}
            <div className="kb-col kb-col--add">
              {addOpen ? (
                <div className="kb-col__addform">
                  <input
                    className="input"
                    autoFocus
                    placeholder="Nome da etapa"
                    value={addName}
                    onChange={(e) => setAddName(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") void addColumn();
                      else if (e.key === "Escape") setAddOpen(false);
                    }}
                  />
                  <button type="button" className="btn btn--primary btn--sm" onClick={() => void addColumn()}>
                    Criar
                  </button>
                  <button
                    type="button"
                    className="icon-btn icon-btn--xs"
                    aria-label="Fechar"
                    title="Fechar"
                    onClick={() => setAddOpen(false)}
                  >
                    <CloseIcon size={14} />
                  </button>
                </div>
              ) : (
                <button type="button" className="kb-col__addbtn" onClick={() => setAddOpen(true)}>
                  <PlusIcon size={16} /> Adicionar coluna
                </button>
              )}
            </div>
          </div>
        </>
      )}

      {deleting && (
        <ConfirmModal
          title="Excluir coluna"
          message={
            <>
              Excluir a coluna <b>{deleting.nome}</b>? Os cards dela serão movidos para a primeira coluna.
            </>
          }
          confirmLabel="Excluir"
          danger
          onConfirm={confirmDelete}
          onClose={() => setDeleting(null)}
        />
      )}

      {overlayDetail && (
        <ProducaoDetalheOverlay
          selecaoId={overlayDetail.id}
          selecao={selections.get(overlayDetail.id)}
          coluna={overlayCard ? columns.find((c) => c.id === overlayCard.coluna_id) : undefined}
          initialTab={overlayDetail.tab}
          delivery={levels}
          entradaProducao={overlayCard?.entrada_producao ?? undefined}
          onClose={() => setOverlayDetail(null)}
          onChanged={() => void load()}
          onRemovido={() => {
            setOverlayDetail(null);
            void load();
          }}
        />
      )}
    </div>
  );
}

function MenuItem({
  children,
  onClick,
  disabled,
  danger,
}: {
  children: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={`kb__menu-item${danger ? " kb__menu-item--danger" : ""}`}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function TriStateBox({
  checked,
  mixed,
  title,
  onChange,
}: {
  checked: boolean;
  mixed: boolean;
  title: string;
  onChange: () => void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = mixed;
  }, [mixed]);
  return (
    <input
      ref={ref}
      type="checkbox"
      className="kb-col__check"
      title={title}
      aria-label={title}
      checked={checked}
      onChange={onChange}
    />
  );
}

interface ListModeProps {
  columns: readonly KanbanColuna[];
  rows: ReturnType<typeof listRows>;
  levels: readonly PrazoNivel[];
  search: string;
  stage: string;
  sort: { key: ListKey; dir: 1 | -1 };
  onSearch: (v: string) => void;
  onStage: (v: string) => void;
  onSort: (key: ListKey) => void;
  onDetalhes: (card: KanbanCard) => void;
}

const LIST_HEADERS: ReadonlyArray<[ListKey, string]> = [
  ["nome", "Nome"],
  ["turma", "Turma"],
  ["envio", "Data envio"],
  ["fotos", "Fotos"],
  ["etapa", "Etapa"],
];

function ListMode({
  columns,
  rows,
  levels,
  search,
  stage,
  sort,
  onSearch,
  onStage,
  onSort,
  onDetalhes,
}: ListModeProps) {
  return (
    <div className="kb-list">
      <div className="kb-list__bar">
        <input
          className="input"
          type="search"
          placeholder="Buscar por nome, turma ou serviço…"
          aria-label="Buscar por nome, turma ou serviço…"
          value={search}
          onChange={(e) => onSearch(e.target.value)}
        />
        <select className="input" aria-label="Etapa" value={stage} onChange={(e) => onStage(e.target.value)}>
          <option value="">Todas as etapas</option>
          {columns.map((c) => (
            <option key={c.id} value={String(c.id)}>
              {c.nome}
            </option>
          ))}
        </select>
        <span className="kb__muted" data-testid="kb-list-count">
          {rows.length} registro(s)
        </span>
      </div>
      <table className="kb-list__table">
        <thead>
          <tr>
            {LIST_HEADERS.map(([key, label]) => (
              <th key={key} aria-sort={sort.key === key ? (sort.dir === 1 ? "ascending" : "descending") : undefined}>
                <button type="button" className="kb-list__sort" onClick={() => onSort(key)}>
                  {label}
                  {sort.key === key ? (sort.dir === 1 ? " ▲" : " ▼") : ""}
                </button>
              </th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={6} className="kb-list__empty">
                Nenhuma seleção em produção.
              </td>
            </tr>
          ) : (
            rows.map((r) => {
              const level = deadlineLevelOf(r.card.entrada_producao, r.card.moved_at, levels);
              const s = r.selecao;
              return (
                <tr key={r.card.selecao_id} data-testid="kb-list-row">
                  <td>
                    <span
                      className="kb__dot"
                      style={{ background: level?.cor ?? "transparent" }}
                      title={level?.label}
                    />{" "}
                    {s?.formando_nome || `Seleção #${r.card.selecao_id}`}
                  </td>
                  <td>{s?.turma_nome ?? ""}</td>
                  <td>{formatDate(s?.data_envio)}</td>
                  <td>{s ? `${s.fotos_selecionadas ?? 0}/${s.total_fotos ?? 0}` : ""}</td>
                  <td>
                    <span className="gal-tag" style={{ color: r.coluna.cor || undefined }}>
                      {r.coluna.nome}
                    </span>
                  </td>
                  <td>
                    <button type="button" className="btn btn--ghost btn--sm" onClick={() => onDetalhes(r.card)}>
                      Detalhes
                    </button>
                  </td>
                </tr>
              );
            })
          )}
        </tbody>
      </table>
    </div>
  );
}
