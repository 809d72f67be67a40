import { act, render, screen, waitFor } from "@testing-library/react";
import BetterSqlite3 from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { ApiError } from "../api/errors";
import { LocalFilePartError } from "../shell/http";
import type { SqlValue } from "../shell/sql";
import { ToastProvider } from "../ui/Toast";
import { readUploadHistory, resetUploadHistoryForTests } from "./history";
import {
  MemoryUploadQueue,
  resetUploadQueueForTests,
  SqliteUploadQueue,
  uploadRowsFreedEvent,
  type QueueSql,
  type UploadQueueStore,
} from "./queue";
import { UploadDropzone } from "./UploadDropzone";
import {
  handleUploadWindowClose,
  idleUploadsApi,
  lastEndedTarget,
  REFRESH_DEBOUNCE_MS,
  UploadProvider,
  UploadsContext,
  useUploads,
  type UploadEngineCounts,
  type UploadItem,
  type UploadsApi,
} from "./UploadProvider";
import { uploadPillState } from "./UploadScreens";

// ---- the session, the transfer and the file reads are stand-ins ----------------------------------

const auth = vi.hoisted(() => ({
  session: null as null | { token: string; user: { id: number }; tenant: { id: number } },
}));
vi.mock("../auth/AuthProvider", () => ({ useAuth: () => ({ session: auth.session }) }));

const net = vi.hoisted(() => ({
  gallery: null as null | ((galleryId: number, clientUploadId: string, signal?: AbortSignal) => Promise<unknown>),
  /** Keys in the order their requests were handed over (before their turn to send). */
  handed: [] as string[],
  /**
   * Requests follow their worker's chain as in the shell: one handed over behind another goes out
   * the moment that one is answered with success, without waiting for its own turn, unless it was
   * cancelled before.
   */
  shellChains: false,
}));
/** Each chain's latest request: settles with its answer once it went out. */
const chainAnswers = new WeakMap<object, Promise<unknown>>();
vi.mock("./transfer", async (importOriginal) => {
  const real = await importOriginal<typeof import("./transfer")>();
  return {
    ...real,
    uploadGalleryPhotos: async (
      galleryId: number,
      _files: File[],
      o: {
        clientUploadId: string;
        signal?: AbortSignal;
        sendWhen?: () => Promise<void>;
        chain?: object;
        onChained?: () => void;
      },
    ) => {
      net.handed.push(o.clientUploadId);
      if (!net.shellChains || !o.chain) {
        await o.sendWhen?.();
        return net.gallery ? net.gallery(galleryId, o.clientUploadId, o.signal) : { photos: [] };
      }
      let went: Promise<unknown> | null = null;
      let answered!: (p: Promise<unknown>) => void;
      const answer = new Promise<unknown>((r) => (answered = r));
      const go = () => {
        if (went || o.signal?.aborted) return;
        went = net.gallery ? net.gallery(galleryId, o.clientUploadId, o.signal) : Promise.resolve({ photos: [] });
        answered(went);
      };
      const before = chainAnswers.get(o.chain);
      chainAnswers.set(o.chain, answer);
      if (before) {
        o.onChained?.();
        before.then(go, () => {});
      }
      await o.sendWhen?.();
      if (o.signal?.aborted) throw Object.assign(new Error("Requisição cancelada"), { name: "AbortError" });
      go();
      return went;
    },
  };
});
const reads = vi.hoisted(() => ({ slow: new Map<string, Promise<unknown>>(), done: [] as string[] }));
vi.mock("../files/localFile", async (importOriginal) => {
  const real = await importOriginal<typeof import("../files/localFile")>();
  return {
    ...real,
    readLocalFileAsFile: async (path: string, name?: string) => {
      await reads.slow.get(path);
      reads.done.push(path);
      return new File(["x".repeat(10)], name ?? path, { type: "image/jpeg" });
    },
  };
});
vi.mock("./prepare", async (importOriginal) => {
  const real = await importOriginal<typeof import("./prepare")>();
  return { ...real, prepareGalleryUpload: async (file: File) => ({ file, resized: false, finalSize: file.size }) };
});
const dnd = vi.hoisted(() => ({ handler: null as null | ((e: unknown) => void) }));
vi.mock("../shell/dragDrop", () => ({
  onDragDropEvent: async (h: (e: unknown) => void) => {
    dnd.handler = h;
    return () => {};
  },
}));
const drag = (e: unknown) => dnd.handler?.(e);
const photoCalls = vi.hoisted(() => ({ indexed: [] as Array<number | string> }));
vi.mock("./gallery", () => ({
  indexPhotoFaces: async (id: number | string) => void photoCalls.indexed.push(id),
  preservePhotoLinks: async () => {},
  deletePhotoByProvider: async () => {},
}));
vi.mock("./blobs", () => ({
  putUploadBlob: async () => {},
  getUploadBlob: async () => null,
  deleteUploadBlob: async () => {},
  pruneUploadBlobs: async () => {},
  readLegacyUploadQueue: async () => [],
  deleteLegacyUploadQueue: async () => {},
}));

