// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  buildConvitePdf,
  bytesToBase64,
  computeSheetGrid,
  conviteSheet,
  conviteSheets,
  cropMarkOps,
  EMPTY_BATCH_MESSAGE,
  imposeConvites,
  jpegSize,
  pdfTextString,
  type PdfImage,
  type PdfOptions,
} from "./pdf";

/** A tiny stand-in JPEG: start marker, an APP0 of length 16, a baseline frame header. */
function fakeJpeg(width: number, height: number, fill = 0): Uint8Array {
  const app0 = [0xff, 0xe0, 0x00, 0x10, ...new Array(14).fill(0)];
  const sof = [
    0xff,
    0xc0,
    0x00,
    0x11,
    0x08,
    height >> 8,
    height & 255,
    width >> 8,
    width & 255,
    3,
    ...new Array(9).fill(0),
  ];
  return new Uint8Array([0xff, 0xd8, ...app0, ...sof, fill, fill, fill, 0xff, 0xd9]);
}
const image = (w = 1181, h = 1772, fill = 0): PdfImage => ({ jpeg: fakeJpeg(w, h, fill), larguraPx: w, alturaPx: h });
const latin1 = (b: Uint8Array) => Array.from(b, (c) => String.fromCharCode(c)).join("");

function folha(nome: string, conviteLargura = 100, conviteAltura = 150, marcasCorte = false): PdfOptions {
  const sheet = conviteSheet(nome);
  const grid = computeSheetGrid({ ...sheet, margem: 10, espacamento: 4 }, conviteLargura, conviteAltura);
  return {
    modo: "folha",
    conviteLargura,
    conviteAltura,
    folha: { ...sheet, margem: 10, espacamento: 4, ...grid, marcasCorte },
  };
}

describe("sheets and grid", () => {
  it.each([
    ["A4 retrato", 1, 1],
    ["A4 paisagem", 2, 1],
    ["A3 retrato", 2, 2],
    ["A3 paisagem", 3, 1],
    ["Carta", 1, 1],
  ])("fits a 100 × 150 mm invitation on %s as %s × %s", (nome, colunas, linhas) => {
    expect(computeSheetGrid({ ...conviteSheet(nome), margem: 10, espacamento: 4 }, 100, 150)).toEqual({
      colunas,
      linhas,
    });
  });

  it("places at least one that does not fit and takes the first sheet for an unknown name", () => {
    expect(computeSheetGrid({ largura: 50, altura: 50, margem: 10, espacamento: 4 }, 100, 150)).toEqual({
      colunas: 1,
      linhas: 1,
    });
    expect(conviteSheet("A5")).toBe(conviteSheets[0]);
  });
});

describe("imposition and marks", () => {
  it("centres the grid on A4 landscape", () => {
    const pdf = latin1(buildConvitePdf([image(), image()], folha("A4 paisagem")));
    expect(pdf).toContain("/MediaBox [0 0 841.89 595.28]");
    expect(pdf).toContain(
      "q 283.46 0 0 425.20 131.81 85.04 cm /Im0 Do Q\nq 283.46 0 0 425.20 426.61 85.04 cm /Im1 Do Q\nendstream",
    );
  });

  it("fills sheets in order; the last one lists only its own images", () => {
    const pages = imposeConvites([1, 2, 3, 4, 5], folha("A3 retrato"));
    expect(pages.map((p) => p.itens.map((i) => i.imagemIdx))).toEqual([[0, 1, 2, 3], [4]]);
    const [first, second] = pages;
    expect(second.itens[0].x).toBeCloseTo(first.itens[0].x, 9); // top-left slot
    expect(second.itens[0].y).toBeCloseTo(first.itens[0].y, 9);
    expect(first.itens[2].y).toBeLessThan(first.itens[0].y); // rows go down
    const pdf = latin1(
      buildConvitePdf(
        [1, 2, 3, 4, 5].map(() => image()),
        folha("A3 retrato"),
      ),
    );
    expect(pdf).toContain("/XObject << /Im0 4 0 R /Im1 5 0 R /Im2 6 0 R /Im3 7 0 R >>");
    expect(pdf).toContain("/XObject << /Im4 8 0 R >>");
  });

  it("draws eight strokes per image 1 mm off and 3 mm long, after the images", () => {
    const mm = 72 / 25.4;
    const ops = cropMarkOps([{ imagemIdx: 0, x: 100, y: 200, largura: 50, altura: 80 }]).split("\n");
    const f = (v: number) => v.toFixed(2);
    const [off, len] = [mm, 3 * mm];
    expect(ops).toEqual([
      "q",
      "0.5 w",
      "0 G",
      `${f(100 - off - len)} 200.00 m ${f(100 - off)} 200.00 l S`,
      `${f(100 - off - len)} 280.00 m ${f(100 - off)} 280.00 l S`,
      `${f(150 + off)} 200.00 m ${f(150 + off + len)} 200.00 l S`,
      `${f(150 + off)} 280.00 m ${f(150 + off + len)} 280.00 l S`,
      `100.00 ${f(200 - off - len)} m 100.00 ${f(200 - off)} l S`,
      `150.00 ${f(200 - off - len)} m 150.00 ${f(200 - off)} l S`,
      `100.00 ${f(280 + off)} m 100.00 ${f(280 + off + len)} l S`,
      `150.00 ${f(280 + off)} m 150.00 ${f(280 + off + len)} l S`,
      "Q",
    ]);
    const pdf = latin1(buildConvitePdf([image()], folha("A4 retrato", 100, 150, true)));
    expect(pdf).toMatch(/cm \/Im0 Do Q\nq\n0\.5 w\n0 G\n/);
  });
});

