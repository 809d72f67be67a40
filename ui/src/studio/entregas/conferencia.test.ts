// @vitest-environment node
import { describe, expect, it } from "vitest";
import { compareSelectionWithDelivery, comparisonKey, namesWithRest } from "./conferencia";

describe("checking a delivery against the graduate's choice", () => {
  it.each([
    ["img_0001.CR2", "IMG_0001"],
    [" IMG_0001.jpg ", "IMG_0001"],
    [".hidden", ".HIDDEN"],
    ["a.b.jpg", "A.B"],
    ["sem-extensao", "SEM-EXTENSAO"],
    ["", ""],
    [null, ""],
  ])("the key of %j is %j", (name, key) => {
    expect(comparisonKey(name)).toBe(key);
  });

  it("matches chosen photos by key, in the photos' order, ignoring photos not chosen", () => {
    const photos = [
      { id: 1, nome_arquivo: "img_0001.CR2", selecionada: 1 },
      { id: 2, nome_arquivo: "IMG_0002.CR2", selecionada: true },
      { id: 3, nome_arquivo: "IMG_0003.CR2", selecionada: 0 },
      { id: 4, nome_arquivo: ".hidden", selecionada: "1" },
      { id: 5, nome_arquivo: "a.b.jpg", selecionada: 1 },
    ];
    const r = compareSelectionWithDelivery(photos, ["IMG_0001.jpg", "img_0003.jpg", ".HIDDEN", "a.b.png", "a.jpg"]);
    expect(r.selecionadas.map((p) => p.id)).toEqual([1, 2, 4, 5]);
    expect(r.enviadas.map((p) => p.id)).toEqual([1, 4, 5]);
    expect(r.faltantes.map((p) => p.id)).toEqual([2]);
  });

  it.each([
    ["8 missing, six named", 8, 6, "F1, F2, F3, F4, F5, F6 e mais 2…"],
    ["7 missing when finishing, five named", 7, 5, "F1, F2, F3, F4, F5 e mais 2…"],
    ["exactly six", 6, 6, "F1, F2, F3, F4, F5, F6"],
  ])("%s", (_what, n, shown, text) => {
    expect(
      namesWithRest(
        Array.from({ length: n }, (_, i) => `F${i + 1}`),
        shown,
      ),
    ).toBe(text);
  });
});
