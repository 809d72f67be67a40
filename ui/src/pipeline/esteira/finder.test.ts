// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  dataUrlToBlob,
  findOriginals,
  loadSourceBlob,
  MatchIndex,
  matchesForStem,
  originalStem,
  resolveSource,
  SEARCH_TIMEOUT_MESSAGE,
  SEARCH_TIMEOUT_MS,
  sourceForPickedFile,
  findLocalOriginals,
  type StemMatch,
} from "./finder";
import { defaultServices, setEsteiraServices, SYNO_NOT_CONNECTED, type EsteiraServices } from "./services";
import type { EsteiraFoto } from "./state";

const m = (path: string): StemMatch => {
  const name = path.split("/").pop()!;
  const dot = name.lastIndexOf(".");
  const ext = name.slice(dot + 1).toLowerCase();
  return {
    path,
    stem: name.slice(0, dot).toLowerCase(),
    ext,
    isRaw: ["cr3", "nef", "dng", "cr2"].includes(ext),
    size: 1,
  };
};

const foto = (id: number, nomeArquivo: string, urlOriginal: string | null = null): EsteiraFoto => ({
  selecaoFotoId: id,
  nomeArquivo,
  urlThumbnail: null,
  urlOriginal,
  fonte: { tipo: "nao-encontrada" },
  adj: null,
  decisao: "editar",
});

function services(
  over: Partial<EsteiraServices> & { nasConnected?: boolean; nasFind?: EsteiraServices["nas"]["findByStems"] } = {},
) {
  const nas = {
    ...defaultServices.nas,
    isConnected: () => over.nasConnected ?? false,
    findByStems: over.nasFind ?? vi.fn(async () => []),
    fetchOriginal: vi.fn(async (p: string) => `/cache${p}`),
  };
  const svc: EsteiraServices = {
    ...defaultServices,
    desktop: () => true,
    findImagesByStems: vi.fn(async () => []),
    readImageDataUrl: vi.fn(async () => "data:image/jpeg;base64,/9j/AA=="),
    downloadImage: vi.fn(async () => new Blob(["cloud"])),
    nas,
    ...over,
  };
  setEsteiraServices(svc);
  return svc;
}

afterEach(() => {
  setEsteiraServices(null);
  vi.useRealTimers();
});

describe("resolveSource", () => {
  it.each<[string, string, string | null, StemMatch[], StemMatch[], object]>([
    [
      "a local RAW beats a local JPEG, both listed",
      "IMG_0042.JPG",
      null,
      [m("/f/img_0042.jpg"), m("/f/img_0042_original.cr3")],
      [],
      {
        tipo: "raw-local",
        localPath: "/f/img_0042_original.cr3",
        candidatos: ["/f/img_0042.jpg", "/f/img_0042_original.cr3"],
      },
    ],
    [
      "an _original photo name matches the plain file",
      "foto_original.jpg",
      null,
      [m("/f/foto.nef")],
      [],
      { tipo: "raw-local", localPath: "/f/foto.nef" },
    ],
    [
      "a lone local JPEG",
      "a.jpg",
      "https://x/a.jpg",
      [m("/f/A.JPG")],
      [],
      { tipo: "jpeg-local", localPath: "/f/A.JPG" },
    ],
    [
      "a NAS RAW over a NAS JPEG",
      "b.jpg",
      null,
      [],
      [m("/nas/b.jpg"), m("/nas/b.cr2")],
      { tipo: "raw-local", syno: { path: "/nas/b.cr2", isRaw: true }, candidatos: ["/nas/b.jpg", "/nas/b.cr2"] },
    ],
    [
      "a NAS JPEG",
      "b.jpg",
      null,
      [],
      [m("/nas/b.jpg")],
      { tipo: "jpeg-local", syno: { path: "/nas/b.jpg", isRaw: false } },
    ],
    [
      "local wins over the NAS",
      "b.jpg",
      null,
      [m("/f/b.jpg")],
      [m("/nas/b.cr2")],
      { tipo: "jpeg-local", localPath: "/f/b.jpg" },
    ],
    ["the cloud copy", "c.jpg", "https://x/c.jpg", [m("/f/other.cr3")], [], { tipo: "s3" }],
    ["nothing", "c.jpg", null, [], [], { tipo: "nao-encontrada" }],
    ["a longer stem is not a match", "img_1.jpg", null, [m("/f/img_10.cr3")], [], { tipo: "nao-encontrada" }],
  ])("%s", (_name, file, url, local, nas, expected) => {
    expect(resolveSource(file, url, local, nas)).toEqual(expected);
  });

  it("stems and the grouped index agree with the plain filter", () => {
    expect(originalStem("IMG_1.tar.CR3")).toBe("img_1.tar");
    expect(originalStem("X_ORIGINAL.jpg")).toBe("x");
    expect(originalStem("semext")).toBe("semext");
    const all = [m("/a/x_original.cr3"), m("/a/x.jpg"), m("/b/y.jpg"), m("/b/x.nef")];
    expect(new MatchIndex(all).forStem("x")).toEqual(matchesForStem("x", all));
  });
});

