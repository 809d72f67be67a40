// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultAdjustments, normalizeAdjustments } from "../pixels";
import {
  ALL_COLLECTIONS,
  EDITOR_STATE_KEY,
  EditorStateSaver,
  LOOSE_COLLECTION_ID,
  addPhotos,
  appendToCollection,
  chooseCollection,
  editedPhotos,
  emptyEditorState,
  exportEditedPhotos,
  exportMessage,
  exportNames,
  isEdited,
  readEditorState,
  removeCollection,
  removePhotos,
  setEdit,
  visiblePhotos,
  writeEditorState,
  type ExportDeps,
  type LocalEditorState,
} from "./localEditor";
import { RawThumbQueue } from "./rawThumbs";
import { uprightPreview, type PreviewDeps } from "./stripPreviews";

const photo = (path: string) => ({ id: path, path, name: path.slice(path.lastIndexOf("/") + 1) });
const loose = { id: LOOSE_COLLECTION_ID, name: "Fotos avulsas" };
const folder = (dir: string) => ({ id: dir, name: dir.slice(dir.lastIndexOf("/") + 1) });

/** Folder /a with a1..a5, folder /b with b1..b2. */
function twoFolders(): LocalEditorState {
  let s = emptyEditorState();
  s = addPhotos(
    s,
    folder("/a"),
    ["a1", "a2", "a3", "a4", "a5"].map((n) => photo(`/a/${n}.jpg`)),
  );
  s = addPhotos(
    s,
    folder("/b"),
    ["b1", "b2"].map((n) => photo(`/b/${n}.jpg`)),
  );
  return s;
}

describe("collections", () => {
  it("adding the same folder twice keeps one collection and no duplicates; a loose copy stays in its folder", () => {
    let s = twoFolders();
    expect(s.selectedId).toBe("/a/a1.jpg");
    expect(s.activeCol).toBe("/b");
    s = addPhotos(
      s,
      folder("/a"),
      ["a1", "a2"].map((n) => photo(`/a/${n}.jpg`)),
    );
    expect(s.collections.map((c) => c.id)).toEqual(["/a", "/b"]);
    expect(s.photos).toHaveLength(7);
    expect(s.activeCol).toBe("/a");
    s = addPhotos(s, loose, [photo("/a/a3.jpg")]);
    expect(s.photos.find((p) => p.id === "/a/a3.jpg")!.collectionId).toBe("/a");
    expect(s.activeCol).toBe(LOOSE_COLLECTION_ID);
    expect(visiblePhotos(s)).toEqual([]); // the view then shows "Coleção vazia"
    expect(addPhotos(s, loose, [])).toBe(s);
  });

  it("choosing a collection selects its first photo unless the selection is in it; 'all' keeps it", () => {
    let s = twoFolders();
    s = chooseCollection(s, "/b");
    expect(s.selectedId).toBe("/b/b1.jpg");
    s = { ...s, selectedId: "/b/b2.jpg" };
    expect(chooseCollection(s, "/b").selectedId).toBe("/b/b2.jpg");
    expect(chooseCollection(s, ALL_COLLECTIONS).selectedId).toBe("/b/b2.jpg");
  });

  it.each([
    // active collection, selected, removed → selected after
    ["/a", "/a/a3.jpg", ["/a/a3.jpg"], "/a/a4.jpg"], // middle: the next one
    ["/a", "/a/a5.jpg", ["/a/a5.jpg"], "/a/a4.jpg"], // last: the one before
    ["/a", "/a/a3.jpg", ["/a/a3.jpg", "/a/a4.jpg"], "/a/a5.jpg"], // next not removed
    ["/a", "/a/a4.jpg", ["/a/a4.jpg", "/a/a5.jpg"], "/a/a3.jpg"], // nearest before not removed
    ["all", "/a/a5.jpg", ["/a/a5.jpg"], "/b/b1.jpg"], // next in the visible list of all
    ["/b", "/b/b1.jpg", ["/b/b1.jpg", "/b/b2.jpg"], "/a/a1.jpg"], // none left visible: first of all
    ["/a", "/a/a2.jpg", ["/a/a4.jpg"], "/a/a2.jpg"], // selection not removed: kept
  ])("in %s with %s selected, removing %j selects %s", (active, selected, removed, expected) => {
    const s = { ...twoFolders(), activeCol: active, selectedId: selected };
    expect(removePhotos(s, removed).selectedId).toBe(expected);
  });

  it("removing the last photo of a folder drops the collection and returns to 'all'", () => {
    let s: LocalEditorState = { ...twoFolders(), activeCol: "/b", selectedId: "/b/b2.jpg" };
    s = setEdit(s, "/b/b2.jpg", { exposure: 10 });
    s = removePhotos(s, ["/b/b1.jpg", "/b/b2.jpg"]);
    expect(s.collections.map((c) => c.id)).toEqual(["/a"]);
    expect(s.activeCol).toBe(ALL_COLLECTIONS);
    expect(s.edits).toEqual({});
    expect(s.selectedId).toBe("/a/a1.jpg");
    const everything = removePhotos(
      s,
      s.photos.map((p) => p.id),
    );
    expect(everything).toMatchObject({ photos: [], collections: [], selectedId: null, activeCol: ALL_COLLECTIONS });
    expect(removePhotos(s, [])).toBe(s);
  });

  it("removing a collection drops its photos and edits, keeps a selection elsewhere", () => {
    let s = setEdit({ ...twoFolders(), activeCol: "/a", selectedId: "/b/b1.jpg" }, "/a/a2.jpg", { contrast: 20 });
    s = removeCollection(s, "/a");
    expect(s).toMatchObject({ activeCol: ALL_COLLECTIONS, selectedId: "/b/b1.jpg", edits: {} });
    expect(s.photos.map((p) => p.id)).toEqual(["/b/b1.jpg", "/b/b2.jpg"]);
    s = removeCollection({ ...s, activeCol: "/b" }, "/b");
    expect(s).toMatchObject({ selectedId: null, collections: [], activeCol: ALL_COLLECTIONS });
  });
});

