// @vitest-environment node
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import {
  applyTextCase,
  artLayerIndex,
  buildVariables,
  capitalizeName,
  conviteFileName,
  moveArtLayer,
  newConviteLayout,
  newShapeElement,
  normalizeConviteLayout,
  pageOrientation,
  replaceElements,
  sampleVariables,
  setArtLayer,
  setPageOrientation,
  splitClassName,
  substituteVariables,
  type ConviteItem,
  type ConviteTextoElemento,
} from "./model";

const item = (over: Partial<ConviteItem> = {}): ConviteItem => ({
  id: "u1",
  formandoId: 1,
  formandoNome: "Ana Beatriz Souza",
  nomeConvite: null,
  email: "ana@x.test",
  turmaNome: "Medicina 2026",
  turmaCodigo: "MED26",
  selecaoId: null,
  fotos: [],
  enquadramento: {},
  overrides: {},
  incluir: true,
  ...over,
});

describe("normalisation", () => {
  it("fills defaults for missing, mistyped and non-finite values", () => {
    const l = normalizeConviteLayout(
      {
        id: "tpl_x",
        nome: "",
        pagina: { largura: Infinity, altura: "150", dpi: NaN, marcasCorte: "sim" },
        arte: { ordem: "2", largura: 900 },
        elementos: [
          { tipo: "texto", texto: "Olá {nome}" }, // no cor
          { tipo: "linha", cor: "" },
          { tipo: "forma", forma: "linha" },
          "lixo",
        ],
        campos: [{ chave: "Data Evento", valor: 3 }, { label: "sem chave" }],
      },
      { codigoTurmaId: 7, turmaNome: "Direito 2025" },
    );
    expect(l.id).toBe("tpl_x");
    expect(l.nome).toBe("Convite Direito 2025");
    expect([l.codigoTurmaId, l.turmaNome]).toEqual([7, "Direito 2025"]);
    expect(l.pagina).toEqual({ largura: 100, altura: 150, dpi: 300, sangria: 0, fundo: "#ffffff", marcasCorte: false });
    expect([l.arte.ordem, l.arte.largura, l.arte.url]).toEqual([null, 900, null]);
    expect(l.elementos.map((e) => e.tipo)).toEqual(["texto", "forma", "forma"]);
    const text = l.elementos[0] as ConviteTextoElemento;
    expect([text.texto, text.cor, text.contorno.cor, text.nome, text.largura]).toEqual([
      "Olá {nome}",
      "#1a1a1a",
      "#000000",
      "Elemento",
      20,
    ]);
    expect(l.elementos[1]).toMatchObject({ forma: "retangulo", cor: "#d4af37", borda: { largura: 0, cor: "#000000" } });
    expect(l.elementos[2]).toMatchObject({ forma: "linha" });
    expect(l.campos).toEqual([{ chave: "data_evento", label: "data_evento", valor: "" }]);
  });

  it("gives the default layout for a non-object and the three default elements when missing", () => {
    const l = normalizeConviteLayout(null);
    expect(l.nome).toBe("Novo layout de convite");
    expect(l.elementos.map((e) => [e.tipo, e.nome, e.x, e.y, e.largura, e.altura])).toEqual([
      ["foto", "Foto do formando", 10, 10, 80, 100],
      ["texto", "Nome", 10, 116, 80, 14],
      ["texto", "Turma", 10, 131, 80, 8],
    ]);
    expect(l.campos.map((c) => c.chave)).toEqual(["data_evento", "local", "horario"]);
    expect(normalizeConviteLayout({ elementos: [] }).elementos).toEqual([]);
  });
});

describe("variables", () => {
  it.each([
    [9, 6, "7"],
    [10, 6, "07"],
    [48, 6, "07"],
    [120, 6, "007"],
  ])("numbers item %s of %s as %s", (total, index, want) => {
    expect(buildVariables(newConviteLayout(), item(), index, total).indice).toBe(want);
  });

  it("takes custom fields over built-ins and overrides last, by lower-case name", () => {
    const layout = {
      ...newConviteLayout(3, "Medicina 2026"),
      campos: [{ chave: "turma", label: "Turma", valor: "Turma XV" }],
    };
    const v = buildVariables(layout, item({ overrides: { NOME: "Dra. Ana", nome_convite: "Aninha" } }), 0, 2);
    expect(v).toMatchObject({
      nome: "Dra. Ana",
      primeiro_nome: "Ana",
      ultimo_nome: "Souza",
      nome_convite: "Aninha",
      turma: "Turma XV",
      curso: "Medicina",
      ano: "2026",
      codigo_turma: "MED26",
      total: "2",
    });
    expect(buildVariables(newConviteLayout(), item({ formandoNome: "Ana", nomeConvite: "" }), 0, 1)).toMatchObject({
      ultimo_nome: "",
      nome_convite: "Ana",
    });
  });

  it("substitutes names in braces without regard to case and leaves other braces", () => {
    const vars = { nome: "Ana", vazio: null };
    expect(substituteVariables("{Nome} {NOME} {desconhecido}{vazio} { nome } {nome-x}", vars)).toBe(
      "Ana Ana  { nome } {nome-x}",
    );
  });

  it("fills samples with labels where a field is empty", () => {
    const v = sampleVariables({ ...newConviteLayout(), campos: [{ chave: "local", label: "Local", valor: "" }] });
    expect([v.turma, v.indice, v.total, v.local]).toEqual(["Medicina 2026", "01", "48", "Local"]);
  });
});