const folder = mkdtempSync(join(tmpdir(), "kestro-engine-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));
let fileNo = 0;

class NodeSql implements QueueSql {
  readonly db: BetterSqlite3.Database;
  statements: string[] = [];
  constructor(file: string) {
    this.db = new BetterSqlite3(file);
  }
  async execute(query: string, values: SqlValue[] = []) {
    this.statements.push(query);
    const st = this.db.prepare(query);
    if (st.reader) {
      st.all(...values);
      return { rowsAffected: 0 };
    }
    return { rowsAffected: st.run(...values).changes };
  }
  async select<T>(query: string, values: SqlValue[] = []) {
    this.statements.push(query);
    return this.db.prepare(query).all(...values) as T[];
  }
}

interface Stores {
  store: UploadQueueStore;
  sql?: NodeSql;
  /** Another window's instance on the same data. */
  other: () => Promise<UploadQueueStore>;
}

async function sqliteStores(): Promise<Stores> {
  const file = join(folder, `uploads-${++fileNo}.db`);
  const sql = new NodeSql(file);
  const store = new SqliteUploadQueue(async () => sql, { instanceId: "win-main" });
  await store.init();
  return {
    store,
    sql,
    other: async () => {
      const q = new SqliteUploadQueue(async () => new NodeSql(file), { instanceId: "win-child" });
      await q.init();
      return q;
    },
  };
}

async function memoryStores(): Promise<Stores> {
  const store = new MemoryUploadQueue({ instanceId: "win-main" });
  return { store, other: async () => store };
}

const sessionA = { token: "ta", user: { id: 5 }, tenant: { id: 1 } };
const sessionB = { token: "tb", user: { id: 6 }, tenant: { id: 1 } };

let api: UploadsApi = idleUploadsApi;
function Probe() {
  api = useUploads();
  return null;
}

function Tree() {
  return (
    <ToastProvider>
      <UploadProvider>
        <Probe />
      </UploadProvider>
    </ToastProvider>
  );
}

async function mount() {
  const view = render(<Tree />);
  await waitFor(() => expect(api).not.toBe(idleUploadsApi));
  // the start on the scope has run once counts can be read
  await act(async () => {
    await new Promise((r) => setTimeout(r, 20));
  });
  return view;
}

const paths = (n: number, prefix = "/fotos/turma/IMG_") =>
  Array.from({ length: n }, (_, i) => ({ path: `${prefix}${String(i).padStart(4, "0")}.jpg` }));
const gallery = { kind: "gallery" as const, id: 7, nome: "Formatura 2026" };

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

let shell: FakeShell;
beforeAll(() => {
  shell = installFakeShell();
});
afterAll(() => shell.uninstall());
beforeEach(() => {
  auth.session = sessionA;
  net.gallery = null;
  net.handed = [];
  net.shellChains = false;
  reads.slow.clear();
  reads.done = [];
  api = idleUploadsApi;
  window.localStorage.clear();
  photoCalls.indexed = [];
});
afterEach(() => {
  resetUploadQueueForTests();
  resetUploadHistoryForTests();
});

describe.each([
  ["SqliteUploadQueue", sqliteStores],
  ["MemoryUploadQueue", memoryStores],
])("upload engine on %s", (_name, make) => {
  it("queues 1,000 paths in 20 inserts with one refresh, then sends them all and keeps 500 in history", async () => {
    const { store, sql } = await make();
    resetUploadQueueForTests(store);
    const spy = vi.spyOn(store, "snapshot");
    await mount();
    // the start on the scope ends with its first refresh; on a busy machine a second one of the
    // start can still be under way, so wait until no more come before counting
    await waitFor(() => expect(spy).toHaveBeenCalled());
    act(() => api.pause());
    for (let seen = -1; seen !== spy.mock.calls.length;) {
      seen = spy.mock.calls.length;
      await act(() => new Promise((r) => setTimeout(r, 2 * REFRESH_DEBOUNCE_MS)));
    }
    const before = sql?.statements.length ?? 0;
    const reads = spy.mock.calls.length;
    await act(async () => {
      await api.addFiles(gallery, paths(1000));
    });
    if (sql)
      expect(
        sql.statements.slice(before).filter((q) => q.startsWith("INSERT OR IGNORE INTO upload_queue ")).length,
      ).toBe(20);
    expect(spy.mock.calls.length - reads).toBe(1);
    expect(api.counts).toMatchObject({ pending: 1000, active: 1000, total: 1000 });
    expect(api.items).toHaveLength(200);
    expect(api.hiddenCount).toBe(800);
    expect(api.activeCount("gallery", 7)).toBe(1000);

    const keys: string[] = [];
    net.gallery = async (_g, key) => {
      keys.push(key);
      return { photos: [{ id: keys.length }] };
    };
    act(() => api.resume());
    await waitFor(() => expect(api.counts.done).toBe(1000), { timeout: 120_000 });
    expect(new Set(keys).size).toBe(1000);
    await waitFor(() => expect(new Set(photoCalls.indexed).size).toBe(1000));
    expect(api.lastUploaded).toMatchObject({ kind: "gallery", id: 7 });
    const history = readUploadHistory(1);
    expect(history).toHaveLength(500);
    expect(history[0]).toMatchObject({
      status: "success",
      targetKind: "gallery",
      targetId: 7,
      targetName: "Formatura 2026",
      originalSize: 10,
      finalSize: 10,
    });
    expect(await screen.findByText("1000 arquivos enviados")).toBeTruthy();
  }, 180_000);

  it("has every row of a run in the stored history when the run's end is told", async () => {
    const { store } = await make();
    resetUploadQueueForTests(store);
    net.gallery = async () => ({ photos: [{ id: 1 }] });
    await mount();
    await act(async () => {
      await api.addFiles(gallery, paths(6));
    });
    expect(await screen.findByText("6 arquivos enviados")).toBeTruthy();
    // read as another window reads it: from the storage itself
    const stored = JSON.parse(window.localStorage.getItem("kestro_uploader_history_1") ?? "[]") as Array<{
      fileName: string;
      status: string;
    }>;
    expect(stored.map((e) => e.fileName).sort()).toEqual(paths(6).map((p) => p.path.split("/").pop()));
    expect(stored.every((e) => e.status === "success")).toBe(true);
  });

  it("ignores a second drop of the same files and says how many", async () => {
    const { store } = await make();
    resetUploadQueueForTests(store);
    await mount();
    act(() => api.pause());
    await act(async () => {
      await api.addFiles(gallery, paths(10));
    });
    await act(async () => {
      await api.addFiles(gallery, [...paths(10), { path: "/fotos/leia-me.txt" }]);
    });
    expect(api.counts.pending).toBe(10);
    expect(await screen.findByText("11 arquivo(s) inválido(s) ou repetido(s) ignorado(s).")).toBeTruthy();
    expect(api.lastAdded).toBe(2);
  });

  it("removes a row cancelled in flight without history, and keeps failures with their message", async () => {
    const { store } = await make();
    resetUploadQueueForTests(store);
    const started = deferred();
    net.gallery = (_g, key, signal) =>
      key === first
        ? new Promise((_, reject) => {
            started.resolve(undefined);
            signal?.addEventListener("abort", () =>
              reject(Object.assign(new Error("Requisição cancelada"), { name: "AbortError" })),
            );
          })
        : Promise.reject(new ApiError("Arquivo recusado.", 400));
    let first = "";
    await mount();
    act(() => api.pause());
    await act(async () => {
      await api.addFiles(gallery, paths(2));
    });
    first = api.items[0].clientUploadId;
    act(() => api.resume());
    await started.promise;
    await waitFor(() => expect(api.counts.error).toBe(1));
    expect(api.errorItems[0]).toMatchObject({ status: "error", error: "Arquivo recusado." });
    const inFlight = api.items.find((i) => i.clientUploadId === first)!;
    await act(async () => {
      await api.removeItem(inFlight.id);
    });
    await waitFor(() => expect(api.counts.total).toBe(1));
    expect(readUploadHistory(1).map((e) => e.status)).toEqual(["error"]);

    net.gallery = async () => ({ photos: [{ id: 99 }] });
    await act(async () => {
      await api.retryErrors();
    });
    await waitFor(() => expect(api.counts.done).toBe(1));
    expect(api.counts.error).toBe(0);
  });

  it("fails a path the shell cannot open with the read message, and another refusal with its own", async () => {
    const { store } = await make();
    resetUploadQueueForTests(store);
    let first = "";
    net.gallery = (_g, key) =>
      Promise.reject(
        key === first
          ? new LocalFilePartError("unable to read the body file: /fotos/a.jpg")
          : new ApiError("Arquivo recusado.", 400),
      );
    await mount();
    act(() => api.pause());
    await act(async () => {
      await api.addFiles(gallery, paths(2));
    });
    first = api.items[0].clientUploadId;
    act(() => api.resume());
    await waitFor(() => expect(api.counts.error).toBe(2));
    expect(Object.fromEntries(api.errorItems.map((i) => [i.clientUploadId === first, i.error]))).toEqual({
      true: "Não foi possível ler o arquivo",
      false: "Arquivo recusado.",
    });
  });

  it("stops claiming for the old user at a change, puts rows in flight back to pending and the 401 row in error", async () => {
    const { store } = await make();
    resetUploadQueueForTests(store);
    const claims = vi.spyOn(store, "claimNext");
    const inFlight = deferred();
    let calls = 0;
    net.gallery = (_g, _key, signal) => {
      calls++;
      if (calls === 1) return Promise.reject(new ApiError("Sessão expirada. Entre novamente.", 401));
      return new Promise((_, reject) => {
        inFlight.resolve(undefined);
        if (signal?.aborted) reject(Object.assign(new Error("Requisição cancelada"), { name: "AbortError" }));
        signal?.addEventListener("abort", () =>
          reject(Object.assign(new Error("Requisição cancelada"), { name: "AbortError" })),
        );
      });
    };
    const view = await mount();
    act(() => api.pause());
    await act(async () => {
      await api.addFiles(gallery, paths(30));
    });
    act(() => api.resume());
    await inFlight.promise;
    // another user signs in on this window
    const oldScope = "1:5";
    auth.session = sessionB;
    view.rerender(<Tree />);
    const changedAt = claims.mock.calls.length;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 300));
    });
    expect(claims.mock.calls.slice(changedAt).filter(([s]) => s === oldScope)).toEqual([]);
    const rows = await store.window(oldScope, 100);
    const statuses = rows.map((r) => r.status);
    expect(rows).toHaveLength(30);
    expect(statuses.filter((s) => s === "error")).toHaveLength(1);
    expect(statuses.filter((s) => s === "resizing" || s === "uploading")).toEqual([]);
    expect(rows.find((r) => r.status === "error")?.error).toBe("Sessão expirada. Entre novamente.");
    // nothing of the old user's queue shows for the new one
    expect(api.counts.total).toBe(0);
    expect(readUploadHistory(1).map((e) => e.status)).toEqual(["error"]);
  });

  it("hands a worker's requests to the shell in the order of its rows, whichever file is read first", async () => {
    const { store } = await make();
    resetUploadQueueForTests(store);
    window.localStorage.setItem("kestro_uploader_upload_auto", "false");
    window.localStorage.setItem("kestro_uploader_upload_concurrency", "1");
    const firstRead = deferred();
    const files = paths(3);
    reads.slow.set(files[0].path, firstRead.promise);
    await mount();
    act(() => api.pause());
    await act(async () => {
      await api.addFiles(gallery, files);
    });
    const keys = (await store.window("1:5", 10)).sort((a, b) => a.seq - b.seq).map((r) => r.clientUploadId);
    act(() => api.resume());
    // the rows claimed ahead are read while the first row's file is still being read
    await waitFor(() => expect(reads.done).toEqual([files[1].path, files[2].path]));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(net.handed).toEqual([]);
    firstRead.resolve(undefined);
    await waitFor(() => expect(api.counts.done).toBe(3));
    expect(net.handed).toEqual(keys);
  });

  describe("a worker claims its next row while one sends", () => {
    type Ctx = { view: ReturnType<typeof render>; ahead: string; first: ReturnType<typeof deferred> };
    const signOut = (c: Ctx) => {
      auth.session = null;
      c.view.rerender(<Tree />);
    };
    it.each<[string, (c: Ctx) => Promise<void> | void, { sent: number; done: number; error: number; total: number }]>([
      // the row sending ends; the one claimed ahead goes back to the queue and waits for resume
      [
        "pause",
        (c) => (api.pause(), c.first.resolve({ photos: [{ id: 1 }] })),
        { sent: 3, done: 3, error: 0, total: 3 },
      ],
      // everything goes, the row claimed ahead included, and nothing more is sent
      ["cancel of everything", () => void api.cancelAll(), { sent: 0, done: 0, error: 0, total: 0 }],
      // only the row claimed ahead goes
      [
        "cancel of the row claimed ahead",
        (c) => (void api.removeItem(c.ahead), c.first.resolve({ photos: [{ id: 1 }] })),
        { sent: 2, done: 2, error: 0, total: 2 },
      ],
      // both rows wait for the user's next session, which sends them after the held dialog
      ["sign-out", signOut, { sent: 3, done: 3, error: 0, total: 3 }],
      // the 401 row ends in error; the row claimed ahead is not sent with the ended session
      [
        "401 of the row sending",
        (c) => {
          auth.session = null;
          c.first.reject(new ApiError("Sessão expirada. Entre novamente.", 401));
        },
        { sent: 2, done: 2, error: 1, total: 3 },
      ],
    ])("%s", async (_case, act1, want) => {
      const { store } = await make();
      resetUploadQueueForTests(store);
      window.localStorage.setItem("kestro_uploader_upload_auto", "false");
      window.localStorage.setItem("kestro_uploader_upload_concurrency", "1");
      const first = deferred();
      const posts: string[] = [];
      const sent = new Set<string>();
      let firstKey = "";
      net.gallery = (_g, key, signal) => {
        posts.push(key);
        if (key !== firstKey) {
          sent.add(key);
          return Promise.resolve({ photos: [{ id: posts.length }] });
        }
        firstKey = "";
        signal?.addEventListener("abort", () =>
          first.reject(Object.assign(new Error("Requisição cancelada"), { name: "AbortError" })),
        );
        return first.promise.then((a) => (sent.add(key), a));
      };
      const view = await mount();
      act(() => api.pause());
      await act(async () => {
        await api.addFiles(gallery, paths(3));
      });
      const rows = (await store.window("1:5", 10)).sort((a, b) => a.seq - b.seq);
      firstKey = rows[0].clientUploadId;
      act(() => api.resume());
      // the next rows are claimed, read and prepared while the first sends, and wait for it
      await waitFor(() =>
        expect(api.items.map((i) => [i.name, i.status])).toEqual([
          ["IMG_0000.jpg", "uploading"],
          ["IMG_0001.jpg", "resizing"],
          ["IMG_0002.jpg", "resizing"],
        ]),
      );
      expect(posts).toEqual([rows[0].clientUploadId]);
      await act(async () => {
        await act1({ view, ahead: rows[1].id, first });
        await new Promise((r) => setTimeout(r, 100));
      });
      // nothing is left claimed or half sent
      await waitFor(async () => {
        const left = await store.window("1:5", 10);
        expect(left.filter((r) => r.status === "resizing" || r.status === "uploading")).toEqual([]);
      });
      if (!auth.session) {
        expect(posts).toHaveLength(1);
        auth.session = sessionA;
        view.rerender(<Tree />);
        await waitFor(() => expect(api.heldTargets).toHaveLength(1));
        await act(async () => {
          await api.resumeHeld();
        });
      } else if (api.paused) {
        expect(posts).toHaveLength(1);
        expect(api.counts).toMatchObject({ done: 1, pending: 2 });
        act(() => api.resume());
      }
      await waitFor(() => expect(api.counts).toMatchObject({ done: want.done, error: want.error, total: want.total }));
      await act(() => new Promise((r) => setTimeout(r, 100)));
      expect(sent.size).toBe(want.sent);
      // every row is sent once, whatever was claimed ahead
      expect(posts.filter((k) => k !== rows[0].clientUploadId).length).toBe(
        new Set(posts.filter((k) => k !== rows[0].clientUploadId)).size,
      );
      if (want.sent === 2 && want.error === 0) expect(posts).not.toContain(rows[1].clientUploadId);
    });
  });
});