describe("findOriginals", () => {
  it("asks the NAS only for stems without a local match, both name forms", async () => {
    const nasFind = vi.fn(async () => [m("/nas/b_original.cr2")]);
    const svc = services({
      nasConnected: true,
      nasFind,
      findImagesByStems: vi.fn(async () => [m("/f/a.cr3")]),
    });
    const out = await findOriginals(
      [foto(1, "A.JPG"), foto(2, "B.jpg"), foto(3, "a.png"), foto(4, "c.jpg", "https://x/c")],
      ["/f"],
    );
    expect(svc.findImagesByStems).toHaveBeenCalledWith(
      ["/f"],
      ["a", "a_original", "b", "b_original", "c", "c_original"],
      6,
    );
    expect(nasFind).toHaveBeenCalledWith(["b", "b_original", "c", "c_original"]);
    expect(out.map((f) => f.fonte)).toEqual([
      { tipo: "raw-local", localPath: "/f/a.cr3" },
      { tipo: "raw-local", syno: { path: "/nas/b_original.cr2", isRaw: true } },
      { tipo: "raw-local", localPath: "/f/a.cr3" },
      { tipo: "s3" },
    ]);
    expect(out[0]).toMatchObject({ selecaoFotoId: 1, nomeArquivo: "A.JPG", decisao: "editar" });
  });

  it("without folders and NAS every photo with a cloud copy is s3; a hand-picked source is replaced", async () => {
    const svc = services();
    const picked = {
      ...foto(1, "a.jpg", "https://x/a"),
      fonte: { tipo: "jpeg-local" as const, localPath: "/mao/a.jpg" },
    };
    const out = await findOriginals([picked, foto(2, "b.jpg")], []);
    expect(svc.findImagesByStems).not.toHaveBeenCalled();
    expect(out.map((f) => f.fonte.tipo)).toEqual(["s3", "nao-encontrada"]);
  });

  it("gives up the local search after 120 s and ignores its late answer", async () => {
    vi.useFakeTimers();
    let answer: (v: StemMatch[]) => void = () => {};
    services({ findImagesByStems: () => new Promise((r) => (answer = r)) });
    const p = findLocalOriginals(["/lento"], ["a"]);
    const settled = vi.fn();
    p.then(settled, settled);
    await vi.advanceTimersByTimeAsync(SEARCH_TIMEOUT_MS - 1);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(p).rejects.toThrow(SEARCH_TIMEOUT_MESSAGE);
    answer([m("/lento/a.jpg")]);
    await vi.runAllTimersAsync();
    expect(settled).toHaveBeenCalledTimes(1);
  });

  it("answers nothing outside the desktop shell", async () => {
    const svc = services({ desktop: () => false });
    expect(await findLocalOriginals(["/f"], ["a"])).toEqual([]);
    expect(svc.findImagesByStems).not.toHaveBeenCalled();
  });

  it("a hand-picked JPEG beside its RAW gives the RAW; a failed search keeps the JPEG", async () => {
    const svc = services({ findImagesByStems: vi.fn(async () => [m("/f/x.jpg"), m("/f/x.cr3")]) });
    expect(await sourceForPickedFile("/f/x.jpg")).toEqual({ tipo: "raw-local", localPath: "/f/x.cr3" });
    expect(svc.findImagesByStems).toHaveBeenCalledWith(["/f"], ["x", "x_original"], 6);
    services({ findImagesByStems: vi.fn(async () => Promise.reject("sem acesso")) });
    expect(await sourceForPickedFile("/f/x.jpg")).toEqual({ tipo: "jpeg-local", localPath: "/f/x.jpg" });
    expect(await sourceForPickedFile("/f/x.NEF")).toEqual({ tipo: "raw-local", localPath: "/f/x.NEF" });
  });
});

