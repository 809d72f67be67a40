// One studio selection in the fake backend: the selection with its photos, changes and deletion, the products of its order with
// their catalogue, the payments (the balance recomputed on every answer) and the instalment plan.
// Instalments made are kept in `state.selecaoDetalhe.parcelas`.
import { ensureKanban } from "./kanban.mjs";

const ES = "/api/admin/estudio/selecoes";
const MANUAL = "[Recebimento manual]";

function ensureDetail(state) {
  state.selecaoDetalhe ??= {
    catalogo: [
      {
        id: 91,
        nome: "Álbum 30x30",
        preco_base: 890,
        variacoes: [
          { id: 911, nome: "Capa em couro", preco: 990 },
          { id: 912, nome: "Capa em linho", preco: 0 },
        ],
      },
      { id: 92, nome: "Foto extra", preco: 35, variacoes: [] },
      { id: 93, nome: "Pendrive", preco_base: null, preco: null, variacoes: [] },
    ],
    produtos: [
      {
        id: 1,
        selecao_id: 301,
        produto_id: 92,
        produto_nome: "Foto extra",
        variacao_id: null,
        variacao_nome: null,
        quantidade: 2,
        preco_unitario: 35,
        preco_total: 70,
        observacoes: null,
      },
    ],
    recebimentos: [
      {
        id: 1,
        selecao_id: 301,
        valor: 500,
        data_pagamento: "2024-05-10",
        forma_pagamento: "pix",
        observacoes: "Pago pelo app",
        origem: "app",
      },
      {
        id: 2,
        selecao_id: 301,
        valor: 200,
        data_pagamento: "2024-05-12",
        forma_pagamento: "cartao",
        observacoes: `${MANUAL} sinal`,
        origem: "manual",
      },
    ],
    parcelas: [],
    nextId: 100,
  };
  return state.selecaoDetalhe;
}

const money = (v) => Math.round(v * 100) / 100;
const isNumber = (v) => typeof v === "number" && Number.isFinite(v);
const isDate = (v) => typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v);

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "selection",
  "updateSelection",
  "deleteSelection",
  "selectionPhotos",
  "selectionProducts",
  "addSelectionProduct",
  "removeSelectionProduct",
  "availableProducts",
  "selectionPayments",
  "addSelectionPayment",
  "removeSelectionPayment",
  "generateInstallments",
]);

