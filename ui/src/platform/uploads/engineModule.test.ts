// The engine as a plain object, without React: what its listeners hear, and how a worker's rows of
// the pre-signed route overlap.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UploadEngine } from "./engine";
import { MemoryUploadQueue, resetUploadQueueForTests } from "./queue";
import type { PresignedUpload } from "./transfer";

vi.mock("./blobs", () => ({
  putUploadBlob: async () => {},
  getUploadBlob: async () => null,
  deleteUploadBlob: async () => {},
  pruneUploadBlobs: async () => {},
  readLegacyUploadQueue: async () => [],
  deleteLegacyUploadQueue: async () => {},
}));

/** What happened, in order: "prepare A", "presign B", "put A", "sent A", "confirm A"... */
const log = vi.hoisted(() => ({ events: [] as string[], gates: new Map<string, Promise<void>>() }));
const gateOf = (step: string) => log.gates.get(step) ?? Promise.resolve();

vi.mock("./variantJobs", () => ({
  prepareSelectionVariants: async (file: File) => {
    log.events.push(`prepare ${file.name}`);
    const blob = new Blob(["v"]);
    return { original: blob, medium: blob, thumb: blob, width: 1, height: 1 };
  },
  prepareDeliveryVariants: async () => {
    throw new Error("not used");
  },
}));
vi.mock("./transfer", async (importOriginal) => {
  const real = await importOriginal<typeof import("./transfer")>();
  return {
    ...real,
    getSelectionPresignedUrls: async (_id: number, name: string) => {
      log.events.push(`presign ${name}`);
      return { urls: {}, s3Keys: {} };
    },
    // the route's steps as the transfer makes them, each waiting for its gate
    uploadViaPresignedUrls: async (u: PresignedUpload) => {
      await (u.presigned ?? u.getPresigned());
      const name = currentName(u);
      log.events.push(`put ${name}`);
      await gateOf(`put ${name}`);
      u.onSent?.();
      log.events.push(`confirm ${name}`);
      await gateOf(`confirm ${name}`);
    },
    confirmSelectionUpload: async () => ({}),
  };
});
/** The row a transfer belongs to: the engine hands each its own abort signal, named here at claim. */
const names = new WeakMap<AbortSignal, string>();
function currentName(u: PresignedUpload): string {
  return names.get(u.signal!) ?? "?";
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

const until = async (check: () => boolean) => {
  for (let i = 0; i < 500 && !check(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(check()).toBe(true);
};

let engine: UploadEngine;
beforeEach(() => {
  log.events = [];
  log.gates.clear();
  resetUploadQueueForTests(new MemoryUploadQueue({ instanceId: "w" }));
  window.localStorage.setItem("kestro_uploader_upload_auto", "false");
  window.localStorage.setItem("kestro_uploader_upload_concurrency", "1");
  engine = new UploadEngine();
  engine.configure({ scope: "1:5", tenant: 1, notify: () => {} });
});
afterEach(() => {
  engine.pause();
  resetUploadQueueForTests();
  window.localStorage.clear();
});

describe("the engine's snapshot", () => {
  it("is kept, and no listener called, when a refresh reads nothing new", async () => {
    engine.start("1:5");
    await until(() => engine.getSnapshot().ready);
    engine.pause();
    await engine.addFiles({ kind: "gallery", id: 7, nome: "G" }, [{ path: "/f/a.jpg" }, { path: "/f/b.jpg" }]);
    await new Promise((r) => setTimeout(r, 0));
    const before = engine.getSnapshot();
    expect(before.items.map((i) => i.name)).toEqual(["a.jpg", "b.jpg"]);
    const heard = vi.fn();
    engine.subscribe(heard);
    await engine.refresh();
    await engine.refresh();
    await new Promise((r) => setTimeout(r, 0));
    expect(heard).not.toHaveBeenCalled();
    expect(engine.getSnapshot()).toBe(before);
    // a change reaches the listeners once, with the untouched row's item kept
    await engine.removeItem(before.items[1].id);
    await new Promise((r) => setTimeout(r, 0));
    expect(heard).toHaveBeenCalledTimes(1);
    expect(engine.getSnapshot().items).toEqual([before.items[0]]);
    expect(engine.getSnapshot().items[0]).toBe(before.items[0]);
  });
});

describe("a worker on the pre-signed route", () => {
  it("prepares and pre-signs its next row while one sends, and sends it while the first is confirmed", async () => {
    const putA = deferred();
    const confirmA = deferred();
    log.gates.set("put A.jpg", putA.promise);
    log.gates.set("confirm A.jpg", confirmA.promise);
    engine.start("1:5", true);
    await until(() => engine.getSnapshot().ready);
    engine.pause();
    const files = ["A.jpg", "B.jpg", "C.jpg"].map((n) => new File(["x"], n, { type: "image/jpeg" }));
    await engine.addFiles({ kind: "selecao", id: 3, nome: "S" }, files);
    nameFlights(engine);
    engine.resume();
    await until(() => log.events.includes("put A.jpg"));
    await until(() => log.events.includes("presign B.jpg"));
    // B is ready and waits for A: no PUT of B while A's PUTs are in flight
    expect(log.events).not.toContain("put B.jpg");
    putA.resolve();
    await until(() => log.events.includes("put B.jpg"));
    expect(log.events.indexOf("put B.jpg")).toBeGreaterThan(log.events.indexOf("confirm A.jpg"));
    // A's confirmation is still under way while B sends
    expect(engine.getSnapshot().counts.done).toBe(0);
    confirmA.resolve();
    await until(() => engine.getSnapshot().counts.done === 3);
    const order = log.events.filter((e) => e.startsWith("put")).map((e) => e.slice(4));
    expect(order).toEqual(["A.jpg", "B.jpg", "C.jpg"]);
  });
});

/** Names each row's abort signal after its file as the engine registers the row's flight. */
function nameFlights(e: UploadEngine): void {
  const set = e.flights.set.bind(e.flights);
  e.flights.set = (id, flight) => {
    const file = e.files.get(id);
    if (file) names.set(flight.controller.signal, file.name);
    return set(id, flight);
  };
}
