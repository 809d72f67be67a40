// @vitest-environment node
import { describe, expect, it } from "vitest";
import { artLayerIndex, newConviteLayout, newPhotoElement, newTextElement, type ConviteFotoElemento } from "../model";
import { clampField, parseTyped, pickerHex } from "./fields";
import {
  customFieldKey,
  dragBox,
  pictureSize,
  plantPhotosInWindows,
  presetOfPage,
  presetSize,
  type Handle,
} from "./geometry";

const box = { x: 10, y: 10, largura: 20, altura: 20 };

describe("dragBox", () => {
  it.each<[Handle, number, number, typeof box]>([
    ["mover", 3.25, -1.04, { x: 13.3, y: 9, largura: 20, altura: 20 }],
    ["nw", 10, 10, { x: 20, y: 20, largura: 10, altura: 10 }],
    // past the minimum the box stops at 3 × 3 with its bottom-right corner where it was
    ["nw", 40, 40, { x: 27, y: 27, largura: 3, altura: 3 }],
    ["se", -40, -40, { x: 10, y: 10, largura: 3, altura: 3 }],
    ["ne", 5, 5, { x: 10, y: 15, largura: 25, altura: 15 }],
    ["sw", 5, 5, { x: 15, y: 10, largura: 15, altura: 25 }],
    ["n", 7, 7, { x: 10, y: 17, largura: 20, altura: 13 }],
    ["e", 0.04, 99, { x: 10, y: 10, largura: 20, altura: 20 }],
    ["w", -2.5, 0, { x: 7.5, y: 10, largura: 22.5, altura: 20 }],
    ["s", 0, 0.06, { x: 10, y: 10, largura: 20, altura: 20.1 }],
  ])("%s by (%d, %d)", (handle, dx, dy, expected) => {
    expect(dragBox(handle, box, dx, dy)).toEqual(expected);
  });
});

describe("page presets", () => {
  it.each([
    ["Convite 10×15", { largura: 100, altura: 150 }, { largura: 100, altura: 150 }],
    ["Convite 10×15", { largura: 200, altura: 100 }, { largura: 150, altura: 100 }],
    ["Cartão 9×5", { largura: 100, altura: 150 }, { largura: 90, altura: 50 }],
    ["Cartão 9×5", { largura: 90, altura: 50 }, { largura: 50, altura: 90 }],
  ])("%s on %o gives %o", (nome, pagina, size) => {
    expect(presetSize(nome, pagina)).toEqual(size);
    expect(presetOfPage(size)).toBe(nome);
  });
  it("an unknown size is Personalizado", () => {
    expect(presetOfPage({ largura: 101, altura: 150 })).toBe("");
    expect(presetSize("nada", { largura: 1, altura: 1 })).toBeNull();
  });
});

describe("photos planted in the art's windows", () => {
  const windows = [
    { x: 0.1, y: 0.1, largura: 0.5, altura: 0.4, preenchimento: 1, area: 0.2 },
    { x: 0.6, y: 0.6, largura: 0.2, altura: 0.2, preenchimento: 1, area: 0.04 },
    { x: 0.1, y: 0.7, largura: 0.2, altura: 0.1, preenchimento: 1, area: 0.02 },
  ];
  it("moves the photo to the largest window and adds one photo per further window after the existing slots", () => {
    const foto = { ...newPhotoElement(0), forma: "arredondado" as const, raio: 3, encaixe: "contain" as const };
    const texto = newTextElement();
    const layout = {
      ...newConviteLayout(),
      elementos: [texto, foto],
      arte: { ...newConviteLayout().arte, largura: 1000, altura: 1500, dataUrl: "data:x" },
    };
    const out = plantPhotosInWindows(layout, windows);
    const fotos = out.elementos.filter((e): e is ConviteFotoElemento => e.tipo === "foto");
    expect(fotos.map((f) => [f.nome, f.indiceFoto, f.x, f.y, f.largura, f.altura, f.encaixe, f.forma, f.raio])).toEqual(
      [
        ["Foto do formando", 0, 9, 14, 52, 62, "cover", "retangulo", 0],
        ["Foto no vazado 2", 1, 59, 89, 22, 32, "cover", "retangulo", 0],
        ["Foto no vazado 3", 2, 9, 104, 22, 17, "cover", "retangulo", 0],
      ],
    );
    expect(out.elementos[0]).toBe(texto);
    expect(artLayerIndex(out)).toBe(out.elementos.length);
  });
  it("with bleed, a window at the art's corner starts the photo 4 mm outside the trimmed page", () => {
    const base = newConviteLayout();
    const layout = {
      ...base,
      pagina: { ...base.pagina, sangria: 3 },
      arte: { ...base.arte, largura: 1060, altura: 1560 },
    };
    const out = plantPhotosInWindows(layout, [{ x: 0, y: 0, largura: 0.5, altura: 0.5, preenchimento: 1, area: 0.25 }]);
    expect(out.elementos[0]).toMatchObject({ x: -4, y: -4, largura: 55, altura: 80 });
  });
});

describe("small rules", () => {
  it("number fields read only numbers and clamp to their limits", () => {
    expect(["", "-", "abc", "1e", " "].map(parseTyped)).toEqual([null, null, null, null, null]);
    expect(["12", "-3.5", "2,5", " 7 "].map(parseTyped)).toEqual([12, -3.5, 2.5, 7]);
    expect([
      clampField(0, 72, 1200),
      clampField(5000, 72, 1200),
      clampField(300, 72, 1200),
      clampField(-9, undefined, 3),
    ]).toEqual([72, 1200, 300, -9]);
  });
  it("colour picker values, custom keys and picture sizes", () => {
    expect(["#ABCDEF", "#fa0", "rgb(255, 0, 16)", "rgba(0,0,0,0.35)", "transparent", ""].map(pickerHex)).toEqual([
      "#abcdef",
      "#ffaa00",
      "#ff0010",
      "#000000",
      "#000000",
      "#000000",
    ]);
    expect(customFieldKey("Data Evento")).toBe("data_evento");
    expect(pictureSize(100, 400, 200)).toEqual({ largura: 50, altura: 25 });
    expect(pictureSize(50, 300, 300)).toEqual({ largura: 30, altura: 30 });
  });
});
