// The one query-string builder of the backend calls.

export type QueryValue = string | number | boolean | null | undefined;
export type QueryPair = [key: string, value: QueryValue, optional?: boolean];

/** A value that a "sent when set" key carries: empty, zero, false or absent leave the key out. */
function isSet(v: QueryValue): boolean {
  return v !== undefined && v !== null && v !== "" && v !== 0 && v !== false;
}

/**
 * "?k=v&…" from pairs in the given order. A pair marked optional is left out when its value is
 * not set; the others are sent whenever their value is not absent. No pair left → "".
 * Encoding "uri" escapes a space as %20; "form" writes it as "+", as an HTML form does.
 */
export function buildQuery(pairs: QueryPair[], encoding: "uri" | "form" = "uri"): string {
  const parts: string[] = [];
  const form = new URLSearchParams();
  for (const [key, value, optional] of pairs) {
    if (optional ? !isSet(value) : value === undefined || value === null) continue;
    if (encoding === "form") form.append(key, String(value));
    else parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  }
  const text = encoding === "form" ? form.toString() : parts.join("&");
  return text ? `?${text}` : "";
}

/** The pairs of a record in its key order, an empty text left out (null and absent always are). */
export function queryPairs(params: Record<string, unknown>): QueryPair[] {
  return Object.entries(params).map(([k, v]): QueryPair => [k, v === "" ? undefined : (v as QueryValue)]);
}