export function selectionDetailRoutes(ctx) {
  const { json, fail } = ctx;

  return async ({ method, path, b, res }) => {
    const state = ctx.state;
    const m = /^\/api\/admin\/estudio\/selecoes\/(\d+)(\/.*)?$/.exec(path);
    if (!m || !path.startsWith(ES)) return false;
    const id = Number(m[1]);
    const rest = m[2] ?? "";
    const s = state.selecoes.find((x) => x.id === id);
    const d = ensureDetail(state);
    const summary = () => {
      const mine = d.recebimentos.filter((r) => r.selecao_id === id);
      const total_app = money(mine.filter((r) => r.origem === "app").reduce((t, r) => t + r.valor, 0));
      const total_manual = money(mine.filter((r) => r.origem !== "app").reduce((t, r) => t + r.valor, 0));
      const valor_total = Number(s.valor_total) || 0;
      return {
        valor_total,
        total_app,
        total_manual,
        saldo: money(valor_total - total_app - total_manual),
        recebimentos: mine.map(({ origem: _o, selecao_id: _s, ...r }) => r),
      };
    };

    if (rest === "") {
      if (method === "PUT") {
        if (!s) return fail(res, 404, "Seleção não encontrada.");
        const next = {};
        if (b.status !== undefined) {
          if (!["Aguardando", "EmSelecao", "Concluida", "Expirada", "Cancelada"].includes(b.status))
            return fail(res, 400, "Status inválido.");
          next.status = b.status;
        }
        if (b.liberado_app !== undefined) {
          if (typeof b.liberado_app !== "boolean") return fail(res, 400, "Valor inválido em liberado_app.");
          next.liberado_app = b.liberado_app ? 1 : 0;
        }
        for (const k of ["fotografo_id", "vendedor_id", "qtd_fotos_inclusas"]) {
          if (b[k] === undefined) continue;
          if (b[k] !== null && !(Number.isInteger(b[k]) && b[k] >= 0)) return fail(res, 400, `Valor inválido em ${k}.`);
          next[k] = b[k];
        }
        if (b.data_limite !== undefined) {
          if (b.data_limite !== null && !isDate(b.data_limite)) return fail(res, 400, "Data limite inválida.");
          next.data_limite = b.data_limite;
        }
        if (b.observacoes !== undefined) {
          if (b.observacoes !== null && typeof b.observacoes !== "string")
            return fail(res, 400, "Observações inválidas.");
          next.observacoes = b.observacoes;
        }
        Object.assign(s, next);
        return json(res, 200, { success: true });
      }
      if (method === "DELETE") {
        if (!s) return fail(res, 404, "Seleção não encontrada.");
        state.selecoes = state.selecoes.filter((x) => x.id !== id);
        for (const a of state.agendamentos) if (a.selecao_id === id) a.selecao_id = null;
        const kb = ensureKanban(state);
        kb.cards = kb.cards.filter((c) => c.selecao_id !== id);
        return json(res, 200, { success: true });
      }
      if (method === "GET") {
        if (!s) return fail(res, 404, "Seleção não encontrada.");
        return json(res, 200, { ...s, fotos: (s.fotos ?? []).map(ctx.photoOut) });
      }
      return false;
    }
    if (!s) return fail(res, 404, "Seleção não encontrada.");
    if (rest === "/fotos" && method === "GET") return json(res, 200, (s.fotos ?? []).map(ctx.photoOut));

    if (rest === "/produtos-disponiveis" && method === "GET") return json(res, 200, d.catalogo);
    if (rest === "/produtos") {
      if (method === "GET")
        return json(
          res,
          200,
          d.produtos.filter((p) => p.selecao_id === id),
        );
      if (method === "POST") {
        const produto = d.catalogo.find((p) => p.id === b.produto_id);
        if (!produto) return fail(res, 400, "Produto inválido.");
        const variacao =
          b.variacao_id === null || b.variacao_id === undefined
            ? null
            : (produto.variacoes ?? []).find((v) => v.id === b.variacao_id);
        if (variacao === undefined) return fail(res, 400, "Variação inválida.");
        if (!Number.isInteger(b.quantidade) || b.quantidade < 1) return fail(res, 400, "Quantidade inválida.");
        if (!isNumber(b.preco_unitario) || b.preco_unitario < 0) return fail(res, 400, "Preço inválido.");
        const line = {
          id: d.nextId++,
          selecao_id: id,
          produto_id: produto.id,
          produto_nome: produto.nome,
          variacao_id: variacao?.id ?? null,
          variacao_nome: variacao?.nome ?? null,
          quantidade: b.quantidade,
          preco_unitario: b.preco_unitario,
          preco_total: money(b.quantidade * b.preco_unitario),
          observacoes: typeof b.observacoes === "string" ? b.observacoes : null,
        };
        d.produtos.push(line);
        return json(res, 201, { success: true, id: line.id });
      }
    }
    let mm;
    if (method === "DELETE" && (mm = /^\/produtos\/(\d+)$/.exec(rest))) {
      const before = d.produtos.length;
      d.produtos = d.produtos.filter((p) => !(p.selecao_id === id && p.id === Number(mm[1])));
      return before === d.produtos.length
        ? fail(res, 404, "Produto não encontrado.")
        : json(res, 200, { success: true });
    }
    if (rest === "/pagamentos") {
      if (method === "GET") return json(res, 200, summary());
      if (method === "POST") {
        if (!isNumber(b.valor) || b.valor <= 0) return fail(res, 400, "Valor inválido.");
        if (b.data_pagamento !== null && b.data_pagamento !== undefined && !isDate(b.data_pagamento))
          return fail(res, 400, "Data inválida.");
        if (typeof b.forma_pagamento !== "string" || !b.forma_pagamento)
          return fail(res, 400, "Forma de pagamento inválida.");
        d.recebimentos.push({
          id: d.nextId++,
          selecao_id: id,
          valor: b.valor,
          data_pagamento: b.data_pagamento ?? new Date().toISOString().slice(0, 10),
          forma_pagamento: b.forma_pagamento,
          observacoes: b.observacoes ? `${MANUAL} ${b.observacoes}` : MANUAL,
          origem: "manual",
        });
        return json(res, 201, { success: true });
      }
    }
    if (method === "DELETE" && (mm = /^\/pagamentos\/(\d+)$/.exec(rest))) {
      const before = d.recebimentos.length;
      d.recebimentos = d.recebimentos.filter((r) => !(r.selecao_id === id && r.id === Number(mm[1])));
      return before === d.recebimentos.length
        ? fail(res, 404, "Recebimento não encontrado.")
        : json(res, 200, { success: true });
    }
    if (method === "POST" && rest === "/gerar-parcelas") {
      if (!isNumber(b.valor_total) || b.valor_total <= 0) return fail(res, 400, "Valor total inválido.");
      if (!Number.isInteger(b.num_parcelas) || b.num_parcelas < 1 || b.num_parcelas > 120)
        return fail(res, 400, "Número de parcelas inválido.");
      const entrada = b.valor_entrada ?? 0;
      if (!isNumber(entrada) || entrada < 0) return fail(res, 400, "Entrada inválida.");
      if (entrada >= b.valor_total) return fail(res, 400, "A entrada deve ser menor que o valor total.");
      if (b.data_primeira_parcela !== undefined && !isDate(b.data_primeira_parcela))
        return fail(res, 400, "Data da primeira parcela inválida.");
      const each = money((b.valor_total - entrada) / b.num_parcelas);
      for (let i = 0; i < b.num_parcelas; i++) {
        d.parcelas.push({
          selecao_id: id,
          numero: i + 1,
          valor: each,
          forma_pagamento: b.forma_pagamento,
          status: "pendente",
          primeira: b.data_primeira_parcela ?? null,
          observacoes: b.observacoes ?? null,
        });
      }
      return json(res, 201, { success: true, parcelas_criadas: b.num_parcelas });
    }
    return false;
  };
}
