// Events between the windows of the real application: emit reaches every window (the sender
// included), emit_to only the target window, unlisten stops delivery.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { AppSession, collectEvents, collected } from "./harness.mjs";
import { appVersion } from "../shared/version.mjs";

describe("events between windows", () => {
  let app;
  let mainHandle;
  let childHandle;
  before(async () => {
    app = await new AppSession().start();
    mainHandle = await app.cmd("GET", "/window");
    const r = await app.invoke("plugin:webview|create_webview_window", {
      options: { label: "child-eventos", url: "index.html?view=eventos", title: "Eventos" },
    });
    assert.equal(r.ok, true, JSON.stringify(r));
    childHandle = await app.waitFor(async () => {
      const hs = (await app.cmd("GET", "/window/handles")).filter((h) => h !== mainHandle);
      if (hs.length !== 1) return null;
      await app.cmd("POST", "/window", { handle: hs[0] });
      const ready = await app.execute("return document.readyState === 'complete' && !!window.__KESTRO_IPC__");
      await app.cmd("POST", "/window", { handle: mainHandle });
      return ready ? hs[0] : null;
    });
  });
  after(async () => {
    await app?.stop();
  });

  const inChild = async (fn) => {
    await app.cmd("POST", "/window", { handle: childHandle });
    try {
      return await fn();
    } finally {
      await app.cmd("POST", "/window", { handle: mainHandle });
    }
  };
  const ok = (r) => {
    assert.equal(r.ok, true, JSON.stringify(r.value));
    return r.value;
  };

  it("delivers an event emitted in one window to every window", async () => {
    assert.equal(await collectEvents(app, ["uploader:e2e-ping", "uploader:e2e-only"]), true);
    assert.equal(await inChild(() => collectEvents(app, ["uploader:e2e-ping", "uploader:e2e-only"])), true);

    ok(
      await inChild(() =>
        app.invoke("plugin:event|emit", { event: "uploader:e2e-ping", payload: { from: "child", n: 1 } }),
      ),
    );
    await app.waitFor(async () => (await collected(app, "uploader:e2e-ping")).length === 1);
    assert.deepEqual(await collected(app, "uploader:e2e-ping"), [{ from: "child", n: 1 }]);

    ok(
      await app.invoke("plugin:event|emit", {
        event: "uploader:e2e-ping",
        payload: { from: "main", n: 2, texto: "ação" },
      }),
    );
    await app.waitFor(async () => (await inChild(() => collected(app, "uploader:e2e-ping"))).length === 2);
    assert.deepEqual(await inChild(() => collected(app, "uploader:e2e-ping")), [
      { from: "child", n: 1 },
      { from: "main", n: 2, texto: "ação" },
    ]);
    await app.waitFor(async () => (await collected(app, "uploader:e2e-ping")).length === 2);
  });

  it("delivers emit_to only to the target window", async () => {
    ok(await app.invoke("plugin:event|emit_to", { target: "child-eventos", event: "uploader:e2e-only", payload: 3 }));
    await app.waitFor(async () => (await inChild(() => collected(app, "uploader:e2e-only"))).length === 1);
    assert.deepEqual(await inChild(() => collected(app, "uploader:e2e-only")), [3]);
    // a marker broadcast after it: once main has the marker, it would have had the first event too
    ok(await app.invoke("plugin:event|emit", { event: "uploader:e2e-ping", payload: "marca" }));
    await app.waitFor(async () => (await collected(app, "uploader:e2e-ping")).includes("marca"));
    assert.deepEqual(await collected(app, "uploader:e2e-only"), []);
  });

  it("stops delivering after unlisten and refuses malformed names", async () => {
    // the listener ids collectEvents gave the two names in main: 90000 and 90001
    ok(await app.invoke("plugin:event|unlisten", { event: "uploader:e2e-ping", eventId: 90000 }));
    ok(await inChild(() => app.invoke("plugin:event|emit", { event: "uploader:e2e-ping", payload: "depois" })));
    await app.waitFor(async () => (await inChild(() => collected(app, "uploader:e2e-ping"))).includes("depois"));
    ok(await app.invoke("plugin:event|emit", { event: "uploader:e2e-only", payload: "marca" }));
    await app.waitFor(async () => (await collected(app, "uploader:e2e-only")).includes("marca"));
    assert.ok(!(await collected(app, "uploader:e2e-ping")).includes("depois"));

    const bad = await app.invoke("plugin:event|emit", { event: "uploader: com espaço", payload: 1 });
    assert.deepEqual(bad, {
      ok: false,
      value: "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.",
    });
    const noHandler = await app.invoke("plugin:event|listen", { event: "uploader:x", handler: -1 });
    assert.equal(noHandler.ok, false);
  });

  it("answers the application's name and version and refuses what the set does not grant", async () => {
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: appVersion() });
    assert.deepEqual(await app.invoke("plugin:app|name"), { ok: true, value: "Kestro Uploader" });
    assert.deepEqual(await inChild(() => app.invoke("plugin:app|version")), { ok: true, value: appVersion() });
    const cases = [
      ["plugin:window|hide", { ok: false, value: "Command plugin:window|hide not allowed by ACL" }],
      ["plugin:window|destroy", { ok: false, value: "Command plugin:window|destroy not allowed by ACL" }],
      ["plugin:webview|print", { ok: false, value: "Command plugin:webview|print not allowed by ACL" }],
      ["plugin:opener|open_path", { ok: false, value: "Command plugin:opener|open_path not allowed by ACL" }],
      ["plugin:nothing|at_all", { ok: false, value: "Command plugin:nothing|at_all not allowed by ACL" }],
      ["plugin:menu|new", { ok: false, value: "`plugin:menu|new` is not supported by this application" }],
      [
        "plugin:window|cursor_position",
        { ok: false, value: "`plugin:window|cursor_position` is not supported by this application" },
      ],
    ];
    for (const [key, expected] of cases) assert.deepEqual(await app.invoke(key, {}), expected, key);
  });
});