describe("text operations", () => {
  it.each([
    ["CURSO DE DIREITO E ARTES", "Curso de Direito e Artes"],
    ["  de   souza  ", "De Souza"],
    ["ÉRICA DOS ANJOS", "Érica dos Anjos"],
    ["SEAN O'NEILL", "Sean O'Neill"],
    ["maria d’ávila", "Maria D’Ávila"],
    ["ANA-MARIA DE SANT'ANNA", "Ana-Maria de Sant'Anna"],
    ["", ""],
  ])("capitalises %s", (text, want) => {
    expect(capitalizeName(text)).toBe(want);
    expect(applyTextCase(text, "capitalizado")).toBe(want);
  });

  it("changes case by the text case choice", () => {
    expect(applyTextCase("Formação", "maiusculas")).toBe("FORMAÇÃO");
    expect(applyTextCase("ÁGUA", "minusculas")).toBe("água");
    expect(applyTextCase("Misto", "normal")).toBe("Misto");
  });

  it.each([
    ["Medicina 2026", "Medicina", "2026"],
    ["Direito - 2025", "Direito", "2025"],
    ["Odontologia", "Odontologia", ""],
    ["  Engenharia Civil-1999 ", "Engenharia Civil", "1999"],
    ["Turma 2150", "Turma 2150", ""],
  ])("splits %s", (name, curso, ano) => {
    expect(splitClassName(name)).toEqual({ curso, ano });
  });

  it("writes file names from accented and symbol-only names like a Unicode NFD decomposition", () => {
    const names = [
      "Convites Formação 2026",
      "João  Conceição -- Ñandú",
      "###",
      "",
      "Ölçü ÿ ĳ",
      `${"Longo ".repeat(20)}fim`,
    ];
    // reference: Python's unicodedata NFD with the combining marks U+0300..U+036F dropped
    const script =
      "import sys,json,unicodedata\nfor n in json.load(sys.stdin): print(''.join(c for c in unicodedata.normalize('NFD', n) if not 0x300 <= ord(c) <= 0x36f))";
    const stripped = execFileSync("python3", ["-c", script], {
      input: JSON.stringify(names.map((n) => n || "convite")),
      encoding: "utf8",
    })
      .split("\n")
      .slice(0, names.length);
    names.forEach((n, i) => {
      const expected =
        stripped[i]
          .replace(/[^A-Za-z0-9_ .-]/g, "")
          .replace(/ +/g, "-")
          .replace(/-+/g, "-")
          .replace(/^-+|-+$/g, "")
          .slice(0, 80) || "convite";
      expect(conviteFileName(n, "jpg")).toBe(`${expected}.jpg`);
    });
    expect(conviteFileName("Convites Formação 2026", "png")).toBe("Convites-Formacao-2026.png");
    expect(conviteFileName("###", "jpg")).toBe("convite.jpg");
  });

  it.each([
    ["013-Ærin Østergaard", "013-AErin-Ostergaard"],
    ["Œdipo Straße", "OEdipo-Strasse"],
    ["Łukasz Đorđević", "Lukasz-Dordevic"],
    ["Þórunn Guðrún", "Thorunn-Gudrun"],
    ["Sean O'Neill", "Sean-ONeill"],
  ])("keeps the letters of %s in the file name", (name, stem) => {
    expect(conviteFileName(name, "jpg")).toBe(`${stem}.jpg`);
  });
});

describe("page and art layer", () => {
  it("turns the page and moves elements back inside, to 0.1 mm", () => {
    const l = newConviteLayout();
    l.elementos[0] = { ...l.elementos[0], x: 33.33, y: 120.04, largura: 60, altura: 20 };
    expect(pageOrientation(l.pagina)).toBe("retrato");
    expect(setPageOrientation(l, "retrato")).toBe(l);
    const turned = setPageOrientation(l, "paisagem");
    expect([turned.pagina.largura, turned.pagina.altura]).toEqual([150, 100]);
    expect([turned.elementos[0].x, turned.elementos[0].y, turned.elementos[0].largura]).toEqual([33.3, 80, 60]);
    expect(pageOrientation({ largura: 100, altura: 100 })).toBe("retrato");
  });

  it("keeps an art on top through additions and deletions, and a numbered art in place", () => {
    const l = newConviteLayout(); // 3 elements
    expect(artLayerIndex(l)).toBe(0);
    const front = setArtLayer(l, "frente");
    expect(artLayerIndex(front)).toBe(3);
    const added = replaceElements(front, [...front.elementos, newShapeElement(), newShapeElement()]);
    expect(artLayerIndex(added)).toBe(5);
    const removed = replaceElements(added, added.elementos.slice(0, 1));
    expect(artLayerIndex(removed)).toBe(1);
    const middle = moveArtLayer(l, 2);
    expect([middle.arte.ordem, middle.arte.camada]).toEqual([2, "fundo"]);
    expect(artLayerIndex(replaceElements(middle, [...middle.elementos, newShapeElement()]))).toBe(2);
    expect(artLayerIndex(replaceElements(middle, middle.elementos.slice(0, 1)))).toBe(1);
    const top = moveArtLayer(l, 9);
    expect([top.arte.ordem, top.arte.camada]).toEqual([3, "frente"]);
  });
});
