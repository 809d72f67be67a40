// The SQL binding: in the shell every call goes to the SQL service with bound values; outside it
// there is no database.
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "../../test/fakeShell";
import { Database } from "./sql";

describe("outside the desktop shell", () => {
  it("has no database to open", async () => {
    await expect(Database.load("sqlite:uploads.db")).rejects.toBe("Recurso disponível apenas no aplicativo desktop.");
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
    expect(await db.execute("UPDATE t SET a = ? WHERE id = ?", [true, "x"])).toEqual({
      rowsAffected: 1,
      lastInsertId: 3,
    });
    expect(await db.select("SELECT 1 AS n")).toEqual([{ n: 1 }]);
    expect(shell.calls).toEqual([
      { cmd: "plugin:sql|load", args: { db: "sqlite:uploads.db" } },
      {
        cmd: "plugin:sql|execute",
        args: { db: "sqlite:uploads.db", query: "UPDATE t SET a = ? WHERE id = ?", values: [true, "x"] },
      },
      { cmd: "plugin:sql|select", args: { db: "sqlite:uploads.db", query: "SELECT 1 AS n", values: [] } },
    ]);
    shell.uninstall();
  });

  it("hands BLOB values to callers as arrays of their bytes", async () => {
    const shell = installFakeShell();
    shell.commands.set("plugin:sql|load", (a) => a.db);
    shell.commands.set("plugin:sql|select", () => [
      { b: { blob: "AAH+/w==" }, e: { blob: "" }, t: "texto", n: 7, z: null },
    ]);
    const db = await Database.load("sqlite:uploads.db");
    expect(await db.select("SELECT b, e, t, n, z FROM x")).toEqual([
      { b: [0, 1, 254, 255], e: [], t: "texto", n: 7, z: null },
    ]);
    shell.uninstall();
  });
});
