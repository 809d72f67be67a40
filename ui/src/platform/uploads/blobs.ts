// Bytes of queued files that have no disk path, and the legacy per-scope queue lists, in the
// IndexedDB database "kestro-uploader" (version 2). Each function opens the database, runs one
// transaction and closes it again.

const DB_NAME = "kestro-uploader";
const DB_VERSION = 2;
const BLOBS = "upload-blobs";
const LEGACY = "upload-queues";
const OPEN_FAILED = "Falha ao abrir a fila local.";
const REQUEST_FAILED = "Falha na fila local.";

interface StoredBlob {
  name: string;
  type: string;
  blob: Blob;
  /** When it was stored (ms since 1970): a fresh entry may belong to a row not yet inserted. */
  storedAt?: number;
}

/** Stored files younger than this survive a prune whatever their id. */
export const UPLOAD_BLOB_GRACE_MS = 10 * 60_000;

export interface LegacyQueueItem {
  status?: string;
  retrying?: number;
  [key: string]: unknown;
}

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let req: IDBOpenDBRequest;
    try {
      req = indexedDB.open(DB_NAME, DB_VERSION);
    } catch {
      reject(new Error(OPEN_FAILED));
      return;
    }
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(BLOBS)) db.createObjectStore(BLOBS);
      if (!db.objectStoreNames.contains(LEGACY)) db.createObjectStore(LEGACY);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(new Error(OPEN_FAILED));
    req.onblocked = () => reject(new Error(OPEN_FAILED));
  });
}

function settle<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error(REQUEST_FAILED));
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error(REQUEST_FAILED));
    tx.onabort = () => reject(tx.error ?? new Error(REQUEST_FAILED));
  });
}

/** One transaction on one store; the database is closed afterwards whatever happens. */
async function withStore<T>(
  store: string,
  mode: IDBTransactionMode,
  work: (s: IDBObjectStore) => Promise<T>,
): Promise<T> {
  const db = await openDb();
  try {
    if (!db.objectStoreNames.contains(store)) throw new Error(REQUEST_FAILED);
    const tx = db.transaction(store, mode);
    const finished = done(tx);
    const result = await work(tx.objectStore(store));
    await finished;
    return result;
  } finally {
    db.close();
  }
}

/** Keeps a file's bytes under its queue row id; a failure reaches the caller. */
export async function putUploadBlob(id: string, file: Blob & { name?: string }): Promise<void> {
  const value: StoredBlob = { name: file.name ?? "", type: file.type, blob: file, storedAt: Date.now() };
  await withStore(BLOBS, "readwrite", (s) => settle(s.put(value, id)).then(() => undefined));
}

/** The stored file of a row, or null when there is none or it cannot be read. */
export async function getUploadBlob(id: string): Promise<File | null> {
  try {
    const value = await withStore(BLOBS, "readonly", (s) => settle(s.get(id) as IDBRequest<StoredBlob | undefined>));
    if (!value || !(value.blob instanceof Blob)) return null;
    return new File([value.blob], value.name, { type: value.type || "application/octet-stream" });
  } catch {
    return null;
  }
}

export async function deleteUploadBlob(id: string): Promise<void> {
  try {
    await withStore(BLOBS, "readwrite", (s) => settle(s.delete(id)).then(() => undefined));
  } catch {
    // nothing stored is nothing lost
  }
}

/**
 * Deletes every stored file whose row id is not in `keep`, except files stored in the last ten
 * minutes (another window may be storing a file for a row it has not inserted yet).
 */
export async function pruneUploadBlobs(keep: ReadonlySet<string>, now = Date.now()): Promise<void> {
  try {
    await withStore(BLOBS, "readwrite", async (s) => {
      const keys = (await settle(s.getAllKeys())).filter((k) => !keep.has(String(k)));
      const values = await Promise.all(keys.map((k) => settle(s.get(k) as IDBRequest<StoredBlob | undefined>)));
      const stale = keys.filter((_, i) => {
        const at = values[i]?.storedAt;
        return typeof at !== "number" || now - at >= UPLOAD_BLOB_GRACE_MS || at > now;
      });
      await Promise.all(stale.map((k) => settle(s.delete(k))));
    });
  } catch {
    // the next prune tries again
  }
}

/** Items of a legacy queue list, rows in flight read as pending and without a retry count. */
export async function readLegacyUploadQueue(key: string): Promise<LegacyQueueItem[]> {
  try {
    const value = await withStore(LEGACY, "readonly", (s) =>
      settle(s.get(key) as IDBRequest<{ items?: unknown } | undefined>),
    );
    const items = Array.isArray(value?.items) ? (value.items as unknown[]) : [];
    return items
      .filter((i): i is LegacyQueueItem => i !== null && typeof i === "object")
      .map((item) => {
        const rest: LegacyQueueItem = { ...item };
        delete rest.retrying;
        if (rest.status === "resizing" || rest.status === "uploading") rest.status = "pending";
        return rest;
      });
  } catch {
    return [];
  }
}

export async function deleteLegacyUploadQueue(key: string): Promise<void> {
  try {
    await withStore(LEGACY, "readwrite", (s) => settle(s.delete(key)).then(() => undefined));
  } catch {
    // an old list that stays is read again at the next start and finds its rows already queued
  }
}