describe("a pause", () => {
  it("lets only the row sending finish: rows handed to the shell ahead are withdrawn and keep their keys", async () => {
    const { store } = await sqliteStores();
    resetUploadQueueForTests(store);
    window.localStorage.setItem("kestro_uploader_upload_auto", "false");
    window.localStorage.setItem("kestro_uploader_upload_concurrency", "1");
    net.shellChains = true;
    const first = deferred();
    const posted: string[] = [];
    let firstKey = "";
    net.gallery = (_g, key) => {
      posted.push(key);
      return key === firstKey ? first.promise : Promise.resolve({ photos: [{ id: posted.length }] });
    };
    await mount();
    act(() => api.pause());
    await act(async () => {
      await api.addFiles(gallery, paths(8));
    });
    const keys = new Map((await store.window("1:5", 10)).map((r) => [r.id, r.clientUploadId]));
    firstKey = [...(await store.window("1:5", 10))].sort((a, b) => a.seq - b.seq)[0].clientUploadId;
    act(() => api.resume());
    // one row sends; the rows claimed ahead wait in the shell behind it
    await waitFor(() => expect(net.handed.length).toBe(4));
    expect(posted).toEqual([firstKey]);
    act(() => api.pause());
    await act(async () => {
      first.resolve({ photos: [{ id: 1 }] });
      await new Promise((r) => setTimeout(r, 50));
    });
    await waitFor(async () => {
      const left = await store.window("1:5", 10);
      expect(left.filter((r) => r.status !== "pending")).toEqual([]);
    });
    expect(posted).toEqual([firstKey]);
    await waitFor(() => expect(api.counts).toMatchObject({ done: 1, pending: 7 }));
    expect(api.paused).toBe(true);
    // sent later, each row goes once, with the key it had
    act(() => api.resume());
    await waitFor(() => expect(api.counts.done).toBe(8));
    expect([...posted].sort()).toEqual([...keys.values()].sort());
  });
});

