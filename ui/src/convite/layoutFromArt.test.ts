// @vitest-environment node
import { describe, expect, it, vi } from "vitest";

vi.mock("./images", () => ({
  loadConviteImage: async (src: string) => {
    const m = /^size:(\d+)x(\d+)$/.exec(src);
    if (!m) throw new Error("Não foi possível carregar a imagem.");
    return { naturalWidth: Number(m[1]), naturalHeight: Number(m[2]), width: 0, height: 0 };
  },
}));

import { layoutFromArt } from "./layoutFromArt";

describe("layoutFromArt", () => {
  it.each([
    ["size:3000x2000", 150, 100],
    ["size:1200x1800", 100, 150],
    ["size:1000x1000", 100, 100],
    ["size:4000x1000", 150, 38], // 37.5 rounds to whole millimetres
    ["size:500x2000", 100, 400],
  ])("%s gives a page of %d × %d mm", async (src, largura, altura) => {
    const l = await layoutFromArt(src, "Formatura");
    expect([l.pagina.largura, l.pagina.altura]).toEqual([largura, altura]);
    const [w, h] = src.slice(5).split("x").map(Number);
    expect(l.arte).toMatchObject({
      dataUrl: src,
      url: null,
      s3Key: null,
      largura: w,
      altura: h,
      encaixe: "cover",
      opacidade: 1,
    });
    expect([l.codigoTurmaId, l.turmaNome, l.serverId, l.nome]).toEqual([null, null, null, "Formatura"]);
    for (const e of l.elementos) {
      expect(e.x).toBeGreaterThanOrEqual(0);
      expect(e.y).toBeGreaterThanOrEqual(0);
      if (e.largura <= largura) expect(e.x + e.largura).toBeLessThanOrEqual(largura + 1e-9);
      if (e.altura <= altura) expect(e.y + e.altura).toBeLessThanOrEqual(altura + 1e-9);
      expect(Math.round(e.x * 10) / 10).toBe(e.x);
    }
  });

  it("names a nameless art's layout and refuses an unreadable image", async () => {
    expect((await layoutFromArt("size:10x10", "  ")).nome).toBe("Layout a partir de arte");
    await expect(layoutFromArt("data:broken", "x")).rejects.toThrow("Não foi possível ler a imagem escolhida.");
  });
});