describe("edits", () => {
  it("counts only adjustments that differ from the defaults", () => {
    let s = twoFolders();
    s = setEdit(s, "/a/a1.jpg", {}); // the editor's first report: the defaults
    expect(s.edits).toEqual({});
    s = setEdit(s, "/a/a1.jpg", { exposure: 10 });
    s = setEdit(s, "/a/a2.jpg", { exposure: 10 });
    s = setEdit(s, "/a/a2.jpg", { ...defaultAdjustments });
    expect(isEdited(s.edits, "/a/a1.jpg")).toBe(true);
    expect(isEdited(s.edits, "/a/a2.jpg")).toBe(false);
    expect(editedPhotos(s).map((p) => p.id)).toEqual(["/a/a1.jpg"]);
    expect(s.edits["/a/a1.jpg"]).toEqual(normalizeAdjustments({ exposure: 10 }));
  });

  it("round-trips the working set through storage and ignores what cannot be read", () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    };
    let s = setEdit(twoFolders(), "/b/b2.jpg", { vignette: -20 });
    s = { ...s, activeCol: "/b", selectedId: "/b/b2.jpg", sidebarHidden: true, stripHidden: true };
    writeEditorState(s, storage);
    expect(readEditorState(storage)).toEqual(s);
    store.set(EDITOR_STATE_KEY, "{broken");
    expect(readEditorState(storage)).toEqual(emptyEditorState());
    store.set(EDITOR_STATE_KEY, JSON.stringify({ photos: [{ id: 3 }], activeCol: "/gone", selectedId: "/x" }));
    expect(readEditorState(storage)).toEqual(emptyEditorState());
    expect(readEditorState(null)).toEqual(emptyEditorState());
    // a storage that refuses writes is ignored
    expect(() =>
      writeEditorState(s, {
        setItem: () => {
          throw new Error("quota");
        },
      }),
    ).not.toThrow();
  });
});

