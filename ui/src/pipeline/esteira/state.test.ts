import { beforeEach, describe, expect, it } from "vitest";
import { defaultAdjustments } from "../pixels/adjustments";
import { loadEsteiraPrefs, prefsKey, saveEsteiraPrefs } from "./prefs";
import {
  backOf,
  clearEsteiraState,
  loadEsteiraState,
  maxReachableIndex,
  migrateEsteiraState,
  newEsteiraState,
  nextOf,
  saveEsteiraState,
  stateFromPrefs,
  stateKey,
  stepsForMode,
  type EsteiraFoto,
  type EsteiraMode,
} from "./state";

const foto = (id: number, extra: Partial<EsteiraFoto> = {}): EsteiraFoto => ({
  selecaoFotoId: id,
  nomeArquivo: `IMG_${id}.JPG`,
  urlThumbnail: null,
  urlOriginal: null,
  fonte: { tipo: "nao-encontrada" },
  adj: null,
  decisao: "editar",
  ...extra,
});

beforeEach(() => localStorage.clear());

describe("stored state", () => {
  const base = { version: 1, step: "revisao", fotos: [] };
  it.each([
    ["nothing stored", null, null],
    ["text that does not parse", "{", null],
    ["another version", JSON.stringify({ ...base, version: 2, mode: "estudio" }), null],
    ["an array", "[]", null],
  ])("%s gives no state", (_name, raw, expected) => {
    expect(migrateEsteiraState(raw as string | null)).toBe(expected);
  });

  it.each<[string, Record<string, unknown>, EsteiraMode | null]>([
    ["a selection without mode opens in estudio", { selecaoId: 7 }, "estudio"],
    ["no selection and no mode stays unchosen", { selecaoId: null }, null],
    ["a stored mode stays", { selecaoId: 7, mode: "galeria" }, "galeria"],
    ["an explicit null mode with a selection stays null", { selecaoId: 7, mode: null }, null],
  ])("%s", (_name, extra, mode) => {
    expect(migrateEsteiraState(JSON.stringify({ ...base, ...extra }))?.mode).toBe(mode);
  });

  it("fills what older records lack and normalises adjustments", () => {
    const s = migrateEsteiraState(
      JSON.stringify({
        ...base,
        selecaoId: 3,
        baseAdj: { exposure: 12 },
        fotos: [foto(1, { adj: { contrast: 5 } as never }), foto(2)],
      }),
    );
    expect(s).not.toBeNull();
    expect(s!.baseAdj).toEqual({ ...defaultAdjustments, exposure: 12 });
    expect(s!.fotos[0].adj).toEqual({ ...defaultAdjustments, contrast: 5 });
    expect(s!.fotos[1].adj).toBeNull();
    expect(s!.galeriaDraft).toEqual(newEsteiraState().galeriaDraft);
    expect(s!.galeriaId).toBeNull();
    expect(s!.convite).toEqual(newEsteiraState().convite);
    expect(s!.step).toBe("revisao");
  });

  it("round-trips per scope and clears", () => {
    const s = {
      ...newEsteiraState(),
      mode: "estudio" as const,
      selecaoId: 9,
      fotos: [foto(1, { decisao: "original" })],
    };
    saveEsteiraState("42", s);
    expect(loadEsteiraState("42")).toEqual(s);
    expect(loadEsteiraState("anon")).toBeNull();
    clearEsteiraState("42");
    expect(localStorage.getItem(stateKey("42"))).toBeNull();
  });
});

