// Galleries of the fake backend: paged list, get, create, update, delete, the gallery's photos,
// and the plans and extras of a class that a gallery may require.
import { sampleGallery } from "../seed.mjs";

const CATEGORIES = ["fotos", "selecao-pedido", "video", "video-local", "facial-formandos"];
const TYPES = ["meeting", "photoshoot", "party", "graduation", "ceremony", "personal", "other"];

/** Positive integer query value, or the fallback. */
export function pageParam(url, key, fallback) {
  const n = Number(url.searchParams.get(key));
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

const ids = (v) => Array.isArray(v) && v.every((x) => Number.isInteger(x));

/** The error in a gallery body, or null. `creating` demands a name, a class and a category. */
function invalidGallery(state, b, creating) {
  if (!b || typeof b !== "object" || Array.isArray(b)) return "Dados da galeria inválidos.";
  if (creating || "nome" in b) {
    if (typeof b.nome !== "string" || !b.nome.trim()) return "Informe o nome da galeria.";
  }
  if (creating || "codigo_turma_id" in b) {
    if (!state.turmas.some((t) => t.id === b.codigo_turma_id)) return "Turma inválida.";
  }
  if (creating && b.categoria !== undefined && !CATEGORIES.includes(b.categoria)) return "Categoria inválida.";
  if (!creating && "categoria" in b) return "A categoria da galeria não pode ser alterada.";
  if ("tipo" in b && !TYPES.includes(b.tipo)) return "Tipo inválido.";
  if ("planos" in b && !ids(b.planos)) return "Planos inválidos.";
  if ("extras" in b && !ids(b.extras)) return "Extras inválidos.";
  return null;
}

const GALLERY_FIELDS = [
  "nome",
  "descricao",
  "tipo",
  "categoria",
  "codigo_turma_id",
  "is_publica",
  "reconhecimento_facial_ativo",
  "restricao_plano_ativa",
  "planos",
  "restricao_extra_ativa",
  "extras",
];

function applyFields(state, g, b) {
  for (const k of GALLERY_FIELDS) if (k in b) g[k] = k === "nome" ? b.nome.trim() : b[k];
  g.turma_nome = state.turmas.find((t) => t.id === g.codigo_turma_id)?.nome ?? null;
}

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "galleries",
  "createGallery",
  "gallery",
  "updateGallery",
  "deleteGallery",
  "galleryPhotos",
  "availablePlans",
  "availableExtras",
]);

export function galleryRoutes(ctx) {
  const { json, fail } = ctx;
  const galleryOut = (g) => ({ ...g, foto_capa_url: ctx.absolute(g.foto_capa_url) });
  const photoOut = (p) => ({
    ...p,
    tamanho_arquivo: p.tamanho_arquivo ?? p.tamanho ?? null,
    url_original: ctx.absolute(p.url_original),
    url_medium: ctx.absolute(p.url_medium),
    url_thumbnail: ctx.absolute(p.url_thumbnail),
  });

  return async ({ method, path, url, b, res }) => {
    const state = ctx.state;
    let m;
    const find = (id) => state.galerias.find((g) => g.id === Number(id));

    if (path === "/api/galerias-admin/galerias") {
      if (method === "GET") {
        const page = pageParam(url, "page", 1);
        const limit = pageParam(url, "limit", 200);
        const list = state.galerias.slice((page - 1) * limit, page * limit).map(galleryOut);
        return json(res, 200, { galerias: list, total: state.galerias.length, page, limit });
      }
      if (method === "POST") {
        const err = invalidGallery(state, b, true);
        if (err) return fail(res, 400, err);
        const g = sampleGallery({ id: ctx.nextId(), categoria: "fotos", created_at: new Date().toISOString() });
        applyFields(state, g, b);
        state.galerias.push(g);
        return json(res, 201, { success: true, galeria: galleryOut(g) });
      }
    }
    if ((m = /^\/api\/galerias-admin\/galerias\/(\d+)$/.exec(path))) {
      const g = find(m[1]);
      if (!g) return fail(res, 404, "Galeria não encontrada.");
      if (method === "GET") return json(res, 200, { galeria: galleryOut(g) });
      if (method === "PUT") {
        const err = invalidGallery(state, b, false);
        if (err) return fail(res, 400, err);
        applyFields(state, g, b);
        return json(res, 200, { success: true, galeria: galleryOut(g) });
      }
      if (method === "DELETE") {
        state.galerias = state.galerias.filter((x) => x !== g);
        state.photos = state.photos.filter((p) => p.galeria_id !== g.id);
        return json(res, 200, { success: true, message: "Galeria excluída." });
      }
    }
    if ((m = /^\/api\/galerias-admin\/galerias\/(\d+)\/fotos$/.exec(path)) && method === "GET") {
      const id = Number(m[1]);
      if (!find(id)) return fail(res, 404, "Galeria não encontrada.");
      const page = pageParam(url, "page", 1);
      const limit = pageParam(url, "limit", 40);
      const all = state.photos.filter((p) => p.galeria_id === id);
      if (url.searchParams.get("order") !== "oldest") all.reverse();
      const pagination = { page, totalPages: Math.max(1, Math.ceil(all.length / limit)), total: all.length };
      return json(res, 200, {
        fotos: all.slice((page - 1) * limit, page * limit).map(photoOut),
        pagination,
        total: all.length,
        page,
        limit,
      });
    }
    if (
      method === "GET" &&
      (path === "/api/galerias-admin/planos-disponiveis" || path === "/api/galerias-admin/extras-disponiveis")
    ) {
      const key = path.endsWith("planos-disponiveis") ? "planos" : "extras";
      const raw = url.searchParams.get("codigo_turma_id");
      const turma = raw === null ? null : Number(raw);
      if (raw !== null && !state.turmas.some((t) => t.id === turma)) return fail(res, 404, "Turma não encontrada.");
      const list = state[key]
        .filter((x) => turma === null || x.codigo_turma_id === turma)
        .map(({ id, nome }) => ({ id, nome }));
      return json(res, 200, { [key]: list });
    }
    return false;
  };
}
