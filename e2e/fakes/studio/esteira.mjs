// What the Esteira reads of the fake backend: the finished selections (searched and paged), the
// deliveries of one selection, and creating, updating and notifying a delivery.
import { pageParam } from "./galleries.mjs";

const FINISHED = new Set(["concluida", "concluída", "finalizada"]);
const finished = (s) => FINISHED.has(String(s.status ?? "").toLowerCase());
const fold = (v) =>
  String(v ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();

export function esteiraRoutes(ctx) {
  const { json, fail } = ctx;
  const listOut = (s) => Object.fromEntries(Object.entries(s).filter(([k]) => k !== "fotos"));
  const deliveryOut = ({ fotos: _f, ...e }) => ({ Id: e.id, Status: e.status, ...e });

  return async ({ method, path, url, b, res }) => {
    const state = ctx.state;
    let m;
    if (method === "GET" && path === "/api/admin/estudio/selecoes-esteira") {
      const q = fold(url.searchParams.get("search")).trim();
      let list = state.selecoes.filter(finished);
      if (q)
        list = list.filter((s) =>
          [s.formando_nome, s.turma_nome, s.servico_nome, s.id].some((v) => fold(v).includes(q)),
        );
      const pageSize = pageParam(url, "page_size", 24);
      const page = pageParam(url, "page", 1);
      const total = list.length;
      const items = list.slice((page - 1) * pageSize, page * pageSize).map(listOut);
      return json(res, 200, {
        items,
        page,
        page_size: pageSize,
        total,
        total_pages: Math.max(1, Math.ceil(total / pageSize)),
      });
    }
    if (method === "GET" && path === "/api/admin/estudio/entregas" && url.searchParams.has("selecao_id")) {
      const id = Number(url.searchParams.get("selecao_id"));
      const list = state.entregas.filter((e) => e.selecao_id === id).map(deliveryOut);
      return json(res, 200, { data: list, items: list, total: list.length, page: 1, pageSize: list.length });
    }
    if (method === "POST" && path === "/api/admin/estudio/entregas") {
      const sel = state.selecoes.find((s) => s.id === b?.selecao_id);
      if (!sel) return fail(res, 404, "Seleção não encontrada.");
      const id = ctx.nextId();
      state.entregas.push({
        id,
        selecao_id: sel.id,
        formando_nome: sel.formando_nome,
        status: "pendente",
        token_publico: `entrega-${id}`,
        total_fotos: 0,
        fotos: [],
        notificacoes: 0,
        created_at: new Date().toISOString(),
      });
      return json(res, 201, { Id: id, id, message: "Entrega criada." });
    }
    if ((m = /^\/api\/admin\/estudio\/entregas\/(\d+)$/.exec(path)) && method === "PUT") {
      const e = state.entregas.find((x) => x.id === Number(m[1]));
      if (!e) return fail(res, 404, "Entrega não encontrada.");
      if (b && typeof b.status === "string") e.status = b.status;
      return json(res, 200, deliveryOut(e));
    }
    if ((m = /^\/api\/admin\/estudio\/entregas\/(\d+)\/notificar$/.exec(path)) && method === "POST") {
      const e = state.entregas.find((x) => x.id === Number(m[1]));
      if (!e) return fail(res, 404, "Entrega não encontrada.");
      e.notificacoes = (e.notificacoes ?? 0) + 1;
      e.notificado_em = new Date().toISOString();
      return json(res, 200, { ok: true });
    }
    return false;
  };
}