describe("preferences", () => {
  it("never store the NAS password", () => {
    const synology = {
      host: "nas",
      port: 5001,
      https: true,
      account: "a",
      password: "segredo",
      folders: ["/f"],
      allowInvalidCert: false,
    };
    saveEsteiraPrefs("1", { presetId: "builtin.pb", synology });
    const raw = localStorage.getItem(prefsKey("1"))!;
    expect(raw).not.toContain("segredo");
    expect(loadEsteiraPrefs("1").synology).toEqual({ ...synology, password: "" });
    expect(synology.password).toBe("segredo");
  });

  it("unreadable preferences are empty", () => {
    localStorage.setItem(prefsKey("1"), "not json");
    expect(loadEsteiraPrefs("1")).toEqual({});
  });

  it("seed a fresh state, a zero quality ignored", () => {
    saveEsteiraPrefs("1", {
      presetId: "builtin.vivido",
      baseAdj: { ...defaultAdjustments, exposure: 5 },
      exportQuality: 0,
      notificar: false,
      ultimasPastas: ["/a"],
    });
    const s = stateFromPrefs("1");
    expect(s).toMatchObject({
      mode: null,
      presetId: "builtin.vivido",
      exportQuality: 0.95,
      notificar: false,
      pastas: ["/a"],
    });
    expect(s.baseAdj.exposure).toBe(5);
    expect(stateFromPrefs("2")).toEqual(newEsteiraState());
  });
});

describe("steps", () => {
  it("tables per mode, unknown modes falling back to estudio", () => {
    expect(stepsForMode("estudio").map((s) => s.key)).toEqual(["selecao", "fontes", "config", "revisao", "entrega"]);
    expect(stepsForMode("galeria").map((s) => s.label)).toEqual(["Fotos", "Edição", "Revisão", "Galeria"]);
    expect(stepsForMode("convite").map((s) => s.key)).toEqual(["turma", "formandos", "layout", "provas", "saida"]);
    expect(stepsForMode("layouts").map((s) => s.key)).toEqual(["biblioteca"]);
    expect(stepsForMode(null)).toBe(stepsForMode("estudio"));
    expect(stepsForMode("outro")).toBe(stepsForMode("estudio"));
  });

  const st = (mode: EsteiraMode, extra: Partial<ReturnType<typeof newEsteiraState>> = {}) => ({
    ...newEsteiraState(),
    mode,
    ...extra,
  });
  it.each<[string, ReturnType<typeof st>, number, number]>([
    ["estudio without photos", st("estudio", { selecaoId: 1 }), 0, 0],
    ["estudio without selection", st("estudio", { fotos: [foto(1)] }), 0, 0],
    ["estudio with photos, from step 1", st("estudio", { selecaoId: 1, fotos: [foto(1)] }), 0, 1],
    ["estudio with photos, from step 4", st("estudio", { selecaoId: 1, fotos: [foto(1)] }), 3, 3],
    ["galeria without photos", st("galeria"), 2, 0],
    ["galeria with photos", st("galeria", { fotos: [foto(1)] }), 2, 2],
    ["convite without items", st("convite"), 1, 0],
    ["convite with items", st("convite", { convite: { ...newEsteiraState().convite, itens: [{} as never] } }), 0, 1],
    ["layouts", st("layouts"), 0, 0],
  ])("reach: %s", (_name, state, current, max) => {
    expect(maxReachableIndex(state, current)).toBe(max);
  });

  it.each<[EsteiraMode, string, string | null, string | null]>([
    ["estudio", "selecao", null, "fontes"],
    ["estudio", "fontes", "selecao", "config"],
    ["galeria", "fotos", null, "config"],
    ["galeria", "config", "fotos", "revisao"],
    ["estudio", "config", "fontes", "revisao"],
    ["estudio", "revisao", "config", "entrega"],
    ["galeria", "revisao", "config", "dados"],
    ["estudio", "entrega", "revisao", "restart"],
    ["galeria", "dados", "revisao", "restart"],
    ["convite", "turma", null, "formandos"],
    ["convite", "formandos", "turma", "layout"],
    ["convite", "layout", "formandos", "provas"],
    ["convite", "provas", "layout", "saida"],
    ["convite", "saida", "provas", "restart"],
    ["layouts", "biblioteca", "chooser", null],
  ])("wiring %s/%s", (mode, step, back, next) => {
    expect(backOf(mode, step)).toBe(back);
    expect(nextOf(mode, step)).toBe(next);
  });
});
