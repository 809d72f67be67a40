import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clipResponseText,
  DIAGNOSTICS_STORAGE_KEY,
  getDiagnostics,
  logDiagnostic,
  reloadDiagnostics,
  type DiagnosticEntry,
  type NewDiagnosticEntry,
} from "./diagnostics";

const T0 = Date.UTC(2024, 2, 5, 12, 0, 0);
const http503: NewDiagnosticEntry = {
  tipo: "http",
  severidade: "erro",
  base: "https://a",
  rota: "GET /api/x",
  status: 503,
  mensagem: "Erro 503",
};
const stored = (): DiagnosticEntry[] => JSON.parse(localStorage.getItem(DIAGNOSTICS_STORAGE_KEY) ?? "null");

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  reloadDiagnostics();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("folding of repeated entries", () => {
  it("three within 5 s of each other fold into one; a fourth 6 s later is new", () => {
    logDiagnostic(http503);
    vi.advanceTimersByTime(4000);
    logDiagnostic({ ...http503, mensagem: "segunda" });
    vi.advanceTimersByTime(4900);
    logDiagnostic({ ...http503, mensagem: "terceira" });
    // 8.9 s after the first: folding follows the last occurrence, not the first
    expect(stored()).toEqual([{ ...http503, mensagem: "terceira", em: T0 + 8900, repetidos: 3 }]);

    vi.advanceTimersByTime(6000);
    logDiagnostic(http503);
    const list = stored();
    expect(list).toHaveLength(2);
    expect(list[0]).toEqual({ ...http503, em: T0 + 14900 });
    expect(list[1].repetidos).toBe(3);
  });

  it("exactly 5 s apart does not fold", () => {
    logDiagnostic(http503);
    vi.advanceTimersByTime(5000);
    logDiagnostic(http503);
    expect(stored()).toHaveLength(2);
  });

  it.each<[string, Partial<NewDiagnosticEntry>]>([
    ["another kind", { tipo: "conexao" }],
    ["another route", { rota: "GET /api/y" }],
    ["another base", { base: "https://b" }],
    ["another status", { status: 500 }],
    ["a status where there was none", {}],
  ])("%s makes a new entry", (_, change) => {
    const first = { ...http503 };
    if (Object.keys(change).length === 0) delete (first as Partial<NewDiagnosticEntry>).status;
    logDiagnostic(first);
    vi.advanceTimersByTime(100);
    logDiagnostic({ ...http503, ...change });
    expect(stored()).toHaveLength(2);
  });

  it("absent fields on both sides count as equal", () => {
    const bare: NewDiagnosticEntry = { tipo: "tier-volta", severidade: "ok", mensagem: "voltou" };
    logDiagnostic(bare);
    logDiagnostic(bare);
    expect(stored()).toEqual([{ ...bare, em: T0, repetidos: 2 }]);
  });
});

describe("storage", () => {
  it("keeps the newest 300 entries", () => {
    for (let i = 1; i <= 301; i++) {
      logDiagnostic({ ...http503, status: i });
    }
    const list = stored();
    expect(list).toHaveLength(300);
    expect(list[0].status).toBe(301);
    expect(list[299].status).toBe(2);
  });

  it("keeps the entries another window appended in between", () => {
    logDiagnostic({ ...http503, mensagem: "janela A" });
    // the other window read the list, appended and wrote it back
    const other = stored();
    other.unshift({ tipo: "conexao", severidade: "erro", mensagem: "janela B", em: T0 + 10 });
    localStorage.setItem(DIAGNOSTICS_STORAGE_KEY, JSON.stringify(other));
    vi.advanceTimersByTime(20);
    logDiagnostic({ tipo: "teste", severidade: "ok", mensagem: "janela A de novo" });
    expect(stored().map((e) => e.mensagem)).toEqual(["janela A de novo", "janela B", "janela A"]);
    expect(getDiagnostics().map((e) => e.mensagem)).toEqual(["janela A de novo", "janela B", "janela A"]);
  });

  it.each(["{not json", '{"a":1}', "42"])("an unreadable stored value %j reads as an empty log", (raw) => {
    localStorage.setItem(DIAGNOSTICS_STORAGE_KEY, raw);
    expect(reloadDiagnostics()).toEqual([]);
    logDiagnostic(http503);
    expect(stored()).toHaveLength(1);
  });

  it("a failing write is ignored and the entry stays in this window", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(() => logDiagnostic(http503)).not.toThrow();
    expect(getDiagnostics()).toHaveLength(1);
  });
});

describe("clipResponseText", () => {
  const long = "x".repeat(2000);
  it.each<[string | undefined | null, string | undefined]>([
    [undefined, undefined],
    [null, undefined],
    ["", undefined],
    ["   \n\t ", undefined],
    ['  {"message":"falhou"}\n', '{"message":"falhou"}'],
    ["y".repeat(800), "y".repeat(800)],
    [long, `${"x".repeat(800)}\n[…]`],
  ])("%#", (input, expected) => {
    expect(clipResponseText(input)).toBe(expected);
  });
});
