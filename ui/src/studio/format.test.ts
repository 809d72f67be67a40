// @vitest-environment node
import { describe, expect, it } from "vitest";
import { formatBRL, isOn } from "./format";

const nb = (s: string) => s.replace(/\u00a0/g, " ");

describe("formatBRL", () => {
  it.each([
    [150, "R$ 150,00"],
    ["150", "R$ 150,00"],
    ["1890.50", "R$ 1.890,50"],
    ["1890,5", "R$ 1.890,50"],
    ["abc", "R$ 0,00"],
    ["1.890,50", "R$ 0,00"],
    [null, "R$ 0,00"],
    [undefined, "R$ 0,00"],
    [Number.NaN, "R$ 0,00"],
  ])("%j → %s", (value, text) => {
    expect(nb(formatBRL(value))).toBe(text);
  });
});

it("backend flags", () => {
  expect([true, 1, "1", "true", false, 0, "0", "", null, "yes"].map(isOn)).toEqual([
    true,
    true,
    true,
    true,
    false,
    false,
    false,
    false,
    false,
    false,
  ]);
});
