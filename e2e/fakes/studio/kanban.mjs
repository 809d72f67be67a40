// The production board of the fake backend: columns (flags sent as 1/0), cards, moves with their
// history, the per-column selection data (switchable to 404 through `state.kanban.cardsRoute404`)
// and the deadline levels. Every write is recorded in `state.kanban.log` as {op, id, body, at}.
// The board is made on first use from the selections in production.

const KB = "/api/admin/estudio/kanban";
const DAY = 86_400_000;

function ago(days, hours = 0) {
  return new Date(Date.now() - days * DAY - hours * 3_600_000).toISOString();
}

/** The selections that stand on the seeded board besides the seed's own selection in production. */
function extraSelections() {
  const base = (id, nome, turma, over) => ({
    id,
    agendamento_id: null,
    formando_id: null,
    formando_nome: nome,
    formando_avatar: null,
    servico_nome: "Ensaio de Formatura",
    turma_nome: turma,
    status: "Concluida",
    em_producao: 1,
    total_fotos: 40,
    fotos_selecionadas: 20,
    liberado_app: 0,
    data_limite: null,
    fotografo_id: 31,
    fotografo_nome: "Rafael Lima",
    vendedor_id: null,
    valor_total: 1200,
    created_at: ago(60),
    data_envio: ago(40),
    data_conclusao: ago(30),
    fotos: [],
    ...over,
  });
  return [
    base(351, "Bruno Carvalho", "Engenharia UFMG 2024", {
      created_at: ago(70),
      data_envio: ago(45),
      data_conclusao: ago(20),
      fotos_selecionadas: 12,
    }),
    base(352, "Camila Duarte", "Medicina UFMG 2024", {
      created_at: ago(50),
      data_envio: ago(35),
      data_conclusao: ago(25),
      nome_convite: "Camila D.",
      total_fotos: 4,
      fotos_selecionadas: 3,
      fotos: [
        {
          id: 8521,
          nome_arquivo: "CAM_0001.jpg",
          selecionada: 1,
          favorita: 1,
          convite: 0,
          observacao: "Clarear o fundo",
        },
        { id: 8522, nome_arquivo: "CAM_0002.jpg", selecionada: 1, favorita: 0, convite: 1, observacao: null },
        { id: 8523, nome_arquivo: "CAM_0003.jpg", selecionada: 0, favorita: 0, convite: 0, observacao: "" },
        { id: 8524, nome_arquivo: "CAM_0004.jpg", selecionada: true, favorita: 0, convite: 0, observacao: null },
      ].map((f) => ({
        ...f,
        url_original: `/objects/selecoes/352/${f.id}-original.png`,
        url_thumbnail: `/objects/selecoes/352/${f.id}-thumb.png`,
      })),
    }),
    base(353, "Eduardo Farias", "Direito PUC-Rio 2024", {
      created_at: ago(65),
      data_envio: ago(38),
      data_conclusao: ago(28),
      valor_total: null,
    }),
    base(354, "Fernanda Gomes", "Arquitetura UFRJ 2024", {
      created_at: ago(55),
      data_envio: null,
      data_conclusao: null,
      total_fotos: 0,
      fotos_selecionadas: 0,
    }),
  ];
}

/** Makes the board on first use: four stages, the entry first and the finishing one last. */
export function ensureKanban(state) {
  if (state.kanban) return state.kanban;
  for (const s of extraSelections()) if (!state.selecoes.some((x) => x.id === s.id)) state.selecoes.push(s);
  const seeded = state.selecoes.find((s) => s.id === 302);
  if (seeded)
    Object.assign(seeded, {
      data_envio: seeded.data_envio ?? ago(30),
      data_conclusao: seeded.data_conclusao ?? ago(26),
      fotografo_nome: "Mariana Costa",
    });
  state.kanban = {
    colunas: [
      { id: 71, nome: "Fila de edição", cor: "#3b82f6", recebe_selecao: true, finaliza_selecao: false },
      { id: 72, nome: "Edição", cor: "#a855f7", recebe_selecao: false, finaliza_selecao: false },
      { id: 73, nome: "Revisão", cor: "#f59e0b", recebe_selecao: false, finaliza_selecao: false },
      { id: 74, nome: "Pronto para entrega", cor: "#10b981", recebe_selecao: false, finaliza_selecao: true },
    ],
    cards: [
      { selecao_id: 351, coluna_id: 71, ordem: 0, moved_at: ago(2), entrada_producao: ago(2, 5) },
      { selecao_id: 352, coluna_id: 71, ordem: 1, moved_at: ago(9), entrada_producao: ago(9) },
      { selecao_id: 353, coluna_id: 71, ordem: 2, moved_at: ago(16), entrada_producao: ago(16) },
      { selecao_id: 302, coluna_id: 72, ordem: 0, moved_at: ago(5), entrada_producao: ago(25) },
      { selecao_id: 354, coluna_id: 73, ordem: 0, moved_at: ago(3), entrada_producao: null },
    ],
    historico: [],
    config: [],
    log: [],
    cardsRoute404: false,
    // the production detail's route: false, "404" or "drop" (the connection is closed unanswered)
    detailRoute: false,
    nextColumnId: 75,
  };
  return state.kanban;
}