describe("rows of a window that died mid-upload", () => {
  it("are held with the rows left waiting and never sent without the user's word", async () => {
    const file = join(folder, `uploads-${++fileNo}.db`);
    const clock = { t: Date.now() };
    const open = async (instanceId: string) => {
      const q = new SqliteUploadQueue(async () => new NodeSql(file), { instanceId, now: () => clock.t });
      await q.init();
      return q;
    };
    // the dead window: three rows sending, two waiting
    const dead = await open("win-dead");
    await dead.insert(
      "1:5",
      paths(5).map((p, i) => ({
        id: `r${i}`,
        identity: p.path,
        clientUploadId: `c${i}`,
        targetKind: "gallery",
        targetId: 7,
        targetName: "Formatura 2026",
        name: `IMG_${i}.jpg`,
        path: p.path,
        hasBlob: false,
        originalSize: 100,
      })),
    );
    for (let i = 0; i < 3; i++) await dead.patch((await dead.claimNext("1:5"))!.id, { status: "uploading" });
    // the application starts again 10 s later: the dead window still counts as alive
    clock.t += 10_000;
    const store = await open("win-new");
    resetUploadQueueForTests(store);
    const sent: string[] = [];
    net.gallery = async (_g, key) => (sent.push(key), { photos: [] });
    await mount();
    await waitFor(() => expect(api.heldTargets.map((t) => t.count)).toEqual([2]));
    await act(async () => {
      await api.discardHeld();
    });
    expect(api.counts).toMatchObject({ uploading: 3, held: 0, total: 3 });

    // once it has been silent for 45 s the heartbeat's sweep takes its rows: held, in the dialog
    clock.t += 40_000;
    await store.heartbeat();
    expect(await store.reclaimDead(null)).toBe(3);
    act(() => void window.dispatchEvent(new Event(uploadRowsFreedEvent)));
    await waitFor(() =>
      expect(api.heldTargets).toEqual([{ kind: "gallery", id: 7, nome: "Formatura 2026", count: 3 }]),
    );
    expect(api.counts).toMatchObject({ active: 0, held: 3 });
    expect(uploadPillState(api.counts, api.items, api.paused)).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 2 * REFRESH_DEBOUNCE_MS)));
    expect(sent).toEqual([]);
    // and they follow the dialog's choice
    await act(async () => {
      await api.discardHeld();
    });
    expect(api.counts.total).toBe(0);
    expect(sent).toEqual([]);
  });

  it("says the held rows are from the last session after a sign-out in this window", async () => {
    const { store } = await sqliteStores();
    resetUploadQueueForTests(store);
    const view = await mount();
    expect(api.heldAfterSignOut).toBe(false);
    act(() => api.pause());
    await act(async () => {
      await api.addFiles(gallery, paths(2));
    });
    auth.session = null;
    view.rerender(<Tree />);
    auth.session = sessionA;
    view.rerender(<Tree />);
    await waitFor(() => expect(api.heldTargets.map((t) => t.count)).toEqual([2]));
    expect(api.heldAfterSignOut).toBe(true);
  });
});

