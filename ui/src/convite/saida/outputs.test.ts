// @vitest-environment node
import { describe, expect, it } from "vitest";
import { newConviteLayout, type ConviteItem } from "../model";
import { computeSheetGrid, conviteSheet } from "../pdf";
import {
  approvalBody,
  approvalSummary,
  clampNumber,
  conviteFitsSheet,
  deliverySummary,
  failedLoadSummary,
  itemRecord,
  outputFileName,
  replaceExtension,
  splitSavePath,
  typedNumber,
  uniqueFileName,
} from "./outputs";

const item = (over: Partial<ConviteItem> = {}): ConviteItem => ({
  id: "u1",
  formandoId: 501,
  formandoNome: "Ana Souza",
  nomeConvite: null,
  email: "ana@example.com",
  turmaNome: "Medicina 2026",
  turmaCodigo: "MED26",
  selecaoId: 301,
  fotos: [{ fotoId: 8001, nomeArquivo: "ANA.jpg", url: "https://x/a.jpg", thumbUrl: "", origem: "selecao" }],
  enquadramento: {},
  overrides: {},
  incluir: true,
  ...over,
});

describe("file names of one run", () => {
  it("gives a repeated name -2, -3 before the extension, case ignored, and leaves new names alone", () => {
    const used = new Set<string>();
    const given = [
      "1-Ana.jpg",
      "1-Ana.jpg",
      "1-ANA.JPG",
      "1-Ana.jpg",
      "sem-extensao",
      "sem-extensao",
      "1-Ana-2.png",
      "1-Bia.jpg",
    ].map((n) => uniqueFileName(n, used));
    expect(given).toEqual([
      "1-Ana.jpg",
      "1-Ana-2.jpg",
      "1-ANA-3.JPG",
      "1-Ana-4.jpg",
      "sem-extensao",
      "sem-extensao-2",
      "1-Ana-2.png",
      "1-Bia.jpg",
    ]);
  });

  it("a generated name that equals an earlier suffixed one still gets its own number", () => {
    const used = new Set<string>();
    expect(["a-2.jpg", "a.jpg", "a.jpg"].map((n) => uniqueFileName(n, used))).toEqual(["a-2.jpg", "a.jpg", "a-3.jpg"]);
  });

  it("fills the layout's pattern (or the default) and replaces extensions", () => {
    const layout = { ...newConviteLayout(101, "Medicina 2026"), padraoNomeArquivo: "{nome} - {turma}" };
    expect(outputFileName(layout, item(), 0, 12, "png")).toBe("Ana-Souza-Medicina-2026.png");
    expect(outputFileName({ ...layout, padraoNomeArquivo: "" }, item(), 2, 12, "jpg")).toBe("03-Ana-Souza.jpg");
    expect(replaceExtension("03-Ana.v2.png", "jpg")).toBe("03-Ana.v2.jpg");
    expect(replaceExtension("semponto", "jpg")).toBe("semponto.jpg");
  });

  it("splits the save dialog's path on its last separator", () => {
    expect(splitSavePath("/tmp/out/convites.pdf")).toEqual({ dir: "/tmp/out", filename: "convites.pdf" });
    expect(splitSavePath("/convites.pdf")).toEqual({ dir: "/", filename: "convites.pdf" });
    expect(splitSavePath("C:\\Users\\x\\c.pdf")).toEqual({ dir: "C:\\Users\\x", filename: "c.pdf" });
  });
});

describe("an invitation on the printer sheet", () => {
  // the grid's first slot sits one margin in from the left and one margin down from the top
  it.each([
    ["A4 retrato", 10, 100, 150, true],
    ["A4 retrato", 10, 200, 287, true],
    ["A4 retrato", 10, 200.1, 150, false],
    ["A4 retrato", 10, 150, 287.1, false],
    ["A4 retrato", 10, 210, 297, false],
    ["A4 paisagem", 10, 210, 148, true],
    ["A3 retrato", 10, 210, 297, true],
    ["A4 retrato", 0, 210, 297, true],
    ["Carta", 20, 200, 150, false],
  ] as const)("%s, margin %s: %s × %s mm fits = %s", (nome, margem, w, h, fits) => {
    expect(conviteFitsSheet(conviteSheet(nome), margem, w, h)).toBe(fits);
  });

  it("a refused size is one the grid would push off the sheet", () => {
    // the grid keeps at least one slot: a 205 mm wide invitation on A4 with 10 mm margins
    const sheet = conviteSheet("A4 retrato");
    expect(computeSheetGrid({ largura: 210, altura: 297, margem: 10, espacamento: 4 }, 205, 150).colunas).toBe(1);
    expect(10 + 205).toBeGreaterThan(sheet.largura);
    expect(conviteFitsSheet(sheet, 10, 205, 150)).toBe(false);
  });
});

