// What the Esteira alone reads of the fake backend: the finished selections, searched and paged.
// (Its deliveries: entregas.mjs.)
import { pageParam } from "./galleries.mjs";

const FINISHED = new Set(["concluida", "concluída", "finalizada"]);
const finished = (s) => FINISHED.has(String(s.status ?? "").toLowerCase());
const fold = (v) =>
  String(v ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ (["pipelineSelections"]);

export function esteiraRoutes(ctx) {
  const { json } = ctx;
  const listOut = (s) => Object.fromEntries(Object.entries(s).filter(([k]) => k !== "fotos"));

  return async ({ method, path, url, res }) => {
    const state = ctx.state;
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
    return false;
  };
}