describe("close rule", () => {
  /** One row of the scope sent by the given window, the other rows gone. */
  const sending = async (by: UploadQueueStore, own: UploadQueueStore) => {
    const row = await by.claimNext("1:5");
    await by.patch(row!.id, { status: "uploading" });
    await own.removeMany("1:5", ["pending"]);
  };
  it.each([
    ["own rows in flight", false, (own: UploadQueueStore) => sending(own, own), true],
    [
      "another window's rows in flight",
      false,
      (own: UploadQueueStore, other: UploadQueueStore) => sending(other, own),
      true,
    ],
    ["rows waiting", false, async () => {}, true],
    ["only held rows", false, (own: UploadQueueStore) => own.holdPending("1:5"), false],
    [
      "only failed and sent rows",
      false,
      async (own: UploadQueueStore) => {
        await own.patch("r0", { status: "error" });
        await own.patch("r1", { status: "done" });
      },
      false,
    ],
    ["rows left but the user quit", true, async () => {}, false],
  ])("%s", async (_case, quit, arrange, kept) => {
    const { store, other } = await sqliteStores();
    await store.insert(
      "1:5",
      paths(2).map((p, i) => ({
        id: `r${i}`,
        identity: p.path,
        clientUploadId: `c${i}`,
        targetKind: "gallery",
        targetId: 7,
        targetName: "G",
        name: "a.jpg",
        path: p.path,
        hasBlob: false,
        originalSize: 1,
      })),
    );
    const child = await other();
    await arrange(store, child);
    const event = { preventDefault: vi.fn() };
    const minimize = vi.fn(async () => {});
    const notify = vi.fn();
    await handleUploadWindowClose(event, "1:5", {
      quitRequested: () => quit,
      counts: (s) => store.counts(s),
      minimize,
      notify,
    });
    expect(event.preventDefault).toHaveBeenCalledTimes(kept ? 1 : 0);
    expect(minimize).toHaveBeenCalledTimes(kept ? 1 : 0);
    expect(notify.mock.calls).toEqual(
      kept ? [["A janela foi minimizada e os envios continuam em segundo plano."]] : [],
    );
  });

  it("lets the window close when the queue cannot be read", async () => {
    const event = { preventDefault: vi.fn() };
    await handleUploadWindowClose(event, "1:5", {
      quitRequested: () => false,
      counts: () => Promise.reject(new Error("x")),
      minimize: vi.fn(),
      notify: vi.fn(),
    });
    expect(event.preventDefault).not.toHaveBeenCalled();
  });
});