describe("number fields", () => {
  it.each([
    ["12", 5, 12],
    ["", 5, 5],
    ["   ", 5, 5],
    ["abc", 5, 5],
    ["0,75", 1, 0.75],
    ["-3", 5, -3],
    ["Infinity", 5, 5],
  ] as const)("typed %j over %s stores %s", (text, last, stored) => {
    expect(typedNumber(text, last)).toBe(stored);
  });

  it.each([
    [0, 0.5, 1, 0.5],
    [1.2, 0.5, 1, 1],
    [0.8, 0.5, 1, 0.8],
    [-3, 0, 50, 0],
    [Number.NaN, 0, 50, 0],
  ] as const)("left at %s clamps to [%s, %s] = %s", (v, min, max, out) => {
    expect(clampNumber(v, min, max)).toBe(out);
  });
});

describe("records, approval and summary lines", () => {
  const layout = { ...newConviteLayout(101, "Medicina 2026"), serverId: 42 };

  it("folder records name the main photo only when it came from the invitation or the selection", () => {
    expect(itemRecord(layout, 101, item(), "pasta", "a.jpg")).toEqual({
      template_id: 42,
      codigo_turma_id: 101,
      selecao_id: 301,
      selecao_foto_id: 8001,
      formando_id: 501,
      formando_nome: "Ana Souza",
      destino: "pasta",
      arquivo: "a.jpg",
    });
    const local = item({ fotos: [{ fotoId: -5, nomeArquivo: "x.jpg", url: "", thumbUrl: "", origem: "local" }] });
    expect(itemRecord(layout, 101, local, "pasta", "a.jpg").selecao_foto_id).toBeNull();
    expect(itemRecord(layout, 101, item({ fotos: [] }), "pasta", "a.jpg").selecao_foto_id).toBeNull();
    expect("selecao_foto_id" in itemRecord(layout, 101, item(), "galeria", "a.jpg")).toBe(false);
  });

  it("the approval body sends nulls for empty instructions and deadline, and the date as year-month-day", () => {
    const entries = [{ item: item(), nomeArquivo: "01-Ana.jpg", base64: "/9j/AA" }];
    const empty = approvalBody(layout, 101, { titulo: "T", instrucoes: "  ", prazo: "", push: false }, entries);
    expect(empty).toEqual({
      codigo_turma_id: 101,
      template_id: 42,
      titulo: "T",
      instrucoes: null,
      data_limite: null,
      notificar_push: false,
      itens: [
        {
          formando_id: 501,
          formando_nome: "Ana Souza",
          email: "ana@example.com",
          selecao_id: 301,
          nome_arquivo: "01-Ana.jpg",
          arquivo: "/9j/AA",
          mime_type: "image/jpeg",
        },
      ],
    });
    const full = approvalBody(
      layout,
      101,
      { titulo: "T", instrucoes: "Confira", prazo: "2026-03-09", push: true },
      entries,
    );
    expect([full.instrucoes, full.data_limite, full.notificar_push]).toEqual(["Confira", "2026-03-09", true]);
  });

  it.each([
    [deliverySummary(2, 1, 0), "2 convite(s) na fila das entregas · 1 sem seleção vinculada"],
    [deliverySummary(3, 0, 0), "3 convite(s) na fila das entregas"],
    [deliverySummary(1, 1, 2), "1 convite(s) na fila das entregas · 1 sem seleção vinculada · 2 falha(s)"],
    [
      approvalSummary({ aprovacao_id: 7, enviados: 2, notificados: 0, falhas: [] }),
      "Aprovação #7 enviada a 2 formando(s)",
    ],
    [
      approvalSummary({ aprovacao_id: 7, enviados: 2, notificados: 2, falhas: [{ formando_id: 1 }] }),
      "Aprovação #7 enviada a 2 formando(s) · 2 notificado(s) · 1 falha(s)",
    ],
    [failedLoadSummary(["Ana", "Bia"]), "⚠ 2 convite(s) sem foto ou arte (falha ao carregar): Ana, Bia"],
  ])("%s", (line, expected) => {
    expect(line).toBe(expected);
  });
});
