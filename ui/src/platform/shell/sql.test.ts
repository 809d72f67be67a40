// The SQL binding: in a plain browser the in-memory twin must run the upload queue's statements
// as SQLite would; in the shell every call goes to the SQL service with bound values.
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "../../test/fakeShell";
import { Database } from "./sql";

const SCHEMA = [
  `CREATE TABLE IF NOT EXISTS upload_queue (
     id TEXT PRIMARY KEY, scope TEXT NOT NULL, seq INTEGER NOT NULL, identity TEXT NOT NULL,
     target_kind TEXT NOT NULL, target_id INTEGER NOT NULL, name TEXT NOT NULL, path TEXT,
     has_blob INTEGER NOT NULL DEFAULT 0, meta TEXT, status TEXT NOT NULL, error TEXT,
     claimed_by TEXT, updated_at INTEGER NOT NULL)`,
  "CREATE UNIQUE INDEX IF NOT EXISTS ux_upload_queue_identity ON upload_queue(scope, identity)",
  "CREATE INDEX IF NOT EXISTS ix_upload_queue_pick ON upload_queue(scope, status, seq)",
  "CREATE TABLE IF NOT EXISTS upload_queue_instances (id TEXT PRIMARY KEY, seen_at INTEGER NOT NULL)",
];
const INSERT2 =
  "INSERT OR IGNORE INTO upload_queue (id, scope, seq, identity, target_kind, target_id, name, path, meta, status, updated_at) VALUES " +
  "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

let counter = 0;
async function freshQueue(): Promise<Database> {
  const db = await Database.load(`sqlite:test-${++counter}.db`);
  await db.execute("PRAGMA journal_mode=WAL");
  for (const s of SCHEMA) await db.execute(s);
  return db;
}
const row = (id: string, seq: number, identity: string, status = "pending", kind = "gallery", target = 1) => [
  id, "t:u", seq, identity, kind, target, `${id}.jpg`, null, { replaceFotos: [{ id: 9 }] }, status, 1000,
];