describe("lastUploaded", () => {
  it.each([
    [{ "gallery:7": 2, "selecao:3": 1 }, { "gallery:7": 1 }, { kind: "selecao", id: 3 }],
    [{ "gallery:7": 2, "selecao:3": 1 }, {}, { kind: "selecao", id: 3 }],
    [{ "gallery:7": 2 }, { "gallery:7": 2, "entrega:9": 4 }, null],
    [{}, {}, null],
  ])("%j then %j ended %j", (before, now, ended) => {
    expect(lastEndedTarget(new Map(Object.entries(before)), new Map(Object.entries(now)))).toEqual(ended);
  });
});

describe("queue pill", () => {
  const c = (over: Partial<UploadEngineCounts>): UploadEngineCounts => {
    const base = { total: 0, pending: 0, resizing: 0, uploading: 0, done: 0, error: 0, held: 0, ...over };
    return { ...base, active: base.pending + base.resizing + base.uploading };
  };
  const retrying = [{ retrying: 2 } as UploadItem];
  it.each([
    ["5 of 12 done", c({ total: 12, done: 5, pending: 6, uploading: 1 }), [], false, "Enviando 6/12", "is-active"],
    ["paused with rows left", c({ total: 4, pending: 4 }), [], true, "Fila pausada", "is-active"],
    ["3 failed, none active", c({ total: 5, done: 2, error: 3 }), [], false, "3 com erro", "is-error"],
    ["all done", c({ total: 2, done: 2 }), [], false, "Concluído", "is-done"],
    ["a row retrying", c({ total: 2, uploading: 1, pending: 1 }), retrying, true, "Retentando…", "is-active"],
    ["held rows left out", c({ total: 4, done: 2, pending: 1, held: 1 }), [], false, "Enviando 3/3", "is-active"],
  ])("%s", (_case, counts, items, paused, text, state) => {
    expect(uploadPillState(counts, items as UploadItem[], paused)).toMatchObject({ text, state });
  });
  it("is hidden when nothing but held rows is there", () => {
    expect(uploadPillState(c({ total: 3, held: 3 }), [], false)).toBeNull();
    expect(uploadPillState(c({}), [], false)).toBeNull();
  });
});