describe("export", () => {
  it("names files after the photos, never over a file in the folder or an earlier export", () => {
    expect(
      exportNames(
        ["/out/x.jpg", "/out/A.JPG", "/out/a (1).jpg"].map((p) => p.slice(5)),
        ["a.jpg", "a.jpg", "b.jpg", "x.jpg", "B.jpg"],
      ),
    ).toEqual(["a (2).jpg", "a (3).jpg", "b.jpg", "x (1).jpg", "B (1).jpg"]);
  });

  function fakeCanvas(width: number, height: number) {
    const data = new Uint8ClampedArray(width * height * 4).fill(128);
    return {
      width,
      height,
      getContext: () => ({ getImageData: () => ({ data }), putImageData: () => {} }),
      toDataURL: (type: string, q: number) => `data:${type};base64,${btoa(`q=${q}`)}`,
    } as unknown as HTMLCanvasElement;
  }

  it("writes the edited photos one at a time; one undecodable of three is skipped", async () => {
    const jpeg = "data:image/jpeg;base64,/9j/";
    const deps: ExportDeps = {
      listDir: vi.fn(async () => ["/saida/retrato.jpg"]),
      readImageDataUrl: vi.fn(async (path: string) => (path.includes("ruim") ? "data:image/jpeg;base64,AAAA" : jpeg)),
      decode: vi.fn(async (blob: Blob) => {
        const head = new Uint8Array(await blob.arrayBuffer());
        if (head[0] !== 0xff) throw new Error("Falha ao decodificar a imagem.");
        return { canvas: fakeCanvas(4, 3), width: 4, height: 3 };
      }),
      savePrintFile: vi.fn(async (dir: string, name: string) => `${dir}/${name}`),
    };
    const progress: [number, number][] = [];
    const adj = normalizeAdjustments({ exposure: 20 });
    const outcome = await exportEditedPhotos(
      [
        { path: "/f/retrato.CR3", name: "retrato.CR3", adj },
        { path: "/f/ruim.jpg", name: "ruim.jpg", adj },
        { path: "/g/retrato.jpg", name: "retrato.jpg", adj },
      ],
      "/saida",
      deps,
      (d, t) => progress.push([d, t]),
    );
    expect(outcome).toEqual({ succeeded: 2, total: 3, written: ["/saida/retrato (1).jpg", "/saida/retrato (2).jpg"] });
    expect(progress).toEqual([
      [0, 3],
      [1, 3],
      [2, 3],
      [3, 3],
    ]);
    expect(vi.mocked(deps.savePrintFile).mock.calls[0][2]).toBe(`data:image/jpeg;base64,${btoa("q=0.95")}`);
    expect(exportMessage(outcome)).toEqual({ text: "2 de 3 exportadas (algumas falharam).", kind: "success" });
    expect(exportMessage({ succeeded: 0, total: 2, written: [] })).toEqual({
      text: "0 de 2 exportadas (algumas falharam).",
      kind: "error",
    });
    expect(exportMessage({ succeeded: 2, total: 2, written: [] }).text).toBe("2 foto(s) exportada(s) em alta.");
  });
});

describe("RAW thumbnails", () => {
  it("asks three at a time, first come first served, each path once", async () => {
    const pending: { path: string; resolve: (v: string) => void; reject: (e: unknown) => void }[] = [];
    const read = vi.fn(
      (path: string) => new Promise<string>((resolve, reject) => pending.push({ path, resolve, reject })),
    );
    const q = new RawThumbQueue(read);
    const got = ["a", "b", "c", "d", "e"].map((p) => q.get(`/r/${p}.cr3`));
    void q.get("/r/a.cr3");
    expect(pending.map((p) => p.path)).toEqual(["/r/a.cr3", "/r/b.cr3", "/r/c.cr3"]);
    pending[1].reject("falhou");
    await got[1];
    expect(pending.map((p) => p.path)).toEqual(["/r/a.cr3", "/r/b.cr3", "/r/c.cr3", "/r/d.cr3"]);
    pending[0].resolve("data:image/jpeg;base64,x");
    pending[2].resolve("data:c");
    pending[3].resolve("data:d");
    await Promise.all(got.slice(0, 4));
    pending[4].resolve("data:e");
    expect(await got[4]).toEqual({ state: "ready", url: "data:e" });
    expect(await got[1]).toEqual({ state: "failed" });
    expect(q.cached("/r/a.cr3")).toEqual({ state: "ready", url: "data:image/jpeg;base64,x" });
    await q.get("/r/b.cr3");
    expect(read).toHaveBeenCalledTimes(5);
  });
});

describe("a large add in slices", () => {
  it("later slices append to the collection without moving the user's choice, and stop once it is gone", () => {
    let s = addPhotos(emptyEditorState(), folder("/a"), [photo("/a/1.jpg"), photo("/a/2.jpg")]);
    s = addPhotos(s, folder("/b"), [photo("/b/1.jpg")]);
    s = chooseCollection({ ...s, selectedId: "/b/1.jpg" }, "/b");
    s = appendToCollection(s, "/a", [photo("/a/2.jpg"), photo("/a/3.jpg"), photo("/b/1.jpg")]);
    expect(s.photos.map((p) => [p.id, p.collectionId])).toEqual([
      ["/a/1.jpg", "/a"],
      ["/a/2.jpg", "/a"],
      ["/b/1.jpg", "/b"],
      ["/a/3.jpg", "/a"],
    ]);
    expect([s.activeCol, s.selectedId]).toEqual(["/b", "/b/1.jpg"]);
    const gone = removeCollection(s, "/a");
    expect(appendToCollection(gone, "/a", [photo("/a/4.jpg")])).toBe(gone);
  });
});

