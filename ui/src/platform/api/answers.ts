// Reading the backend's answers: the list or the one key a screen reads, and paged lists read whole.
import type { ApiRecord } from "./records";

/** The list under `key` of an answer, or an empty list. */
export function listOf<T>(answer: unknown, key: string): T[] {
  if (answer && typeof answer === "object") {
    const v = (answer as ApiRecord)[key];
    if (Array.isArray(v)) return v as T[];
  }
  return [];
}

export function keyOf<T>(answer: unknown, key: string): T {
  return (answer && typeof answer === "object" ? (answer as ApiRecord)[key] : undefined) as T;
}

/** A backend that keeps answering full pages of new ids still ends somewhere. */
const MAX_PAGES = 1000;

/**
 * Every page of a paged list: asks page 1, 2, … until a page is shorter than `limit` or brings no
 * item whose id was not seen before (a backend that ignores the page answers the first one again).
 * Pages are joined in order; an item whose id was already listed is not repeated.
 */
export async function readAllPages<T extends { id?: unknown }>(
  limit: number,
  fetchPage: (page: number) => Promise<T[]>,
): Promise<T[]> {
  const all: T[] = [];
  const seen = new Set<string>();
  for (let page = 1; page <= MAX_PAGES; page++) {
    const items = await fetchPage(page);
    let fresh = 0;
    for (const item of items) {
      const key = item && item.id !== undefined && item.id !== null ? String(item.id) : null;
      if (key !== null) {
        if (seen.has(key)) continue;
        seen.add(key);
      }
      all.push(item);
      fresh += 1;
    }
    if (items.length < limit || fresh === 0) break;
  }
  return all;
}
