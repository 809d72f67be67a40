// @vitest-environment node
// PDFs written from JPEGs made here with ImageMagick, judged by outside tools: qpdf's structure
// check, pdfinfo, pdfimages (the embedded files byte for byte) and pdftoppm renders probed where
// the images and the crop marks must be.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildConvitePdf, computeSheetGrid, conviteSheet, jpegSize, type PdfImage, type PdfOptions } from "./pdf";

let dir: string;
const run = (cmd: string, args: string[]) =>
  execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

function makeJpeg(name: string, width: number, height: number, colour: string): PdfImage {
  const path = join(dir, `${name}.jpg`);
  run("convert", ["-size", `${width}x${height}`, `xc:${colour}`, "-quality", "92", path]);
  const jpeg = new Uint8Array(readFileSync(path));
  const size = jpegSize(jpeg);
  return { jpeg, larguraPx: size.largura, alturaPx: size.altura };
}

/** The page rendered at `dpi` as RGB rows (top-left origin). */
function render(pdf: string, page: number, dpi: number) {
  const prefix = join(dir, `r${page}`);
  run("pdftoppm", ["-r", String(dpi), "-f", String(page), "-l", String(page), "-singlefile", pdf, prefix]);
  const data = readFileSync(`${prefix}.ppm`);
  const header = data.toString("latin1", 0, 40).split(/\s+/);
  const [w, h] = [Number(header[1]), Number(header[2])];
  const start = data.length - w * h * 3;
  const scale = dpi / 72;
  /** RGB at a point given in PDF points (bottom-left origin). */
  const at = (xPt: number, yPt: number) => {
    const x = Math.round(xPt * scale);
    const y = Math.round(h - yPt * scale);
    const i = start + (y * w + x) * 3;
    return [data[i], data[i + 1], data[i + 2]];
  };
  /** The darkest pixel within 2 pixels of a point (a 0.5 pt stroke is 2 pixels at 288 dpi). */
  const darkestNear = (xPt: number, yPt: number) => {
    let best = [255, 255, 255];
    for (let dy = -2; dy <= 2; dy++) {
      for (let dx = -2; dx <= 2; dx++) {
        const p = at(xPt + dx / scale, yPt + dy / scale);
        if (p[0] + p[1] + p[2] < best[0] + best[1] + best[2]) best = p;
      }
    }
    return best;
  };
  return { w, h, at, darkestNear };
}

const write = (name: string, bytes: Uint8Array) => {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
};

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "kestro-pdf-"));
});
afterAll(() => {
  rmSync(dir, { recursive: true, force: true });
});

describe("invitation PDF under outside tools", () => {
  it("writes one page per invitation that qpdf, pdfinfo and pdfimages accept", () => {
    const images = [makeJpeg("red", 236, 354, "#d02020"), makeJpeg("blue", 354, 236, "#2050d0")];
    expect([images[0].larguraPx, images[0].alturaPx]).toEqual([236, 354]);
    const path = write(
      "pagina.pdf",
      buildConvitePdf(images, { modo: "pagina", conviteLargura: 100, conviteAltura: 150, titulo: "Formação 2026" }),
    );
    expect(run("qpdf", ["--check", path])).toMatch(/No syntax or stream encoding errors/);
    const info = run("pdfinfo", ["-box", path]);
    expect(info).toMatch(/^Pages:\s+2$/m);
    expect(info).toMatch(/^Title:\s+Formação 2026$/m);
    expect(info).toMatch(/^MediaBox:\s+0\.00\s+0\.00\s+283\.46\s+425\.20$/m);
    const list = run("pdfimages", ["-list", path]).split("\n").slice(2).filter(Boolean);
    expect(list.map((l) => l.trim().split(/\s+/).slice(3, 8))).toEqual([
      ["236", "354", "rgb", "3", "8"],
      ["354", "236", "rgb", "3", "8"],
    ]);
    expect(list.every((l) => l.includes(" jpeg "))).toBe(true);
    run("pdfimages", ["-j", path, join(dir, "out")]);
    expect(new Uint8Array(readFileSync(join(dir, "out-000.jpg")))).toEqual(images[0].jpeg);
    expect(new Uint8Array(readFileSync(join(dir, "out-001.jpg")))).toEqual(images[1].jpeg);
    const page = render(path, 1, 72);
    expect([page.w, page.h]).toEqual([Math.ceil(283.46), Math.ceil(425.2)]); // pdftoppm rounds up
    const [r, g, b] = page.at(141, 212);
    expect(r).toBeGreaterThan(180);
    expect(g + b).toBeLessThan(120);
  });

  it("places the images of a sheet and frames each bled image with crop marks", () => {
    // 100 × 150 mm with 3 mm bleed each side: 106 × 156 mm on A4 landscape, 2 × 1
    const colours = ["#d02020", "#20a040"];
    const images = colours.map((c, i) => makeJpeg(`s${i}`, 250, 368, c));
    const sheet = conviteSheet("A4 paisagem");
    const grid = computeSheetGrid({ ...sheet, margem: 10, espacamento: 8 }, 106, 156);
    expect(grid).toEqual({ colunas: 2, linhas: 1 });
    const options: PdfOptions = {
      modo: "folha",
      conviteLargura: 106,
      conviteAltura: 156,
      titulo: "Folhas",
      folha: { ...sheet, margem: 10, espacamento: 8, ...grid, marcasCorte: true },
    };
    const path = write("folha.pdf", buildConvitePdf(images, options));
    expect(run("qpdf", ["--check", path])).toMatch(/No syntax or stream encoding errors/);
    const mm = 72 / 25.4;
    const [W, H, iw, ih, g] = [297 * mm, 210 * mm, 106 * mm, 156 * mm, 8 * mm];
    const left = (W - (2 * iw + g)) / 2;
    const bottom = (H + ih) / 2 - ih;
    const page = render(path, 1, 288);
    const dark = (p: number[]) => p[0] + p[1] + p[2] < 3 * 140;
    const white = (p: number[]) => p.every((c) => c > 235);
    for (const [i, colour] of [
      [0, [208, 32, 32]],
      [1, [32, 160, 64]],
    ] as const) {
      const L = left + i * (iw + g);
      const [R, B, T] = [L + iw, bottom, bottom + ih];
      const centre = page.at(L + iw / 2, B + ih / 2);
      colour.forEach((c, k) => expect(Math.abs(centre[k] - c)).toBeLessThan(24));
      // marks 1 mm off the bled image, 3 mm long, on every corner's two sides
      for (const [x, y] of [
        [L - 2.5 * mm, B],
        [L - 2.5 * mm, T],
        [R + 2.5 * mm, B],
        [R + 2.5 * mm, T],
        [L, B - 2.5 * mm],
        [R, B - 2.5 * mm],
        [L, T + 2.5 * mm],
        [R, T + 2.5 * mm],
      ]) {
        expect(dark(page.darkestNear(x, y)), `mark near ${x.toFixed(1)}, ${y.toFixed(1)}`).toBe(true);
      }
      // the 1 mm gap between image and mark stays blank; beyond 4 mm nothing is drawn
      expect(white(page.at(L - 0.5 * mm, B))).toBe(true);
      expect(white(page.at(L, T + 0.5 * mm))).toBe(true);
      expect(white(page.at(L - 4.5 * mm, B))).toBe(true);
    }
    const info = run("pdfinfo", ["-box", path]);
    expect(info).toMatch(/^MediaBox:\s+0\.00\s+0\.00\s+841\.89\s+595\.28$/m);
  });
});
