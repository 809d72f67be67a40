// @vitest-environment node
import BetterSqlite3 from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import type { SqlValue } from "../shell/sql";
import {
  HELD_CLAIM,
  MemoryUploadQueue,
  SqliteUploadQueue,
  pipelineQueueOp,
  resetUploadQueueForTests,
  serializeQueueOp,
  type NewUploadRow,
  type QueueSql,
  type UploadQueueStore,
} from "./queue";

const folder = mkdtempSync(join(tmpdir(), "kestro-queue-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));
let fileNo = 0;

/** A Node connection over one database file, counting and optionally intercepting statements. */
class NodeSql implements QueueSql {
  readonly db: BetterSqlite3.Database;
  statements: string[] = [];
  beforeExecute: ((query: string, values: SqlValue[]) => void) | null = null;
  beforeSelect: ((query: string, values: SqlValue[]) => void) | null = null;
  constructor(file: string) {
    this.db = new BetterSqlite3(file);
  }
  async execute(query: string, values: SqlValue[] = []) {
    this.statements.push(query);
    this.beforeExecute?.(query, values);
    const st = this.db.prepare(query);
    if (st.reader) {
      st.all(...values);
      return { rowsAffected: 0 };
    }
    return { rowsAffected: st.run(...values).changes };
  }
  async select<T>(query: string, values: SqlValue[] = []) {
    this.statements.push(query);
    this.beforeSelect?.(query, values);
    return this.db.prepare(query).all(...values) as T[];
  }
}

interface Harness {
  store: UploadQueueStore;
  /** A second instance on the same data (SQLite: another connection to the same file). */
  second?: (id: string) => Promise<UploadQueueStore>;
  clock: { t: number };
  sql?: NodeSql;
  file?: string;
}

async function sqliteHarness(): Promise<Harness> {
  const file = join(folder, `uploads-${++fileNo}.db`);
  const clock = { t: 1_700_000_000_000 };
  const sql = new NodeSql(file);
  const store = new SqliteUploadQueue(async () => sql, { instanceId: "inst-a", now: () => clock.t });
  await store.init();
  const second = async (id: string) => {
    const q = new SqliteUploadQueue(async () => new NodeSql(file), { instanceId: id, now: () => clock.t });
    await q.init();
    return q;
  };
  return { store, second, clock, sql, file };
}

async function memoryHarness(): Promise<Harness> {
  const store = new MemoryUploadQueue({ instanceId: "inst-a" });
  await store.init();
  return { store, clock: { t: 0 } };
}

let rowNo = 0;
function row(over: Partial<NewUploadRow> = {}): NewUploadRow {
  const n = ++rowNo;
  return {
    id: `row-${n}`,
    identity: `gallery:7:foto-${n}.jpg:100`,
    clientUploadId: `cu-${n}`,
    targetKind: "gallery",
    targetId: 7,
    targetName: "Formatura 2026",
    name: `foto-${n}.jpg`,
    hasBlob: false,
    originalSize: 100,
    ...over,
  };
}

describe.each([
  ["SqliteUploadQueue", sqliteHarness],
  ["MemoryUploadQueue", memoryHarness],
])("%s", (_name, make) => {
  it("stores a file once per scope, in one call and across calls", async () => {
    const { store } = await make();
    const a = row();
    expect(await store.insert("t:1", [a, row({ identity: a.identity })])).toBe(1);
    expect(await store.insert("t:1", [row({ identity: a.identity })])).toBe(0);
    expect(await store.insert("t:2", [row({ identity: a.identity })])).toBe(1);
    expect((await store.counts("t:1")).total).toBe(1);
  });

  it.each([
    ["remove", (q: UploadQueueStore, id: string) => q.remove(id)],
    ["removeMany", (q: UploadQueueStore) => q.removeMany("t:1", ["pending"])],
    ["removeHeld", async (q: UploadQueueStore) => (await q.holdPending("t:1"), q.removeHeld("t:1"))],
  ] as const)("queues a file again once %s has taken its row out", async (_how, takeOut) => {
    const { store } = await make();
    const a = row();
    await store.insert("t:1", [a]);
    await takeOut(store, a.id);
    expect(await store.insert("t:1", [row({ id: a.id, identity: a.identity })])).toBe(1);
    expect((await store.claimNext("t:1"))?.id).toBe(a.id);
  });

  it("reads rows back with their fields, statuses ranked for display", async () => {
    const { store } = await make();
    const [a, b, c, d] = [
      row({ path: "/fotos/a.jpg", meta: { originalSemProcessamento: true, replaceFotos: [{ id: 3 }] } }),
      row({ hasBlob: true }),
      row(),
      row(),
    ];
    await store.insert("s", [a, b, c, d]);
    await store.patch(b.id, { status: "error", error: "Falha no upload (400)" });
    await store.patch(c.id, { status: "uploading", resized: true, finalSize: 80, startedAt: 5, retrying: 2 });
    await store.patch(d.id, { status: "done" });
    const list = await store.window("s", 10);
    expect(list.map((r) => r.id)).toEqual([c.id, b.id, a.id]);
    expect(list[0]).toMatchObject({ status: "uploading", resized: true, finalSize: 80, startedAt: 5, retrying: 2 });
    expect(list[2]).toMatchObject({
      path: "/fotos/a.jpg",
      hasBlob: false,
      meta: { originalSemProcessamento: true, replaceFotos: [{ id: 3 }] },
      targetId: 7,
      originalSize: 100,
    });
    expect(list[1]).toMatchObject({ hasBlob: true, error: "Falha no upload (400)" });
    expect(list[2].error).toBeUndefined();
    expect(await store.window("s", 1)).toHaveLength(1);
    expect((await store.errors("s", 10)).map((r) => r.id)).toEqual([b.id]);
    expect(await store.ids("s", ["done", "error"])).toEqual(expect.arrayContaining([b.id, d.id]));
    expect(await store.ids("s", [])).toEqual([]);
    expect(await store.counts("s")).toEqual({
      total: 4,
      pending: 1,
      resizing: 0,
      uploading: 1,
      done: 1,
      error: 1,
      held: 0,
    });
  });

  it("writes NULL for a patch key present without a value", async () => {
    const { store } = await make();
    const a = row();
    await store.insert("s", [a]);
    await store.patch(a.id, { status: "error", error: "x", retrying: 3 });
    await store.patch(a.id, { status: "pending", error: undefined, retrying: undefined });
    const [got] = await store.window("s", 5);
    expect(got.status).toBe("pending");
    expect(got.error).toBeUndefined();
    expect(got.retrying).toBeUndefined();
  });

  it("keeps quotes, ';' and '--' in names and meta literal", async () => {
    const { store } = await make();
    const name = `it's"; DROP TABLE upload_queue; -- a.jpg`;
    const a = row({
      name,
      targetName: "O'Brien -- turma; 3",
      meta: { selecaoFotoId: "1'; --" },
      identity: `gallery:7:${name}:1`,
    });
    expect(await store.insert("esc'ope; --", [a])).toBe(1);
    const [got] = await store.window("esc'ope; --", 5);
    expect(got).toMatchObject({ name, targetName: "O'Brien -- turma; 3", meta: { selecaoFotoId: "1'; --" } });
    expect(await store.insert("esc'ope; --", [row({ identity: a.identity })])).toBe(0);
  });

  it("keeps held rows apart", async () => {
    const { store } = await make();
    const [a, b, c] = [row(), row({ targetKind: "selecao", targetId: 9, targetName: "" }), row()];
    await store.insert("s", [a, b, c]);
    const claimed = await store.claimNext("s");
    expect(claimed?.id).toBe(a.id);
    await store.holdPending("s");
    expect(await store.counts("s")).toEqual({
      total: 3,
      pending: 1,
      resizing: 0,
      uploading: 0,
      done: 0,
      error: 0,
      held: 2,
    });
    expect(await store.window("s", 10)).toHaveLength(1);
    expect(await store.activeByTarget("s")).toEqual(new Map([["gallery:7", 1]]));
    expect(await store.heldTargets("s")).toEqual([
      { kind: "selecao", id: 9, nome: "#9", count: 1 },
      { kind: "gallery", id: 7, nome: "Formatura 2026", count: 1 },
    ]);
    expect(await store.heldIds("s", { kind: "gallery", id: 7 })).toEqual([c.id]);
    expect(await store.claimNext("s")).toBeNull();
    await store.releaseHeld("s", { kind: "gallery", id: 7 });
    expect((await store.claimNext("s"))?.id).toBe(c.id);
    await store.removeHeld("s");
    expect(await store.heldIds("s")).toEqual([]);
    expect((await store.counts("s")).total).toBe(2);
  });

  it("answers in one snapshot what the five reads answer, and follows inserts and updates", async () => {
    const { store } = await make();
    const five = async (scope: string, limit: number) => ({
      counts: await store.counts(scope),
      activeByTarget: await store.activeByTarget(scope),
      window: await store.window(scope, limit),
      errors: await store.errors(scope, limit),
      heldTargets: await store.heldTargets(scope),
    });
    // two galleries and a selection; every status, held rows of two targets, another scope
    const rows = [
      row(),
      row({ targetId: 8, targetName: "Baile" }),
      row({ targetKind: "selecao", targetId: 3, targetName: "Seleção", path: "/f/s.jpg", meta: { selecaoFotoId: 4 } }),
      row(),
      row(),
      row({ targetId: 8, targetName: "Baile" }),
    ];
    await store.insert("s", rows);
    await store.insert("other", [row()]);
    await store.claimNext("s");
    await store.patch(rows[0].id, { status: "uploading", retrying: 2, startedAt: 5 });
    await store.claimNext("s");
    await store.patch(rows[1].id, { status: "error", error: "Falha no upload (400)" });
    await store.claimNext("s");
    await store.patch(rows[2].id, { status: "done", finalSize: 80, resized: true });
    await store.holdPending("s");
    await store.insert("s", [row({ targetId: 9 }), row({ targetId: 9 })]);
    const claimed = await store.claimNext("s");
    await store.patch(claimed!.id, { status: "resizing" });
    for (const limit of [1, 2, 200]) expect(await store.snapshot("s", limit)).toEqual(await five("s", limit));
    const before = await store.snapshot("s", 200);
    expect(before.heldTargets.map((t) => [t.id, t.count])).toEqual([
      [7, 2],
      [8, 1],
    ]);
    expect(before.window.map((r) => r.status)).toEqual(["uploading", "resizing", "error", "pending"]);
    expect(await store.snapshot("none", 200)).toEqual(await five("none", 200));

    // a change between two snapshots shows in the second
    await store.insert("s", [row({ targetId: 9 })]);
    await store.patch(rows[0].id, { status: "error", error: "x" });
    const after = await store.snapshot("s", 200);
    expect(after).toEqual(await five("s", 200));
    expect(after.counts.pending).toBe(before.counts.pending + 1);
    expect(after.errors.map((r) => r.id)).toEqual([rows[0].id, rows[1].id]);
    expect(after.activeByTarget.get("gallery:7")).toBeUndefined();
  });

  it("releases failed rows back to pending and removes by status", async () => {
    const { store } = await make();
    const [a, b, c] = [row(), row(), row()];
    await store.insert("s", [a, b, c]);
    for (let i = 0; i < 2; i++) await store.claimNext("s");
    await store.patch(a.id, { status: "error", error: "falhou", retrying: 4 });
    await store.patch(b.id, { status: "done" });
    await store.releaseAll("s", [], { status: "pending" });
    expect((await store.counts("s")).error).toBe(1);
    await store.releaseAll("s", ["error"], { status: "pending", error: undefined, retrying: undefined });
    expect((await store.claimNext("s"))?.id).toBe(a.id);
    await store.removeMany("s", []);
    await store.removeMany("s", ["done"]);
    expect(await store.ids("s", ["done"])).toEqual([]);
    await store.release(a.id);
    await store.remove(c.id);
    expect((await store.claimNext("s"))?.id).toBe(a.id);
  });
});

describe("SqliteUploadQueue on one file", () => {
  it("opens the database in WAL mode with its schema", async () => {
    const { sql } = await sqliteHarness();
    expect(sql!.db.pragma("journal_mode", { simple: true })).toBe("wal");
    const names = sql!.db
      .prepare(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' ORDER BY name",
      )
      .pluck()
      .all();
    expect(names).toEqual([
      "ix_upload_queue_claim",
      "ix_upload_queue_counts",
      "ix_upload_queue_pick",
      "upload_queue",
      "upload_queue_instances",
      "ux_upload_queue_identity",
    ]);
  });

  it("inserts 120 rows in 3 statements with 15 bound values per row", async () => {
    const { store, sql } = await sqliteHarness();
    sql!.statements = [];
    const rows = Array.from({ length: 120 }, () => row());
    expect(await store.insert("s", rows)).toBe(120);
    const inserts = sql!.statements.filter((s) => s.startsWith("INSERT OR IGNORE"));
    expect(inserts).toHaveLength(3);
    expect(inserts[0].split("?").length - 1).toBe(50 * 15);
    expect(inserts[2].split("?").length - 1).toBe(20 * 15);
    expect(sql!.statements.every((s) => !s.includes("foto-"))).toBe(true);
  });

  it("continues seq numbers of an existing file", async () => {
    const { store, second } = await sqliteHarness();
    await store.insert("s", [row(), row()]);
    const other = await second!("inst-b");
    await other.insert("s", [row()]);
    const seqs = (await other.window("s", 10)).map((r) => r.seq);
    expect(seqs).toEqual([1, 2, 3]);
  });

  it("reads meta that is not JSON as none", async () => {
    const { store, sql } = await sqliteHarness();
    const a = row({ meta: { originalSemProcessamento: true } });
    await store.insert("s", [a]);
    sql!.db.prepare("UPDATE upload_queue SET meta = ? WHERE id = ?").run("{broken", a.id);
    const [got] = await store.window("s", 5);
    expect(got.meta).toBeUndefined();
    expect(got.name).toBe(a.name);
  });

  it("shares the rows between two instances claiming at once without giving one row twice", async () => {
    const { store, second } = await sqliteHarness();
    const other = await second!("inst-b");
    await store.insert(
      "s",
      Array.from({ length: 40 }, () => row()),
    );
    const claims = await Promise.all(Array.from({ length: 30 }, (_, i) => (i % 2 ? store : other).claimNext("s")));
    const got = claims.filter((c) => c !== null).map((c) => c!.id);
    expect(new Set(got).size).toBe(got.length);
    expect(got.length).toBeGreaterThan(0);
    // every row handed out is claimed by exactly the instance that got it
    const more = await Promise.all(Array.from({ length: 30 }, (_, i) => (i % 2 ? other : store).claimNext("s")));
    const all = [...got, ...more.filter((c) => c !== null).map((c) => c!.id)];
    expect(new Set(all).size).toBe(all.length);
    expect(await store.claimNext("s")).toBeNull();
    expect(all).toHaveLength(40);
  });

  it("claims in one statement: a row another window took just before is skipped, and none is free gives null", async () => {
    const { store, sql, second } = await sqliteHarness();
    const mine = Array.from({ length: 6 }, () => row());
    await store.insert("s", mine);
    const rival = await second!("inst-z");
    // before each of our claims reaches the database, the other window takes the next free row
    const taken: string[] = [];
    sql!.beforeSelect = () => {
      const r = (sql!.db.prepare("SELECT id FROM upload_queue WHERE claimed_by IS NULL ORDER BY seq LIMIT 1").get() ??
        null) as { id: string } | null;
      if (!r) return;
      sql!.db.prepare("UPDATE upload_queue SET claimed_by = 'inst-z' WHERE id = ?").run(r.id);
      taken.push(r.id);
    };
    const got: string[] = [];
    for (let r = await store.claimNext("s"); r; r = await store.claimNext("s")) got.push(r.id);
    expect(got).toEqual([mine[1].id, mine[3].id, mine[5].id]);
    expect(taken).toEqual([mine[0].id, mine[2].id, mine[4].id]);
    sql!.beforeSelect = null;
    expect(await rival.claimNext("s")).toBeNull();
    expect(await store.claimNext("s")).toBeNull();
  });

  it("holds the unfinished rows of instances silent for 45 s, frees their others and purges instances after 180 s", async () => {
    const { store, second, clock, sql } = await sqliteHarness();
    const dead = await second!("inst-dead");
    const [a, b, c, d] = [row(), row(), row(), row()];
    await store.insert("s", [a, b, c, d]);
    for (let i = 0; i < 3; i++) await dead.claimNext("s");
    await dead.patch(a.id, { status: "uploading", retrying: 2 });
    await dead.patch(b.id, { status: "error", error: "Falha no upload (400)" });
    await dead.patch(c.id, { status: "resizing" });
    await store.claimNext("s"); // d, this instance's own, in flight
    await store.patch(d.id, { status: "uploading" });
    const claimedBy = (id: string) =>
      sql!.db.prepare("SELECT claimed_by FROM upload_queue WHERE id = ?").pluck().get(id);
    const statusOf = (id: string) => sql!.db.prepare("SELECT status FROM upload_queue WHERE id = ?").pluck().get(id);

    // 44.9 s after the dead instance's heartbeat: still alive, nothing moves (also at claim time)
    clock.t += 44_900;
    await store.heartbeat();
    expect(await store.claimNext("s")).toBeNull();
    expect(claimedBy(a.id)).toBe("inst-dead");

    // 45.1 s: at the next claim its rows cut off mid-way are held (pending, for the user to
    // decide), none of them is claimed; its error row keeps its status and loses the claim; ours
    // stays put
    clock.t += 200;
    await store.heartbeat();
    expect(await store.claimNext("s")).toBeNull();
    for (const id of [a.id, c.id]) {
      expect(statusOf(id)).toBe("pending");
      expect(claimedBy(id)).toBe(HELD_CLAIM);
    }
    expect(await store.heldTargets("s")).toEqual([{ kind: "gallery", id: 7, nome: "Formatura 2026", count: 2 }]);
    expect(statusOf(b.id)).toBe("error");
    expect(claimedBy(b.id)).toBeNull();
    expect(claimedBy(d.id)).toBe("inst-a");
    expect(statusOf(d.id)).toBe("uploading");
    const instances = () => sql!.db.prepare("SELECT id FROM upload_queue_instances ORDER BY id").pluck().all();
    expect(instances()).toEqual(["inst-a", "inst-dead"]);

    // the engine's start frees this instance's own rows too (back to the queue, not held), leaves
    // the held ones held, and drops instance rows older than 180 s
    await store.reclaimAbandoned("s");
    expect(claimedBy(d.id)).toBeNull();
    expect(statusOf(d.id)).toBe("pending");
    expect(claimedBy(a.id)).toBe(HELD_CLAIM);
    expect(instances()).toEqual(["inst-a", "inst-dead"]);
    clock.t += 180_000 - 45_100 + 1;
    await store.heartbeat();
    await store.reclaimAbandoned("s");
    expect(instances()).toEqual(["inst-a"]);
  });

  it("holds dead claims of every scope on the heartbeat sweep, never its own", async () => {
    const { store, second, clock, sql } = await sqliteHarness();
    const dead = await second!("inst-dead");
    const [a, b] = [row(), row()];
    await store.insert("x", [a]);
    await store.insert("y", [b]);
    await dead.claimNext("x");
    await store.claimNext("y");
    clock.t += 46_000;
    await store.heartbeat();
    await (store as SqliteUploadQueue).reclaimDead(null);
    const claims = sql!.db.prepare("SELECT id, claimed_by FROM upload_queue ORDER BY id").all();
    expect(claims).toEqual(
      expect.arrayContaining([
        { id: a.id, claimed_by: HELD_CLAIM },
        { id: b.id, claimed_by: "inst-a" },
      ]),
    );
  });

  it.each([
    // instance ids that sort before, between and after the held claim and this instance's id
    ["0f3c-dead", "inst-a"],
    ["__held__x", "inst-a"],
    ["zz-dead", "inst-a"],
    ["w17-dead", "0a-live"],
  ])("holds the rows of dead instance %s seen from %s at a claim, whatever the ids' order", async (deadId, ourId) => {
    const { second, clock, sql } = await sqliteHarness();
    const dead = await second!(deadId);
    const ours = await second!(ourId);
    const [a, b, c] = [row(), row(), row()];
    await ours.insert("s", [a, b, c]);
    await dead.claimNext("s");
    await dead.patch(a.id, { status: "uploading" });
    await ours.claimNext("s");
    await ours.patch(b.id, { status: "done" });
    clock.t += 46_000;
    await ours.heartbeat();
    expect((await ours.claimNext("s"))?.id).toBe(c.id);
    const claims = sql!.db.prepare("SELECT id, status, claimed_by FROM upload_queue ORDER BY seq").all();
    expect(claims).toEqual([
      { id: a.id, status: "pending", claimed_by: HELD_CLAIM },
      { id: b.id, status: "done", claimed_by: ourId },
      { id: c.id, status: "pending", claimed_by: ourId },
    ]);
  });

  it("looks for dead claims through the claim index, not through the scope's rows", async () => {
    const { store, sql } = await sqliteHarness();
    sql!.statements = [];
    await store.claimNext("s");
    const reclaim = sql!.statements.find((q) => q.startsWith("UPDATE upload_queue SET claimed_by = CASE"));
    const plan = sql!.db
      .prepare(`EXPLAIN QUERY PLAN ${reclaim}`)
      .all(...["inst-a", HELD_CLAIM, 0, HELD_CLAIM, HELD_CLAIM, "inst-a", "inst-a", 0, "s"])
      .map((r) => (r as { detail: string }).detail)
      .join("\n");
    expect(plan).toContain("ix_upload_queue_claim");
    expect(plan).not.toContain("ix_upload_queue_pick");
  });

  it("counts a refresh's rows from an index alone and reads its window in order from the pick index", async () => {
    const { store, sql } = await sqliteHarness();
    await store.insert("s", [row(), row(), row()]);
    let snapshot: [string, SqlValue[]] = ["", []];
    sql!.beforeSelect = (query, values) => (snapshot = [query, values]);
    await store.snapshot("s", 200);
    const plan = sql!.db
      .prepare(`EXPLAIN QUERY PLAN ${snapshot[0]}`)
      .all(...snapshot[1])
      .map((r) => (r as { detail: string }).detail);
    // every part of the compound statement is a search; the counting parts cover themselves
    expect(plan.filter((d) => /^SCAN upload_queue/.test(d))).toEqual([]);
    expect(plan.filter((d) => /COVERING INDEX ix_upload_queue_counts/.test(d))).toHaveLength(2);
    expect(plan.filter((d) => /USING INDEX ix_upload_queue_pick/.test(d)).length).toBeGreaterThanOrEqual(2);
  });

  it("never frees held rows on reclaim", async () => {
    const { store, clock } = await sqliteHarness();
    await store.insert("s", [row()]);
    await store.holdPending("s");
    clock.t += 200_000;
    await store.reclaimAbandoned("s");
    expect((await store.counts("s")).held).toBe(1);
    expect(HELD_CLAIM).toBe("__held__");
  });
});

describe("pipelineQueueOp", () => {
  it("hands writes over in the order asked, without waiting for earlier answers", async () => {
    // a store whose statements are answered only when the test says so
    const handed: string[] = [];
    const answers: Array<() => void> = [];
    const slow = (name: string) => () => {
      handed.push(name);
      return new Promise<void>((r) => answers.push(r));
    };
    const store = {
      patch: slow("patch"),
      remove: slow("remove"),
      claimNext: slow("claim"),
    } as unknown as UploadQueueStore;
    resetUploadQueueForTests(store);
    try {
      const p1 = pipelineQueueOp((q) => q.patch("a", { status: "uploading" }));
      const claim = serializeQueueOp(() => store.claimNext("s"));
      const p2 = pipelineQueueOp((q) => q.remove("a"));
      // the patch goes out at once; the claim after it, though the patch has no answer yet
      await vi.waitFor(() => expect(handed).toEqual(["patch", "claim"]));
      // a one-statement write waits for the whole claim before it (its statements come first)
      await new Promise((r) => setTimeout(r, 10));
      expect(handed).toEqual(["patch", "claim"]);
      answers[1]();
      await claim;
      await vi.waitFor(() => expect(handed).toEqual(["patch", "claim", "remove"]));
      answers[2]();
      await p2;
      answers[0]();
      await p1;
      // a failed write does not stop the next one
      const failing = pipelineQueueOp(() => Promise.reject(new Error("disk I/O error")));
      const next = pipelineQueueOp((q) => q.patch("b", {}));
      await expect(failing).rejects.toThrow("disk I/O error");
      await vi.waitFor(() => expect(handed).toHaveLength(4));
      answers[3]();
      await next;
    } finally {
      resetUploadQueueForTests();
    }
  });
});

describe("serializeQueueOp", () => {
  it("runs writes in order and goes on after a failed one", async () => {
    const seen: string[] = [];
    const slow = serializeQueueOp(async () => {
      await new Promise((r) => setTimeout(r, 20));
      seen.push("first");
      return 1;
    });
    const failing = serializeQueueOp(async () => {
      seen.push("second");
      throw new Error("disk I/O error");
    });
    const third = serializeQueueOp(async () => {
      seen.push("third");
      return 3;
    });
    await expect(slow).resolves.toBe(1);
    await expect(failing).rejects.toThrow("disk I/O error");
    await expect(third).resolves.toBe(3);
    expect(seen).toEqual(["first", "second", "third"]);
  });
});
