// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildPhotosCsv, csvFileName, nameIndexOf, sameNameTexts } from "./photoList";

describe("gallery CSV list", () => {
  it.each([
    ["plain", "IMG_1.jpg", "IMG_1.jpg"],
    ["semicolon", "a;b.jpg", '"a;b.jpg"'],
    ["double quote", 'foto "boa".jpg', '"foto ""boa"".jpg"'],
    ["comma", "a,b.jpg", '"a,b.jpg"'],
    ["line feed", "a\nb.jpg", '"a\nb.jpg"'],
    ["carriage return", "a\rb.jpg", '"a\rb.jpg"'],
  ])("writes a %s original name as %j", (_case, name, cell) => {
    const text = buildPhotosCsv([{ nome_arquivo: "77-x.jpg", nome_original: name }]);
    expect(text.split("\r\n")[1]).toBe(`1;77-x.jpg;${cell}`);
  });

  it("starts with the BOM, joins rows by CRLF without a last line break, falls back to the stored name", () => {
    const text = buildPhotosCsv([
      { nome_arquivo: "1-a.jpg", nome_original: "a.jpg" },
      { nome_arquivo: "2-b.jpg", nome_original: null },
      { nome_arquivo: null, nome_original: null },
    ]);
    expect(text).toBe("\uFEFF#;Nome do Arquivo;Nome Original\r\n1;1-a.jpg;a.jpg\r\n2;2-b.jpg;2-b.jpg\r\n3;;");
  });

  const clock = new Date("2024-03-09T23:30:00-03:00"); // already 10 March in UTC
  it.each([
    ["Turma 3ºA / 2024", "fotos_Turma_3_A_2024_2024-03-10.csv"],
    ["%%% ### !!!", "fotos_galeria_2024-03-10.csv"],
    ["", "fotos_galeria_2024-03-10.csv"],
    ["__Baile-Final__", "fotos_Baile-Final_2024-03-10.csv"],
  ])("proposes a file name for %j", (name, file) => {
    expect(csvFileName(name, clock)).toBe(file);
  });

  it.each([
    ["a long name", "Formatura ".repeat(40), /^fotos_Formatura(_Formatura)+_2024-03-10\.csv$/],
    ["a long name of accented letters", "Ã".repeat(300) + "b".repeat(300), /^fotos_b+_2024-03-10\.csv$/],
    ["a cut that ends on a separator", "x".repeat(178) + " y", /^fotos_x{178}_2024-03-10\.csv$/],
  ])("shortens %s to a name the file system accepts, keeping the date and extension", (_case, name, shape) => {
    const file = csvFileName(name, clock);
    expect(file).toMatch(shape);
    expect(new TextEncoder().encode(file).length).toBeLessThanOrEqual(200);
  });
});

describe("same-name dialog texts", () => {
  const names = (k: number) => Array.from({ length: k }, (_, i) => `IMG_${i + 1}.JPG`);
  it.each([
    [
      1,
      1,
      "1 de 1 arquivo está duplicado",
      "O arquivo abaixo tem o mesmo nome de uma foto já enviada nesta galeria.",
      "Substituir arquivo",
      [
        " envia a nova e remove a antiga de mesmo nome (o vínculo facial da antiga é refeito na próxima leitura). ",
        " mantém a atual e não envia o repetido.",
      ],
    ],
    [
      1,
      2,
      "1 de 2 arquivos está duplicado",
      "O arquivo abaixo tem o mesmo nome de uma foto já enviada nesta galeria. O outro arquivo (sem repetição) já está sendo enviado.",
      "Substituir arquivo",
      null,
    ],
    [
      3,
      10,
      "3 de 10 arquivos estão duplicados",
      "Os arquivos abaixo têm o mesmo nome de fotos já enviadas nesta galeria. Os outros 7 arquivos (sem repetição) já estão sendo enviados.",
      "Substituir arquivos",
      [
        " envia as novas e remove as antigas de mesmo nome (o vínculo facial das antigas é refeito na próxima leitura). ",
        " mantém as atuais e não envia os repetidos.",
      ],
    ],
    [
      9,
      9,
      "9 de 9 arquivos estão duplicados",
      "Os arquivos abaixo têm o mesmo nome de fotos já enviadas nesta galeria.",
      "Substituir arquivos",
      null,
    ],
  ])("k=%i of m=%i", (k, m, title, body, replace, explain) => {
    const t = sameNameTexts(names(k), m);
    expect([t.title, t.body, t.replaceLabel]).toEqual([title, body, replace]);
    if (explain) expect(t.explain).toEqual(explain);
    expect(t.names).toEqual(names(Math.min(k, 8)));
    expect(t.more).toBe(k > 8 ? `… e mais ${k - 8}` : null);
  });
});

describe("name index", () => {
  it("lower-cases both names, skips empty ones and lists a photo once per name", () => {
    const { existingNames, byName } = nameIndexOf([
      { id: 1, nome_original: "IMG_1.JPG", nome_arquivo: "img_1.jpg", storage_provider: "s3" },
      { id: 2, nome_original: "img_1.jpg", nome_arquivo: "", storage_provider: null },
      { id: 3, nome_original: null, nome_arquivo: "3-x.jpg" },
    ]);
    expect([...existingNames].sort()).toEqual(["3-x.jpg", "img_1.jpg"]);
    expect(byName.get("img_1.jpg")).toEqual([
      { id: 1, storage_provider: "s3" },
      { id: 2, storage_provider: null },
    ]);
  });
});
