// @vitest-environment node
import { describe, expect, it } from "vitest";
import { defaultAdjustments, normalizeAdjustments, type Adjustments } from "../pixels/adjustments";
import { applyLook, lookGroups, premiumLooks, recommendedLooks, type Look, type LookGroup } from "./looks";
import { parseLightroomPreset, readLightroomNumber } from "./lightroom";

function flatten(groups: LookGroup[]): Look[] {
  return groups.flatMap((g) => [...(g.presets ?? []), ...flatten(g.groups ?? [])]);
}
const find = (list: Look[], name: string) => {
  const l = list.find((x) => x.name === name);
  if (!l) throw new Error(`no look ${name}`);
  return l;
};
const group = (title: string, groups = lookGroups): LookGroup => {
  for (const g of groups) {
    if (g.title === title) return g;
    const inner = g.groups && group(title, g.groups);
    if (inner) return inner;
  }
  return undefined as unknown as LookGroup;
};

describe("looks", () => {
  const all = [...recommendedLooks, ...premiumLooks, ...flatten(lookGroups)];

  it("holds 94 looks in the listed group sizes", () => {
    expect(all.length).toBe(94);
    expect([recommendedLooks.length, premiumLooks.length, flatten(lookGroups).length]).toEqual([8, 6, 80]);
    expect(lookGroups.map((g) => [g.title, g.presets?.length ?? 0])).toEqual([
      ["Cor", 6],
      ["Criativa", 13],
      ["P&B", 10],
      ["Retratos", 21],
      ["Padrões", 0],
    ]);
    expect(group("Padrões").groups?.map((g) => [g.title, g.presets?.length])).toEqual([
      ["Curva", 5],
      ["Granulado", 4],
      ["Nitidez", 4],
      ["Retoque de pele", 10],
      ["Vinheta", 4],
      ["Ótica", 3],
    ]);
  });

  it("uses only adjustment keys, with integer values", () => {
    const keys = new Set(Object.keys(defaultAdjustments));
    for (const l of all) {
      for (const [k, v] of Object.entries(l.adj)) {
        expect(keys.has(k), `${l.name}: ${k}`).toBe(true);
        expect(Number.isInteger(v), `${l.name}: ${k}`).toBe(true);
      }
    }
  });

  it("merges only the standard groups and two portrait looks", () => {
    const mergedNames = all.filter((l) => l.partial).map((l) => l.name);
    const standards = flatten(group("Padrões").groups ?? []);
    expect(standards.every((l) => l.partial)).toBe(true);
    expect(mergedNames.length).toBe(standards.length + 2);
    expect(find(group("Retratos").presets ?? [], "Reduzir vermelhidão").partial).toBe(true);
    expect(find(group("Retratos").presets ?? [], "Controlar brilho").partial).toBe(true);
  });

  it("starts black-and-white looks from saturation -100", () => {
    for (const l of group("P&B").presets ?? [])
      expect(l.adj.saturation, l.name).toBe(l.name === "P&B Tons de Sépia" ? -88 : -100);
    expect(find(recommendedLooks, "P&B Contraste alto").adj).toEqual({
      saturation: -100,
      contrast: 34,
      whites: 12,
      blacks: -12,
    });
  });

  it("keeps same-named looks of different collections apart", () => {
    expect(find(premiumLooks, "Instantâneo vintage").adj.grain).toBe(18);
    expect(find(group("Criativa").presets ?? [], "Instantâneo vintage").adj.grain).toBeUndefined();
    expect(find(premiumLooks, "Contraste quente").adj.vignette).toBe(-12);
    expect(find(group("Criativa").presets ?? [], "Contraste quente").adj.vignette).toBeUndefined();
    expect(find(group("Retratos").presets ?? [], "Retoque avançado").adj.skinSmoothing).toBe(52);
    expect(find(recommendedLooks, "Retoque avançado").adj.skinSmoothing).toBe(48);
    expect(find(group("Retratos").presets ?? [], "Pele média e pele negra 03 Quente").adj).toEqual({
      exposure: 8,
      contrast: 8,
      shadows: 16,
      temperature: 12,
      vibrance: 10,
      skinSmoothing: 26,
      blemishRemoval: 22,
      underEyeShadows: 24,
      skinToneEvenness: 26,
    });
  });

  it("merges a partial look and resets the rest for a full one", () => {
    const current: Adjustments = {
      ...defaultAdjustments,
      autoLevels: false,
      skinSmoothing: 40,
      temperature: 9,
      contrast: 3,
    };
    const curve = applyLook(current, find(group("Curva").presets ?? [], "Curva S forte"));
    expect(curve).toEqual({ ...current, contrast: 30, whites: 8, blacks: -8 });
    const vivid = applyLook(current, find(recommendedLooks, "Vívido"));
    expect(vivid).toEqual({ ...defaultAdjustments, contrast: 12, vibrance: 28, saturation: 12 });
    expect(vivid.autoLevels).toBe(true);
  });
});

