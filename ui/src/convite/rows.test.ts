// @vitest-environment node
import { describe, expect, it } from "vitest";
import { groupConviteRows, keepItemChoices, type ConviteRow } from "./rows";

const row = (r: ConviteRow): ConviteRow => ({ turma_nome: "Medicina 2026", turma_codigo: "MED26", ...r });

describe("groupConviteRows", () => {
  it("groups a graduate's photos across two selections and orders items the Brazilian way", () => {
    const items = groupConviteRows([
      row({
        formando_id: 2,
        formando_nome: "Úrsula Prado",
        selecao_id: 11,
        foto_id: 100,
        nome_arquivo: "a.jpg",
        url_original: "http://x/a.jpg",
        convite: true,
      }),
      row({
        formando_id: 1,
        formando_nome: "Álvaro Dias",
        nome_convite: "Dr. Álvaro",
        selecao_id: 10,
        foto_id: 101,
        url_original: "http://x/b.jpg",
        url_thumbnail: "http://x/b_t.jpg",
      }),
      row({
        formando_id: 2,
        formando_nome: "Úrsula Prado",
        selecao_id: 12,
        foto_id: 102,
        url_original: "http://x/c.jpg",
        origem: "galeria",
        convite: true,
      }),
      row({ formando_id: 3, formando_nome: "bruno Lima", formando_email: "b@x.test" }), // no photo
      row({ formando_id: null, formando_nome: null, selecao_id: 77, foto_id: 103, url_original: "http://x/d.jpg" }),
      row({ formando_id: null, selecao_id: 77, foto_id: 104, url_original: "http://x/e.jpg" }),
      row({ formando_id: 4, formando_nome: "Ana Souza", selecao_id: 13, foto_id: null }),
    ]);
    expect(items.map((i) => [i.id, i.formandoNome])).toEqual([
      ["u1", "Álvaro Dias"],
      ["u4", "Ana Souza"],
      ["u3", "bruno Lima"],
      ["s77", "Sem nome"],
      ["u2", "Úrsula Prado"],
    ]);
    const ursula = items[4];
    expect(ursula.selecaoId).toBe(11); // the first row made the item
    expect(ursula.fotos.map((f) => [f.fotoId, f.nomeArquivo, f.thumbUrl, f.origem])).toEqual([
      [100, "a.jpg", "http://x/a.jpg", "convite"],
      [102, "foto-102", "http://x/c.jpg", "galeria"], // galeria wins over the convite mark
    ]);
    expect(items[0]).toMatchObject({
      formandoId: 1,
      nomeConvite: "Dr. Álvaro",
      email: null,
      turmaCodigo: "MED26",
      incluir: true,
    });
    expect(items[0].fotos[0]).toMatchObject({ thumbUrl: "http://x/b_t.jpg", origem: "selecao" });
    expect(items[2]).toMatchObject({ fotos: [], email: "b@x.test" });
    expect(items[1].fotos).toEqual([]);
    expect(items[3].fotos.map((f) => f.fotoId)).toEqual([103, 104]);
    expect(groupConviteRows([])).toEqual([]);
  });

  it("keeps framing, overrides, inclusion and same-length photo lists on a reload", () => {
    const first = groupConviteRows([
      row({ formando_id: 1, formando_nome: "Ana", foto_id: 1, url_original: "u1" }),
      row({ formando_id: 1, formando_nome: "Ana", foto_id: 2, url_original: "u2" }),
      row({ formando_id: 2, formando_nome: "Bia", foto_id: 3, url_original: "u3" }),
    ]);
    const chosen = first.map((i) => ({
      ...i,
      fotos: [...i.fotos].reverse(),
      incluir: i.id !== "u2",
      overrides: { nome: `${i.formandoNome}!` },
      enquadramento: { el_1: { zoom: 2, offsetX: 0.1, offsetY: 0 } },
    }));
    const again = groupConviteRows([
      row({ formando_id: 1, formando_nome: "Ana", foto_id: 1, url_original: "u1" }),
      row({ formando_id: 1, formando_nome: "Ana", foto_id: 2, url_original: "u2" }),
      row({ formando_id: 2, formando_nome: "Bia", foto_id: 3, url_original: "u3" }),
      row({ formando_id: 2, formando_nome: "Bia", foto_id: 4, url_original: "u4" }),
      row({ formando_id: 5, formando_nome: "Caio" }),
    ]);
    const kept = keepItemChoices(chosen, again);
    expect(kept.map((i) => [i.id, i.incluir, i.overrides.nome, i.fotos.map((f) => f.fotoId)])).toEqual([
      ["u1", true, "Ana!", [2, 1]],
      ["u2", false, "Bia!", [3, 4]],
      ["u5", true, undefined, []],
    ]);
    expect(kept[0].enquadramento).toEqual({ el_1: { zoom: 2, offsetX: 0.1, offsetY: 0 } });
  });
});