const flag = (v) => (v ? 1 : 0);
const columnOut = (c) => ({ ...c, recebe_selecao: flag(c.recebe_selecao), finaliza_selecao: flag(c.finaliza_selecao) });
const isId = (v) => Number.isInteger(v) && v > 0;

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "kanbanBoard",
  "kanbanColumnCards",
  "createKanbanColumn",
  "reorderKanbanColumns",
  "updateKanbanColumn",
  "deleteKanbanColumn",
  "moveToProduction",
  "moveKanbanCard",
  "moveKanbanCards",
  "reorderKanbanCards",
  "removeKanbanCard",
  "productionDetail",
  "assignProduction",
  "prepareDelivery",
  "finishProduction",
  "productionHistory",
  "deliveryConfig",
  "saveDeliveryConfig",
]);

export function kanbanRoutes(ctx) {
  const { json, fail } = ctx;
  const selectionOut = (s) => Object.fromEntries(Object.entries(s).filter(([k]) => k !== "fotos"));

  return async ({ method, path, b, res, user }) => {
    const state = ctx.state;
    const kb = ensureKanban(state);
    if (!path.startsWith(`${KB}/`)) return false;
    const route = path.slice(KB.length);
    const log = (op, id = null) =>
      kb.log.push({ op, id, body: method === "GET" || method === "DELETE" ? null : b, at: Date.now() });
    const column = (id) => kb.colunas.find((c) => c.id === id);
    const card = (id) => kb.cards.find((c) => c.selecao_id === id);
    const nextOrdem = (columnId) =>
      kb.cards.filter((c) => c.coluna_id === columnId).reduce((m, c) => Math.max(m, c.ordem + 1), 0);
    const record = (selecaoId, fromId, toId, observacao = null) =>
      kb.historico.push({
        id: kb.historico.length + 1,
        selecao_id: selecaoId,
        coluna_origem_nome: fromId === null ? undefined : column(fromId)?.nome,
        coluna_destino_nome: column(toId)?.nome,
        moved_at: new Date().toISOString(),
        moved_by: user?.name ?? null,
        observacao,
      });
    let m;

    if (method === "GET" && route === "/dados") {
      return json(res, 200, { colunas: kb.colunas.map(columnOut), selecoes: kb.cards.map((c) => ({ ...c })) });
    }
    if (method === "GET" && (m = /^\/coluna\/(\d+)\/cards$/.exec(route))) {
      if (kb.cardsRoute404) return fail(res, 404, "Rota não encontrada.", "NOT_FOUND");
      const id = Number(m[1]);
      if (!column(id)) return fail(res, 404, "Coluna não encontrada.");
      const ids = kb.cards.filter((c) => c.coluna_id === id).map((c) => c.selecao_id);
      return json(res, 200, { selecoes: state.selecoes.filter((s) => ids.includes(s.id)).map(selectionOut) });
    }
    if (method === "POST" && route === "/colunas") {
      const nome = typeof b.nome === "string" ? b.nome.trim() : "";
      if (!nome) return fail(res, 400, "Informe o nome da coluna.");
      if (typeof b.cor !== "string" || !/^#[0-9a-fA-F]{6}$/.test(b.cor)) return fail(res, 400, "Cor inválida.");
      const c = { id: kb.nextColumnId++, nome, cor: b.cor, recebe_selecao: false, finaliza_selecao: false };
      kb.colunas.push(c);
      log("criar-coluna", c.id);
      return json(res, 201, { success: true, id: c.id });
    }
    if (method === "PUT" && route === "/colunas/reorder") {
      const ids = Array.isArray(b.ordem) ? b.ordem : null;
      const same = ids && ids.length === kb.colunas.length && kb.colunas.every((c) => ids.includes(c.id));
      if (!same) return fail(res, 400, "Ordem de colunas inválida.");
      kb.colunas = ids.map((id) => column(id));
      log("reordenar-colunas");
      return json(res, 200, { success: true });
    }
    if ((m = /^\/colunas\/(\d+)$/.exec(route))) {
      const id = Number(m[1]);
      const c = column(id);
      if (!c) return fail(res, 404, "Coluna não encontrada.");
      if (method === "PUT") {
        if (b.nome !== undefined) {
          if (typeof b.nome !== "string" || !b.nome.trim()) return fail(res, 400, "Informe o nome da coluna.");
          c.nome = b.nome.trim();
        }
        if (b.cor !== undefined) {
          if (typeof b.cor !== "string" || !/^#[0-9a-fA-F]{6}$/.test(b.cor)) return fail(res, 400, "Cor inválida.");
          c.cor = b.cor;
        }
        for (const f of ["recebe_selecao", "finaliza_selecao"]) {
          if (b[f] === true) for (const other of kb.colunas) other[f] = other.id === id;
        }
        log("editar-coluna", id);
        return json(res, 200, { success: true });
      }
      if (method === "DELETE") {
        if (kb.colunas.length === 1) return fail(res, 400, "A única coluna do quadro não pode ser excluída.");
        kb.colunas = kb.colunas.filter((x) => x.id !== id);
        const first = kb.colunas[0].id;
        let ordem = nextOrdem(first);
        for (const cd of kb.cards) if (cd.coluna_id === id) Object.assign(cd, { coluna_id: first, ordem: ordem++ });
        log("excluir-coluna", id);
        return json(res, 200, { success: true });
      }
    }
    if (method === "POST" && (m = /^\/mover-para-producao\/(\d+)$/.exec(route))) {
      const id = Number(m[1]);
      const s = state.selecoes.find((x) => x.id === id);
      if (!s) return fail(res, 404, "Seleção não encontrada.");
      if (card(id)) return fail(res, 409, "A seleção já está em produção.");
      const entry = kb.colunas.find((c) => c.recebe_selecao) ?? kb.colunas[0];
      if (!entry) return fail(res, 400, "O quadro de produção não tem colunas.");
      const now = new Date().toISOString();
      kb.cards.push({
        selecao_id: id,
        coluna_id: entry.id,
        ordem: nextOrdem(entry.id),
        moved_at: now,
        entrada_producao: now,
      });
      s.em_producao = 1;
      record(id, null, entry.id, "Entrada na produção");
      log("mover-para-producao", id);
      return json(res, 200, { success: true });
    }
    if (method === "PUT" && route === "/mover") {
      const cd = card(b.selecao_id);
      if (!cd) return fail(res, 404, "Card não encontrado.");
      if (!column(b.coluna_destino_id)) return fail(res, 404, "Coluna não encontrada.");
      if (!Number.isInteger(b.ordem) || b.ordem < 0) return fail(res, 400, "Ordem inválida.");
      const from = cd.coluna_id;
      Object.assign(cd, { coluna_id: b.coluna_destino_id, ordem: b.ordem, moved_at: new Date().toISOString() });
      if (from !== b.coluna_destino_id) record(cd.selecao_id, from, b.coluna_destino_id);
      log("mover", cd.selecao_id);
      return json(res, 200, { success: true });
    }
    if (method === "PUT" && route === "/mover-multiplas") {
      const ids = Array.isArray(b.selecao_ids) ? b.selecao_ids : null;
      if (!ids || ids.length === 0 || !ids.every(isId)) return fail(res, 400, "Informe as seleções.");
      if (!column(b.coluna_destino_id)) return fail(res, 404, "Coluna não encontrada.");
      if (!ids.every((id) => card(id))) return fail(res, 404, "Card não encontrado.");
      let ordem = nextOrdem(b.coluna_destino_id);
      const now = new Date().toISOString();
      for (const id of ids) {
        const cd = card(id);
        if (cd.coluna_id === b.coluna_destino_id) continue;
        const from = cd.coluna_id;
        Object.assign(cd, { coluna_id: b.coluna_destino_id, ordem: ordem++, moved_at: now });
        record(id, from, b.coluna_destino_id);
      }
      log("mover-multiplas");
      return json(res, 200, { success: true, movidas: ids.length });
    }
    if (method === "PUT" && route === "/reordenar") {
      const ordens = Array.isArray(b.ordens) ? b.ordens : null;
      if (!ordens || !ordens.every((o) => o && card(o.selecao_id) && Number.isInteger(o.ordem) && o.ordem >= 0)) {
        return fail(res, 400, "Ordens inválidas.");
      }
      for (const o of ordens) card(o.selecao_id).ordem = o.ordem;
      log("reordenar");
      return json(res, 200, { success: true });
    }
    if (method === "DELETE" && (m = /^\/remover\/(\d+)$/.exec(route))) {
      const id = Number(m[1]);
      if (!card(id)) return fail(res, 404, "Card não encontrado.");
      kb.cards = kb.cards.filter((c) => c.selecao_id !== id);
      const s = state.selecoes.find((x) => x.id === id);
      if (s) s.em_producao = 0;
      log("remover", id);
      return json(res, 200, { success: true });
    }
    if (method === "GET" && (m = /^\/producao-detalhe\/(\d+)$/.exec(route))) {
      if (kb.detailRoute === "404") return fail(res, 404, "Rota não encontrada.", "NOT_FOUND");
      if (kb.detailRoute === "drop") return void res.socket.destroy();
      const id = Number(m[1]);
      const s = state.selecoes.find((x) => x.id === id);
      if (!s) return fail(res, 404, "Seleção não encontrada.");
      const fotos = (s.fotos ?? []).map((f) => ({
        ...f,
        nome_arquivo: f.nome_arquivo ?? f.nome,
        selecionada: f.selecionada ?? 0,
        url_original: ctx.absolute(f.url_original),
        url_thumbnail: ctx.absolute(f.url_thumbnail),
      }));
      return json(res, 200, {
        selecao: { ...s, fotos },
        historico: kb.historico.filter((h) => h.selecao_id === id).reverse(),
        fotografos: state.fotografos.filter((f) => f.ativo),
        vendedores: state.vendedores.filter((v) => v.ativo),
      });
    }
    if (method === "POST" && (m = /^\/atribuir\/(\d+)$/.exec(route))) {
      const s = state.selecoes.find((x) => x.id === Number(m[1]));
      if (!s) return fail(res, 404, "Seleção não encontrada.");
      for (const k of ["fotografo_id", "vendedor_id"]) {
        if (b[k] !== null && !Number.isInteger(b[k])) return fail(res, 400, `Valor inválido em ${k}.`);
      }
      s.fotografo_id = b.fotografo_id;
      s.vendedor_id = b.vendedor_id;
      s.fotografo_nome = state.fotografos.find((f) => f.id === b.fotografo_id)?.nome ?? null;
      log("atribuir", s.id);
      return json(res, 200, { success: true });
    }
    if (method === "POST" && (m = /^\/preparar-entrega\/(\d+)$/.exec(route))) {
      const id = Number(m[1]);
      const s = state.selecoes.find((x) => x.id === id);
      if (!s) return fail(res, 404, "Seleção não encontrada.");
      let e = state.entregas.find((x) => x.selecao_id === id);
      if (!e) {
        e = {
          id: ctx.nextId(),
          selecao_id: id,
          formando_nome: s.formando_nome,
          status: "pendente",
          token_publico: `entrega-${id}-${Date.now().toString(36)}`,
          total_fotos: 0,
          fotos: [],
          created_at: new Date().toISOString(),
        };
        state.entregas.push(e);
      }
      log("preparar-entrega", id);
      return json(res, 200, { success: true, entrega_id: e.id });
    }
    if (method === "POST" && (m = /^\/dar-baixa\/(\d+)$/.exec(route))) {
      const id = Number(m[1]);
      if (!card(id)) return fail(res, 404, "Card não encontrado.");
      kb.cards = kb.cards.filter((c) => c.selecao_id !== id);
      const s = state.selecoes.find((x) => x.id === id);
      if (s) s.em_producao = 0;
      log("dar-baixa", id);
      return json(res, 200, { success: true });
    }
    if (method === "GET" && (m = /^\/historico\/(\d+)$/.exec(route))) {
      const id = Number(m[1]);
      return json(res, 200, { historico: kb.historico.filter((h) => h.selecao_id === id).reverse() });
    }
    if (route === "/delivery-config") {
      if (method === "GET") return json(res, 200, { config: kb.config });
      if (method === "PUT") {
        const cfg = Array.isArray(b.config) ? b.config : null;
        const ok =
          cfg &&
          cfg.every(
            (l) =>
              l &&
              Number.isInteger(l.nivel) &&
              typeof l.label === "string" &&
              (l.max_dias === null || l.max_dias === undefined || (Number.isInteger(l.max_dias) && l.max_dias >= 1)) &&
              typeof l.cor === "string" &&
              /^#[0-9a-fA-F]{6}$/.test(l.cor),
          );
        if (!ok) return fail(res, 400, "Configuração de prazos inválida.");
        kb.config = cfg.map((l) => ({ nivel: l.nivel, label: l.label, max_dias: l.max_dias ?? null, cor: l.cor }));
        log("delivery-config");
        return json(res, 200, { success: true });
      }
    }
    return false;
  };
}