describe("drop zones", () => {
  function zoneTree(
    addFiles: UploadsApi["addFiles"],
    extra: React.ReactNode = null,
    onDuplicates?: (d: unknown[], total: number) => void,
  ) {
    return (
      <ToastProvider>
        <UploadsContext.Provider value={{ ...idleUploadsApi, addFiles }}>
          <UploadDropzone
            target={{ kind: "gallery", id: 1, nome: "Primeira" }}
            existingNames={new Set(["img_0001.jpg", "img_0002.jpg"])}
            onDuplicates={onDuplicates}
          />
          {extra}
        </UploadsContext.Provider>
      </ToastProvider>
    );
  }

  it("adds 8 of 10 dropped files whose 2 names the target has in another case, and reports the 2", async () => {
    shell.commands.set("expand_dropped_paths", (a) =>
      (a.paths as string[]).filter((p) => p.endsWith(".JPG") || p.endsWith(".jpg")),
    );
    const addFiles = vi.fn(async () => {});
    const onDuplicates = vi.fn();
    render(zoneTree(addFiles, null, onDuplicates));
    const dropped = Array.from({ length: 10 }, (_, i) => `/mnt/cartao/IMG_${String(i).padStart(4, "0")}.JPG`);
    act(() => drag({ type: "drop", paths: dropped, position: { x: 10, y: 10 } }));
    await waitFor(() => expect(addFiles).toHaveBeenCalledTimes(1));
    const [target, entries] = addFiles.mock.calls[0] as unknown as [unknown, Array<{ name: string }>];
    expect(target).toMatchObject({ kind: "gallery", id: 1 });
    expect(entries).toHaveLength(8);
    expect(onDuplicates).toHaveBeenCalledTimes(1);
    expect(onDuplicates.mock.calls[0][0].map((e: { name: string }) => e.name)).toEqual([
      "IMG_0001.JPG",
      "IMG_0002.JPG",
    ]);
    expect(onDuplicates.mock.calls[0][1]).toBe(10);
  });

  it("gives a drop to the zone mounted last, and says when nothing dropped is an image", async () => {
    shell.commands.set("expand_dropped_paths", () => []);
    const addFiles = vi.fn(async () => {});
    render(zoneTree(addFiles, <UploadDropzone target={{ kind: "selecao", id: 2, nome: "Segunda" }} />));
    shell.commands.set("expand_dropped_paths", (a) => a.paths as string[]);
    act(() => drag({ type: "enter", paths: ["/x/a.jpg"], position: { x: 4, y: 4 } }));
    expect(document.querySelectorAll(".dropzone.is-active")).toHaveLength(1);
    expect(document.querySelectorAll(".dropzone")[1].className).toContain("is-active");
    act(() => drag({ type: "drop", paths: ["/x/a.jpg"], position: { x: 4, y: 4 } }));
    await waitFor(() => expect(addFiles).toHaveBeenCalledTimes(1));
    expect((addFiles.mock.calls[0] as unknown[])[0]).toMatchObject({ kind: "selecao", id: 2 });
    shell.commands.set("expand_dropped_paths", () => []);
    act(() => drag({ type: "drop", paths: ["/x/leia-me.txt"], position: { x: 4, y: 4 } }));
    expect(await screen.findByText("Nenhuma imagem reconhecida no que foi arrastado.")).toBeTruthy();
    expect(addFiles).toHaveBeenCalledTimes(1);
  });
});