describe("loadSourceBlob", () => {
  it("reads the NAS copy first, then the local file, then the cloud copy", async () => {
    const svc = services();
    const nasBlob = await loadSourceBlob({
      fonte: { tipo: "raw-local", syno: { path: "/n/a.cr3", isRaw: true } },
      urlOriginal: "https://x/a",
    });
    expect(svc.nas.fetchOriginal).toHaveBeenCalledWith("/n/a.cr3");
    expect(svc.readImageDataUrl).toHaveBeenCalledWith("/cache/n/a.cr3");
    expect(nasBlob.type).toBe("image/jpeg");
    expect(new Uint8Array(await nasBlob.arrayBuffer()).slice(0, 2)).toEqual(new Uint8Array([0xff, 0xd8]));

    await loadSourceBlob({ fonte: { tipo: "jpeg-local", localPath: "/f/a.png" }, urlOriginal: "https://x/a" });
    expect(svc.readImageDataUrl).toHaveBeenLastCalledWith("/f/a.png");
    expect(svc.downloadImage).not.toHaveBeenCalled();

    const cloud = await loadSourceBlob({ fonte: { tipo: "s3" }, urlOriginal: "https://x/a" });
    expect(await cloud.text()).toBe("cloud");
    await expect(loadSourceBlob({ fonte: { tipo: "nao-encontrada" }, urlOriginal: null })).rejects.toThrow(
      "Arquivo fonte não encontrado.",
    );
  });

  it("a NAS original without a session fails with the NAS message; native errors pass through", async () => {
    setEsteiraServices(null);
    await expect(
      loadSourceBlob({ fonte: { tipo: "raw-local", syno: { path: "/n/a", isRaw: true } }, urlOriginal: null }),
    ).rejects.toThrow(SYNO_NOT_CONNECTED);
    services({ readImageDataUrl: () => Promise.reject("Imagem muito grande.") });
    await expect(
      loadSourceBlob({ fonte: { tipo: "jpeg-local", localPath: "/f/a.jpg" }, urlOriginal: null }),
    ).rejects.toBe("Imagem muito grande.");
  });

  it("decodes data URLs on the page", async () => {
    expect(await dataUrlToBlob("data:text/plain,a%20b").text()).toBe("a b");
    expect(() => dataUrlToBlob("blob:x")).toThrow();
  });
});

describe("originals the Esteira cannot open", () => {
  it("leaves a TIFF or HEIC match out, taking another file of the stem or the cloud copy, and says why", () => {
    // [photo, cloud copy, local matches, source]
    const cases: [string, string | null, StemMatch[], object][] = [
      [
        "EST_003.jpg",
        null,
        [m("/f/EST_003_original.tif")],
        {
          tipo: "nao-encontrada",
          motivo:
            "EST_003_original.tif: originais TIFF não são lidos pela esteira. Exporte o original em JPEG ou use o RAW.",
        },
      ],
      ["EST_004.jpg", "https://x/4.jpg", [m("/f/est_004.heic")], { tipo: "s3", motivo: expect.stringMatching(/HEIC/) }],
      [
        "EST_005.jpg",
        null,
        [m("/f/est_005.tiff"), m("/f/est_005.png")],
        { tipo: "jpeg-local", localPath: "/f/est_005.png" },
      ],
    ];
    for (const [name, url, local, fonte] of cases) expect(resolveSource(name, url, local, [])).toEqual(fonte);
  });

  it("refuses to read a TIFF original, or to take one picked by hand, before the shell is asked", async () => {
    const svc = services();
    const tif = { fonte: { tipo: "jpeg-local" as const, localPath: "/f/EST_003_original.tif" }, urlOriginal: null };
    await expect(loadSourceBlob(tif)).rejects.toThrow(/^EST_003_original\.tif: originais TIFF não são lidos/);
    await expect(sourceForPickedFile("/f/EST_003.TIFF")).rejects.toThrow(/originais TIFF/);
    expect(svc.readImageDataUrl).not.toHaveBeenCalled();
    expect(svc.findImagesByStems).not.toHaveBeenCalled();
  });
});