describe("Lightroom presets", () => {
  const xmp = (attrs: string, inner = "") =>
    `<x:xmpmeta><rdf:RDF><rdf:Description ${attrs}>${inner}</rdf:Description></rdf:RDF></x:xmpmeta>`;
  const defaultsOff = { ...defaultAdjustments, autoLevels: false, autoColor: false };

  it.each([
    [
      "2012 attributes and a Kelvin temperature",
      xmp('crs:Exposure2012="+0.50" crs:Contrast2012="+12" crs:Temperature="5400"'),
      "Quente.xmp",
      { name: "Quente", adj: { ...defaultsOff, exposure: 50, contrast: 12, temperature: -20 } },
    ],
    [
      "an .lrtemplate with clamped exposure and scaled sharpness",
      's = { title = "Retrato Claro", settings = { Exposure = -1.25, Sharpness = 40, } }',
      "x.lrtemplate",
      { name: "Retrato Claro", adj: { ...defaultsOff, exposure: -100, sharpness: 27 } },
    ],
    [
      "Exposure2012 wins over Exposure, which it does not match",
      xmp('crs:Exposure="1" crs:Exposure2012="0.3"'),
      "a.xmp",
      { name: "a", adj: { ...defaultsOff, exposure: 30 } },
    ],
    [
      "old Exposure alone",
      xmp('crs:Exposure2012x="9" crs:Exposure="0.2"'),
      "b.xmp",
      { name: "b", adj: { ...defaultsOff, exposure: 20 } },
    ],
    [
      "Highlights2012 over HighlightRecovery, FillLight when no Shadows2012, values as read",
      xmp('crs:HighlightRecovery="40" crs:Highlights2012="-35" crs:FillLight="150"'),
      "c.xmp",
      { name: "c", adj: { ...defaultsOff, highlights: -35, shadows: 150 } },
    ],
    [
      "elements, incremental temperature and tint",
      xmp(
        "",
        "<crs:IncrementalTemperature> 150 </crs:IncrementalTemperature><crs:Tint>-130</crs:Tint><crs:Vibrance>+7.5</crs:Vibrance>",
      ),
      "d.xmp",
      { name: "d", adj: { ...defaultsOff, temperature: 100, tint: -100, vibrance: 7.5 } },
    ],
    [
      "a Temperature of 1000 or less is ignored",
      xmp(
        'crs:Temperature="1000" crs:Saturation="-20" crs:Whites2012="5" crs:Blacks2012="-5" crs:Clarity="10" crs:PostCropVignetteAmount="-15"',
      ),
      "e.xmp",
      { name: "e", adj: { ...defaultsOff, saturation: -20, whites: 5, blacks: -5, clarity: 10, vignette: -15 } },
    ],
    [
      "halves round upward",
      xmp('crs:Exposure2012="-0.005" crs:Sharpness="0.75"'),
      "f.xmp",
      { name: "f", adj: { ...defaultsOff, exposure: 0, sharpness: 1 } },
    ],
  ])("%s", (_name, text, file, want) => {
    expect(parseLightroomPreset(text, file)).toEqual(want);
  });

  it("names a preset from its Name entry, attribute, title or file", () => {
    const v = 'crs:Contrast2012="5"';
    const alt =
      '<crs:Name><rdf:Alt><rdf:li xml:lang="x-default"> Pele Dourada </rdf:li><rdf:li xml:lang="en">Golden</rdf:li></rdf:Alt></crs:Name>';
    expect(parseLightroomPreset(xmp(`${v} crs:Name="Atributo" title="Título"`, alt), "f.xmp")?.name).toBe(
      "Pele Dourada",
    );
    expect(parseLightroomPreset(xmp(`${v} crs:Name=" Atributo " title="Título"`), "f.xmp")?.name).toBe("Atributo");
    expect(parseLightroomPreset(xmp(`${v} title="Título"`), "f.xmp")?.name).toBe("Título");
    expect(parseLightroomPreset(xmp(v), "Retrato.Suave.xmp")?.name).toBe("Retrato.Suave");
    expect(parseLightroomPreset(xmp(v), " .xmp")?.name).toBe("Preset importado");
  });

  it("answers nothing without a known key", () => {
    expect(parseLightroomPreset(xmp('crs:Exposure2012="abc" crs:Foo="1"'), "x.xmp")).toBeUndefined();
    expect(parseLightroomPreset("", "x.xmp")).toBeUndefined();
  });

  it("reads keys without regard to case and only before '='", () => {
    expect(readLightroomNumber('CRS:EXPOSURE2012 = "1.5"', "Exposure2012")).toBe(1.5);
    expect(readLightroomNumber("exposure2012 = 2", "Exposure")).toBeUndefined();
    expect(readLightroomNumber("IncrementalTint = 4", "Tint")).toBeUndefined();
  });

  it("turns a company preset into the edit step's form with defaults filled in", async () => {
    const { toAutoEditPreset } = await import("./presets");
    expect(
      toAutoEditPreset({
        id: 7,
        nome: "Base",
        ajustes: { contrast: 4 },
        escopo: "tenant",
        origem: "lightroom",
        pode_editar: false,
      }),
    ).toEqual({
      id: 7,
      name: "Base",
      adj: normalizeAdjustments({ contrast: 4 }),
      escopo: "tenant",
      origem: "lightroom",
      canEdit: false,
      builtin: false,
    });
  });
});