describe("storing the working set", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  const states = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ ...emptyEditorState(), selectedId: `/f/${i}.jpg` }));
  const saverWith = () => {
    vi.useFakeTimers();
    const written: (string | null)[] = [];
    const saver = new EditorStateSaver((s) => written.push(s.selectedId), 400, 2000);
    return { saver, written };
  };

  it("writes a burst of changes once, the last state, when the changes settle", () => {
    const { saver, written } = saverWith();
    for (const s of states(5)) {
      saver.save(s);
      vi.advanceTimersByTime(100);
    }
    expect(written).toEqual([]);
    vi.advanceTimersByTime(300);
    expect(written).toEqual(["/f/4.jpg"]);
    vi.advanceTimersByTime(5000);
    expect(written).toHaveLength(1);
  });

  it("a change that never settles (a long slider drag) is still written every two seconds", () => {
    const { saver, written } = saverWith();
    for (const s of states(50)) {
      saver.save(s);
      vi.advanceTimersByTime(100);
    }
    // 5 s of changes: written at 2 s and 4 s, the rest once it settles
    expect(written).toEqual(["/f/19.jpg", "/f/39.jpg"]);
    vi.advanceTimersByTime(400);
    expect(written[written.length - 1]).toBe("/f/49.jpg");
  });

  it("writes nothing while held, once after the release, and what waits when flushed", () => {
    const { saver, written } = saverWith();
    saver.hold();
    for (const s of states(3)) {
      saver.save(s);
      vi.advanceTimersByTime(3000);
    }
    expect(written).toEqual([]);
    saver.release();
    saver.release(); // an extra release changes nothing
    vi.advanceTimersByTime(400);
    expect(written).toEqual(["/f/2.jpg"]);
    saver.save(states(8)[7]);
    saver.flush();
    saver.flush();
    expect(written).toEqual(["/f/2.jpg", "/f/7.jpg"]);
    vi.advanceTimersByTime(5000);
    expect(written).toHaveLength(2);
  });
});

describe("strip previews", () => {
  const cases: { file: string; orientation: number | "fails"; turn?: "fails"; shown: string; asked: boolean }[] = [
    { file: "/f/retrato.jpg", orientation: 6, shown: "turned 6", asked: true },
    { file: "/f/RETRATO.JPEG", orientation: 8, shown: "turned 8", asked: true },
    { file: "/f/paisagem.jpg", orientation: 1, shown: "preview", asked: true },
    { file: "/f/sem-exif.jpg", orientation: "fails", shown: "preview", asked: true },
    { file: "/f/giro-falhou.jpg", orientation: 3, turn: "fails", shown: "preview", asked: true },
    // the shell develops RAW files upright; other formats carry no EXIF turn here
    { file: "/f/bruto.cr3", orientation: 6, shown: "preview", asked: false },
    { file: "/f/grafico.png", orientation: 6, shown: "preview", asked: false },
  ];
  for (const c of cases) {
    it(`${c.file} with orientation ${c.orientation}${c.turn ? ", turn failing" : ""} shows ${c.shown}`, async () => {
      const deps: PreviewDeps = {
        preview: vi.fn(async () => "preview"),
        orientation: vi.fn(async () => {
          if (c.orientation === "fails") throw new Error("Falha ao ler o arquivo (403)");
          return c.orientation;
        }),
        turn: vi.fn(async (_url: string, o: number) => {
          if (c.turn) throw new Error("Canvas indisponível");
          return `turned ${o}`;
        }),
      };
      expect(await uprightPreview(c.file, deps)).toBe(c.shown);
      expect(vi.mocked(deps.orientation).mock.calls.length > 0).toBe(c.asked);
    });
  }

  it("a preview the shell cannot make fails the tile", async () => {
    const deps: PreviewDeps = {
      preview: async () => {
        throw "Não foi possível decodificar o RAW: formato desconhecido";
      },
      orientation: vi.fn(async () => 1),
      turn: vi.fn(async () => "x"),
    };
    await expect(uprightPreview("/f/a.jpg", deps)).rejects.toMatch(/decodificar/);
    expect(deps.orientation).not.toHaveBeenCalled();
  });
});