describe("in-memory SQL twin", () => {
  it("inserts once per (scope, identity) and counts only new rows", async () => {
    const db = await freshQueue();
    expect((await db.execute(INSERT2, [...row("a", 1, "f1"), ...row("b", 2, "f1")])).rowsAffected).toBe(1);
    expect((await db.execute(INSERT2, [...row("c", 3, "f1"), ...row("d", 4, "f2")])).rowsAffected).toBe(1);
    await expect(
      db.execute("INSERT INTO upload_queue (id, scope, seq, identity, target_kind, target_id, name, status, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", [
        "a", "t:u", 9, "other", "gallery", 1, "x", "pending", 1,
      ]),
    ).rejects.toThrow("UNIQUE constraint failed: upload_queue.id");
    await expect(
      db.execute("INSERT INTO upload_queue (id, scope, seq, identity, target_kind, target_id, name, status, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", [
        "z", null, 9, "other", "gallery", 1, "x", "pending", 1,
      ]),
    ).rejects.toThrow("NOT NULL constraint failed: upload_queue.scope");
    const rows = await db.select("SELECT id, meta, has_blob, path FROM upload_queue ORDER BY seq");
    expect(rows).toEqual([
      { id: "a", meta: '{"replaceFotos":[{"id":9}]}', has_blob: 0, path: null },
      { id: "d", meta: '{"replaceFotos":[{"id":9}]}', has_blob: 0, path: null },
    ]);
    expect(await db.select("SELECT MAX(seq) AS m FROM upload_queue")).toEqual([{ m: 4 }]);
  });

  it("claims a row once with the conditional update", async () => {
    const db = await freshQueue();
    await db.execute(INSERT2, [...row("a", 1, "f1"), ...row("b", 2, "f2")]);
    const pick = await db.select<{ id: string }>(
      "SELECT * FROM upload_queue WHERE scope = ? AND status = 'pending' AND claimed_by IS NULL ORDER BY seq LIMIT 1",
      ["t:u"],
    );
    expect(pick.map((r) => r.id)).toEqual(["a"]);
    const claim = "UPDATE upload_queue SET claimed_by = ?, updated_at = ? WHERE id = ? AND claimed_by IS NULL AND status = 'pending'";
    expect((await db.execute(claim, ["w1", 2000, "a"])).rowsAffected).toBe(1);
    expect((await db.execute(claim, ["w2", 2000, "a"])).rowsAffected).toBe(0);
    expect(await db.select("SELECT claimed_by FROM upload_queue WHERE id = ?", ["a"])).toEqual([{ claimed_by: "w1" }]);
  });

  it("groups, counts and orders by a CASE rank as the queue's views do", async () => {
    const db = await freshQueue();
    await db.execute(INSERT2, [...row("a", 1, "f1", "done"), ...row("b", 2, "f2", "error")]);
    await db.execute(INSERT2, [...row("c", 3, "f3", "uploading", "selecao", 5), ...row("d", 4, "f4", "pending", "selecao", 5)]);
    await db.execute("UPDATE upload_queue SET claimed_by = '__held__' WHERE id = ?", ["d"]);
    const counts = await db.select(
      "SELECT status, CASE WHEN claimed_by = '__held__' THEN 1 ELSE 0 END AS held, COUNT(*) AS n FROM upload_queue WHERE scope = ? GROUP BY status, held ORDER BY status",
      ["t:u"],
    );
    expect(counts).toEqual([
      { status: "done", held: 0, n: 1 },
      { status: "error", held: 0, n: 1 },
      { status: "pending", held: 1, n: 1 },
      { status: "uploading", held: 0, n: 1 },
    ]);
    const window = await db.select<{ id: string }>(
      `SELECT id FROM upload_queue WHERE scope = ? AND status != 'done' AND (claimed_by IS NULL OR claimed_by != '__held__')
       ORDER BY CASE status WHEN 'uploading' THEN 0 WHEN 'resizing' THEN 1 WHEN 'error' THEN 2 ELSE 3 END, seq LIMIT ?`,
      ["t:u", 200],
    );
    expect(window.map((r) => r.id)).toEqual(["c", "b"]);
    const active = await db.select(
      "SELECT target_kind, target_id, COUNT(*) AS n FROM upload_queue WHERE scope = ? AND status IN ('pending', 'resizing', 'uploading') GROUP BY target_kind, target_id",
      ["t:u"],
    );
    expect(active).toEqual([{ target_kind: "selecao", target_id: 5, n: 2 }]);
    expect((await db.execute("DELETE FROM upload_queue WHERE scope = ? AND status IN ()", ["t:u"])).rowsAffected).toBe(0);
    expect((await db.execute("DELETE FROM upload_queue WHERE scope = ? AND status IN (?, ?)", ["t:u", "done", "error"])).rowsAffected).toBe(2);
  });

  it("upserts the heartbeat and reclaims abandoned rows", async () => {
    const db = await freshQueue();
    const beat = "INSERT INTO upload_queue_instances (id, seen_at) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET seen_at = excluded.seen_at";
    await db.execute(beat, ["w1", 1000]);
    await db.execute(beat, ["w1", 50000]);
    await db.execute(beat, ["w2", 1000]);
    expect(await db.select("SELECT id, seen_at FROM upload_queue_instances ORDER BY id")).toEqual([
      { id: "w1", seen_at: 50000 },
      { id: "w2", seen_at: 1000 },
    ]);
    await db.execute(INSERT2, [...row("a", 1, "f1", "uploading"), ...row("b", 2, "f2", "error")]);
    await db.execute("UPDATE upload_queue SET claimed_by = ? WHERE id IN (?, ?)", ["w2", "a", "b"]);
    const reclaim = `UPDATE upload_queue SET status = CASE WHEN status IN ('resizing', 'uploading') THEN 'pending' ELSE status END,
       claimed_by = NULL, updated_at = ? WHERE scope = ? AND claimed_by IS NOT NULL AND claimed_by != '__held__'
       AND (claimed_by = ? OR claimed_by NOT IN (SELECT id FROM upload_queue_instances WHERE seen_at > ?))`;
    await expect(db.execute(reclaim, [60000, "t:u", "w1", 15000])).rejects.toThrow(); // sub-queries are beyond the twin
    const simple = `UPDATE upload_queue SET status = CASE WHEN status IN ('resizing', 'uploading') THEN 'pending' ELSE status END,
       claimed_by = NULL WHERE scope = ? AND claimed_by IN (?)`;
    expect((await db.execute(simple, ["t:u", "w2"])).rowsAffected).toBe(2);
    expect(await db.select("SELECT id, status, claimed_by FROM upload_queue ORDER BY seq")).toEqual([
      { id: "a", status: "pending", claimed_by: null },
      { id: "b", status: "error", claimed_by: null },
    ]);
  });

  it("keeps one database per name for the page's life", async () => {
    const a = await Database.load("sqlite:shared.db");
    await a.execute("CREATE TABLE IF NOT EXISTS k (v TEXT)");
    await a.execute("INSERT INTO k (v) VALUES (?)", ["x"]);
    const b = await Database.load("sqlite:shared.db");
    expect(await b.select("SELECT v FROM k")).toEqual([{ v: "x" }]);
    await expect(b.select("SELECT nope FROM k")).rejects.toThrow("no such column: nope");
    await expect(b.execute("SELEC 1")).rejects.toThrow("syntax error");
    expect(await b.close()).toBe(true);
  });
});

describe("in the desktop shell", () => {
  afterEach(() => window.__KESTRO_IPC__ && delete window.__KESTRO_IPC__);
  it("sends every call to the SQL service with its bound values", async () => {
    const shell = installFakeShell();
    shell.commands.set("plugin:sql|load", (a) => a.db);
    shell.commands.set("plugin:sql|execute", () => ({ rowsAffected: 1, lastInsertId: 3 }));
    shell.commands.set("plugin:sql|select", () => [{ n: 1 }]);
    const db = await Database.load("sqlite:uploads.db");
    expect(await db.execute("UPDATE t SET a = ? WHERE id = ?", [true, "x"])).toEqual({ rowsAffected: 1, lastInsertId: 3 });
    expect(await db.select("SELECT 1 AS n")).toEqual([{ n: 1 }]);
    expect(shell.calls).toEqual([
      { cmd: "plugin:sql|load", args: { db: "sqlite:uploads.db" } },
      { cmd: "plugin:sql|execute", args: { db: "sqlite:uploads.db", query: "UPDATE t SET a = ? WHERE id = ?", values: [true, "x"] } },
      { cmd: "plugin:sql|select", args: { db: "sqlite:uploads.db", query: "SELECT 1 AS n", values: [] } },
    ]);
    shell.uninstall();
  });
});
