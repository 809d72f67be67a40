// Classes ("turmas") of the fake backend, paged by `page` and `limit`.
import { pageParam } from "./galleries.mjs";

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ (["classes"]);

export function classRoutes(ctx) {
  return async ({ method, path, url, res }) => {
    if (method !== "GET" || path !== "/api/membership/turmas") return false;
    const all = ctx.state.turmas;
    const page = pageParam(url, "page", 1);
    const limit = pageParam(url, "limit", all.length || 1);
    return ctx.json(res, 200, { data: all.slice((page - 1) * limit, page * limit), total: all.length, page, limit });
  };
}
