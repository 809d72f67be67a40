// @vitest-environment node
import { describe, expect, it } from "vitest";
import { apiTierBases, dashboardBase } from "../config";
import { formatBytes, formatDate, initialsOf, resolveApiUrl, resolveDashboardUrl } from "./format";

describe("formatBytes", () => {
  it.each<[number | null | undefined, string]>([
    [undefined, " "],
    [null, " "],
    [0, " "],
    [-5, " "],
    [NaN, " "],
    [1, "1 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [1048576, "1.0 MB"],
    [5.5 * 1024 ** 3, "5.5 GB"],
    [3 * 1024 ** 4, "3.0 TB"],
    [2048 * 1024 ** 4, "2048 TB"],
  ])("%s → %j", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatDate", () => {
  it.each<[Date | string | number | null | undefined, string]>([
    [null, " "],
    [undefined, " "],
    ["", " "],
    ["não é data", " "],
    [new Date(2024, 2, 5, 15, 30), "05 de mar. de 2024"],
    ["2024-03-05", "05 de mar. de 2024"],
    [new Date(2023, 11, 31, 23, 59).getTime(), "31 de dez. de 2023"],
    [new Date(2025, 4, 1).toISOString(), "01 de mai. de 2025"],
  ])("%j → %j", (date, text) => {
    expect(formatDate(date)).toBe(text);
  });
});

describe("initialsOf", () => {
  it.each<[string | null | undefined, string]>([
    ["", "?"],
    [null, "?"],
    ["   ", "?"],
    ["x", "X"],
    ["ana", "AN"],
    ["  rio   azul \t claro  ", "RC"],
    ["Érica Souza", "ÉS"],
  ])("%j → %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe("resolveDashboardUrl and resolveApiUrl", () => {
  it.each<[(a: string | null | undefined) => string | null, string]>([
    [resolveDashboardUrl, dashboardBase],
    [resolveApiUrl, apiTierBases[2]],
  ])("%#: against its base", (resolve, base) => {
    expect(resolve("")).toBeNull();
    expect(resolve(null)).toBeNull();
    expect(resolve("uploads/a.png")).toBe(`${base}/uploads/a.png`);
    expect(resolve("/uploads/a.png")).toBe(`${base}/uploads/a.png`);
    expect(resolve("https://cdn.example/a.png")).toBe("https://cdn.example/a.png");
    expect(resolve("http://cdn.example/a.png")).toBe("http://cdn.example/a.png");
  });

  it("resolveApiUrl uses the third base, not the first", () => {
    expect(apiTierBases[2]).not.toBe(apiTierBases[0]);
    expect(resolveApiUrl("/x")).toBe(`${apiTierBases[2]}/x`);
  });
});
