// Orders placed by graduates ("selecao-pedidos"): paged list with filters, one order with its
// photos, and status changes that follow the order's life (409 for any other move).
import { pageParam } from "./galleries.mjs";

export const ORDER_TRANSITIONS = {
  pendente: ["confirmado", "cancelado"],
  confirmado: ["em_producao", "cancelado"],
  em_producao: ["entregue", "cancelado"],
  entregue: [],
  cancelado: [],
};

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ (["orders", "order", "orderStatus"]);

export function orderRoutes(ctx) {
  const { json, fail } = ctx;
  const orderOut = (o) => Object.fromEntries(Object.entries(o).filter(([k]) => k !== "fotos"));
  const photoOut = (p) => ({
    ...p,
    url_original: ctx.absolute(p.url_original),
    url_medium: ctx.absolute(p.url_medium),
    url_thumbnail: ctx.absolute(p.url_thumbnail),
  });

  return async ({ method, path, url, b, res }) => {
    const state = ctx.state;
    let m;
    if (method === "GET" && path === "/api/galerias-admin/selecao-pedidos") {
      const status = url.searchParams.get("status");
      const galeria = url.searchParams.get("galeria_id");
      const search = (url.searchParams.get("search") ?? "").trim().toLowerCase();
      let list = state.pedidos;
      if (status) list = list.filter((o) => o.status === status);
      if (galeria) list = list.filter((o) => String(o.galeria_id) === galeria);
      if (search) {
        list = list.filter((o) =>
          [o.formando_nome, o.formando_email, o.galeria_nome, o.numero_pedido].some((v) =>
            String(v ?? "")
              .toLowerCase()
              .includes(search),
          ),
        );
      }
      // newest first
      list = [...list].sort((a, b2) => String(b2.created_at).localeCompare(String(a.created_at)));
      const page = pageParam(url, "page", 1);
      const limit = pageParam(url, "limit", 200);
      return json(res, 200, {
        pedidos: list.slice((page - 1) * limit, page * limit).map(orderOut),
        total: list.length,
        page,
        limit,
      });
    }
    if ((m = /^\/api\/galerias-admin\/selecao-pedidos\/(\d+)(\/status)?$/.exec(path))) {
      const order = state.pedidos.find((o) => o.id === Number(m[1]));
      if (!order) return fail(res, 404, "Pedido não encontrado.");
      if (!m[2] && method === "GET") {
        const fotos = order.fotos
          .map((f) => {
            const p = state.photos.find((x) => x.id === f.foto_id);
            return p ? { ...photoOut(p), is_extra: f.is_extra ? 1 : 0 } : null;
          })
          .filter(Boolean);
        return json(res, 200, { pedido: orderOut(order), fotos });
      }
      if (m[2] && method === "PUT") {
        if (!b || typeof b.status !== "string" || !(b.status in ORDER_TRANSITIONS))
          return fail(res, 400, "Status inválido.");
        if (!ORDER_TRANSITIONS[order.status]?.includes(b.status)) {
          return fail(
            res,
            409,
            `Não é possível mudar o pedido de "${order.status}" para "${b.status}".`,
            "INVALID_TRANSITION",
          );
        }
        order.status = b.status;
        return json(res, 200, { success: true, pedido: orderOut(order) });
      }
    }
    return false;
  };
}
