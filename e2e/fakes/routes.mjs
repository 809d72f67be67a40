// @ts-check
// The fake backend's route table: every route of the API contract is answered by the one fake
// module that claims it, so no module can shadow another and the modules' order plays no part.
import { findRoute, ROUTES } from "../../ui/src/platform/api/contract.mjs";

/**
 * @typedef {keyof typeof ROUTES} RouteKey
 * @typedef {{ method: string, path: string, url: URL, b: any, res: import("node:http").ServerResponse, user: any, route: RouteKey, params: Record<string, string> }} Call
 * @typedef {{ name: string, routes: readonly RouteKey[], raw?: boolean, handle: (call: Call) => Promise<unknown> | unknown }} FakeModule
 */

/**
 * The owner of each route. A route claimed twice, or a name the contract does not know, is a
 * fault of the fakes: the table is not made.
 * @param {readonly FakeModule[]} modules
 * @returns {Map<RouteKey, FakeModule>}
 */
export function routeTable(modules) {
  /** @type {Map<RouteKey, FakeModule>} */
  const owner = new Map();
  for (const m of modules) {
    for (const key of m.routes) {
      if (!Object.hasOwn(ROUTES, key)) throw new Error(`${m.name}: route ${key} is not in the contract`);
      const other = owner.get(key);
      if (other) throw new Error(`route ${key} is claimed by ${other.name} and ${m.name}`);
      owner.set(key, m);
    }
  }
  return owner;
}

/**
 * The contract's route of a request and the module that answers it (null module: no fake answers
 * it). HEAD is looked up as GET.
 * @param {Map<RouteKey, FakeModule>} table
 * @param {string} method
 * @param {string} path
 */
export function lookupRoute(table, method, path) {
  const found = findRoute(ROUTES, method === "HEAD" ? "GET" : method, path);
  if (!found) return null;
  return { ...found, module: table.get(found.key) ?? null };
}

/** The contract's routes no module claims. @param {Map<RouteKey, FakeModule>} table */
export const unclaimedRoutes = (table) =>
  /** @type {RouteKey[]} */ (Object.keys(ROUTES)).filter((key) => !table.has(key));
