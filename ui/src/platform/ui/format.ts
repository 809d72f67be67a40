// Small formatting helpers shared by every screen.
import { apiTierBases, dashboardBase } from "../config";

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** 512 → "512 B", 1536 → "1.5 KB", 10240 → "10 KB"; nothing, zero or negative → " ". */
export function formatBytes(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes <= 0) return " ";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value >= 10 || unit === 0 ? 0 : 1;
  return `${value.toFixed(digits)} ${BYTE_UNITS[unit]}`;
}

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;
const dateFormat = new Intl.DateTimeFormat("pt-BR", { day: "2-digit", month: "short", year: "numeric" });

/** A date as "05 de mar. de 2024"; empty or unparsable → " ". */
export function formatDate(date: Date | string | number | null | undefined): string {
  if (date === null || date === undefined || date === "") return " ";
  let d: Date;
  const m = typeof date === "string" ? DATE_ONLY.exec(date.trim()) : null;
  if (m) {
    // a calendar day without a time is that day here, not midnight UTC
    d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  } else {
    d = date instanceof Date ? date : new Date(date);
  }
  return Number.isNaN(d.getTime()) ? " " : dateFormat.format(d);
}

/** "rio azul claro" → "RC", "x" → "X", "" → "?". */
export function initialsOf(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join("").toUpperCase();
  const first = Array.from(words[0])[0];
  const last = Array.from(words[words.length - 1])[0];
  return `${first}${last}`.toUpperCase();
}

function resolveAgainst(base: string, address: string | null | undefined): string | null {
  if (!address) return null;
  if (/^https?:\/\//i.test(address)) return address;
  return address.startsWith("/") ? `${base}${address}` : `${base}/${address}`;
}

/** An address of the studio dashboard site made absolute; nothing → null. */
export function resolveDashboardUrl(address: string | null | undefined): string | null {
  return resolveAgainst(dashboardBase, address);
}

/** An address of the backend made absolute against the third API base (fixed); nothing → null. */
export function resolveApiUrl(address: string | null | undefined): string | null {
  return resolveAgainst(apiTierBases[2], address);
}
