// @vitest-environment node
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import type { LtvCategoria, LtvVideo } from "./api";
import { moveCategoria, needsReconciliation, sameForm, slugify, toVideoForm } from "./videoForm";

describe("needsReconciliation", () => {
  it.each([
    ["lumivardatv", "v1", "processando", "https://x/m.m3u8", true],
    ["lumivardatv", "v1", "ativo", null, true],
    ["lumivardatv", "v1", "ativo", "", true],
    ["lumivardatv", "v1", "ativo", "https://x/m.m3u8", false],
    ["lumivardatv", "v1", "falha", null, false],
    ["lumivardatv", "", "processando", null, false],
    ["lumivardatv", undefined, "processando", null, false],
    ["youtube", "abc", "processando", null, false],
    ["lumivardatv", "v1", "rascunho", null, true],
  ])("provider %s, id %s, status %s, hls %s → %s", (provider, id, status, hls, want) => {
    expect(needsReconciliation({ provider, provider_video_id: id, status, video_hls_url: hls })).toBe(want);
  });
});

describe("slugify", () => {
  const names = [
    "Formatura São João",
    "  Bastidores: Cerimônia & Festa!  ",
    "Ação — Colação de Grau 2026",
    "Ünïcödé   çãõ--ñ",
    "Direito_PUC/Rio",
    "Ñandú (ÁÉÍÓÚ)",
  ];

  it("matches the NFD decomposition of Python's unicodedata", () => {
    const script = [
      "import json, re, sys, unicodedata",
      "def slug(t):",
      "    t = re.sub('[\\u0300-\\u036f]', '', unicodedata.normalize('NFD', t)).lower().strip()",
      "    t = re.sub(r'[^a-z0-9\\s-]', '', t)",
      "    t = re.sub(r'\\s+', '-', t)",
      "    return re.sub(r'-+', '-', t)",
      "print(json.dumps([slug(n) for n in json.loads(sys.stdin.read())]))",
    ].join("\n");
    const python = JSON.parse(
      execFileSync("python3", ["-c", script], { input: JSON.stringify(names), encoding: "utf8" }),
    ) as string[];
    expect(names.map(slugify)).toEqual(python);
    expect(slugify("Formatura São João")).toBe("formatura-sao-joao");
    expect(slugify("  Bastidores: Cerimônia & Festa!  ")).toBe("bastidores-cerimonia-festa");
  });
});

describe("toVideoForm", () => {
  const video = {
    id: 1,
    titulo: "Baile",
    subtitulo: null,
    data_evento: "2026-01-10T00:00:00Z",
    categoria_ids: [5, 2, 9],
    is_publica: "1",
    is_destaque: 0,
    codigo_turma_id: 101,
    turma_nome: "Medicina",
  } as LtvVideo;

  it("sorts the categories, so an unsorted record is not dirty", () => {
    const saved = toVideoForm(video);
    expect(saved).toMatchObject({
      catIds: [2, 5, 9],
      dataEvento: "2026-01-10",
      isPublica: true,
      isDestaque: false,
      subtitulo: "",
      classificacao: "",
    });
    expect(sameForm(saved, toVideoForm(video))).toBe(true);
    expect(sameForm(saved, { ...saved, catIds: [9, 5, 2] })).toBe(true);
    expect(sameForm(saved, { ...saved, catIds: [2, 5] })).toBe(false);
    expect(sameForm(saved, { ...saved, titulo: "Baile!" })).toBe(false);
    expect(video.categoria_ids).toEqual([5, 2, 9]);
  });
});

describe("moveCategoria", () => {
  const cats = [
    { id: 10, nome: "A", ordem: 0 },
    { id: 11, nome: "B", ordem: 1 },
    { id: 12, nome: "C", ordem: 2 },
  ] as LtvCategoria[];

  it("does nothing at the ends", () => {
    expect(moveCategoria(cats, 0, -1)).toBeNull();
    expect(moveCategoria(cats, 2, 1)).toBeNull();
  });

  it("moving the second up sends two updates, positions 0 and 1", () => {
    const r = moveCategoria(cats, 1, -1)!;
    expect(r.list.map((c) => [c.id, c.ordem])).toEqual([
      [11, 0],
      [10, 1],
      [12, 2],
    ]);
    expect(r.updates).toEqual([
      { id: 11, ordem: 0 },
      { id: 10, ordem: 1 },
    ]);
  });

  it("renumbers categories whose stored position is absent or stale", () => {
    const r = moveCategoria(
      [
        { id: 1, nome: "A" },
        { id: 2, nome: "B" },
        { id: 3, nome: "C", ordem: 7 },
      ] as LtvCategoria[],
      2,
      -1,
    )!;
    // A keeps 0 (absent counts as 0); C and B move
    expect(r.updates).toEqual([
      { id: 3, ordem: 1 },
      { id: 2, ordem: 2 },
    ]);
  });
});