describe("the PDF file", () => {
  it("numbers the objects of a 3-invitation page batch and indexes every one", () => {
    const images = [image(10, 20, 1), image(10, 20, 2), image(30, 40, 3)];
    const bytes = buildConvitePdf(images, { modo: "pagina", conviteLargura: 100, conviteAltura: 150, titulo: "" });
    const pdf = latin1(bytes);
    expect(Array.from(bytes.slice(9, 15))).toEqual([0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a]);
    expect(pdf.startsWith("%PDF-1.4\n")).toBe(true);
    expect(pdf).toContain("<< /Type /Pages /Count 3 /Kids [7 0 R 9 0 R 11 0 R] >>");
    expect(pdf).toContain("/Title (Convites de formatura) /Producer (Kestro Lumivarda - app_movrinel)");
    expect(pdf).toContain(
      "7 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 283.46 425.20] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 8 0 R >>",
    );
    const xrefAt = pdf.lastIndexOf("\nxref\n") + 1;
    expect(pdf.startsWith("xref\n0 13\n0000000000 65535 f \n", xrefAt)).toBe(true);
    const entries = pdf.slice(xrefAt).split("\n").slice(3, 15);
    entries.forEach((e, i) => {
      expect(e).toMatch(/^\d{10} 00000 n $/);
      expect(pdf.startsWith(`${i + 1} 0 obj\n`, Number(e.slice(0, 10)))).toBe(true);
    });
    expect(pdf.endsWith(`trailer\n<< /Size 13 /Root 1 0 R /Info 3 0 R >>\nstartxref\n${xrefAt}\n%%EOF\n`)).toBe(true);
    // the JPEG bytes go in unchanged, with their length
    const img = images[2].jpeg;
    expect(pdf).toContain(
      `/Name /Im2 /Width 30 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${img.length} >>\nstream\n${latin1(img)}\nendstream\n`,
    );
    // content lengths are their byte counts
    const content = "q 283.46 0 0 425.20 0.00 0.00 cm /Im0 Do Q";
    expect(pdf).toContain(`8 0 obj\n<< /Length ${content.length} >>\nstream\n${content}\nendstream\n`);
  });

  it("refuses an empty batch", () => {
    expect(() => buildConvitePdf([], { modo: "pagina", conviteLargura: 1, conviteAltura: 1 })).toThrow(
      EMPTY_BATCH_MESSAGE,
    );
  });

  it.each([
    ["Convites (2026)", "(Convites \\(2026\\))"],
    ["a\\b", "(a\\\\b)"],
    ["Formação", "<FEFF0046006F0072006D006100E700E3006F>"],
  ])("writes the title %s as %s", (title, want) => {
    expect(pdfTextString(title)).toBe(want);
  });
});

describe("helpers", () => {
  it("measures a JPEG past an APP segment, and 1 × 1 without a frame", () => {
    expect(jpegSize(fakeJpeg(1252, 1843))).toEqual({ largura: 1252, altura: 1843 });
    const progressive = fakeJpeg(640, 480);
    progressive[21] = 0xc2;
    expect(jpegSize(progressive)).toEqual({ largura: 640, altura: 480 });
    const huffmanFirst = fakeJpeg(640, 480);
    huffmanFirst[21] = 0xc4; // not a frame: skipped as a segment
    expect(jpegSize(huffmanFirst)).toEqual({ largura: 1, altura: 1 });
    expect(jpegSize(new Uint8Array([0xff, 0xd8, 1, 2, 3]))).toEqual({ largura: 1, altura: 1 });
  });

  it("encodes base64 across the 32768-byte slices", () => {
    const bytes = new Uint8Array(100_001).map((_, i) => (i * 7919) & 255);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(bytesToBase64(new Uint8Array(0))).toBe("");
  });
});
