// The layout store on jsdom's local storage (which enforces a quota) against the fake backend
// started here.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../test/fakeBackend";
import { newConviteLayout } from "./model";
import {
  deleteConviteLayout,
  exportLayoutJson,
  importLayoutJson,
  layoutsKey,
  listConviteLayouts,
  loadConvitePrefs,
  loadLocalLayout,
  NOT_SAVED_MESSAGE,
  pendingLayouts,
  readLayoutStore,
  saveConvitePrefs,
  saveLocalLayout,
  syncConviteLayout,
  syncPendingLayouts,
} from "./store";

const TENANT = 1;
let backend: FakeBackend;
const PNG = `data:image/png;base64,${Buffer.from("arte da turma").toString("base64")}`;
const templatesPath = "re:^/api/admin/estudio/convite-templates$";

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(async () => {
  await backend?.stop();
});
beforeEach(async () => {
  localStorage.clear();
  await backend.fakes.reset();
  await backend.signIn("mariana@aurora.test");
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("layout store", () => {
  it("lists the server's layouts first, then local-only ones of the class, reusing local art", async () => {
    const mine = newConviteLayout(101, "Medicina UFMG 2024");
    const other = newConviteLayout(999, "Outra 2020");
    const model = newConviteLayout(null, null);
    const cachedArt = {
      ...newConviteLayout(101, "Medicina UFMG 2024"),
      serverId: 2,
      arte: { ...mine.arte, dataUrl: PNG },
    };
    for (const l of [mine, other, model, cachedArt]) saveLocalLayout(TENANT, l, false);
    const { layouts, offline } = await listConviteLayouts(TENANT, 101);
    expect(offline).toBe(false);
    expect(layouts.map((l) => [l.serverId, l.nome])).toEqual([
      [1, "Modelo clássico do estúdio"],
      [2, "Convite Medicina UFMG 2024"],
      [null, mine.nome],
      [null, model.nome],
    ]);
    expect(layouts[1].arte.dataUrl).toBe(PNG);
    expect(layouts[1]).toMatchObject({
      codigoTurmaId: 101,
      turmaNome: "Medicina UFMG 2024",
      atualizadoEm: "2026-02-03T12:00:00.000Z",
    });
  });

  it("answers the local layouts, offline, when the server fails", async () => {
    backend.fakes.addRule({
      service: "api",
      method: "GET",
      path: templatesPath,
      status: 500,
      body: { message: "fora" },
    });
    saveLocalLayout(TENANT, newConviteLayout(101, "Medicina UFMG 2024"));
    const { layouts, offline } = await listConviteLayouts(TENANT, 101);
    expect(offline).toBe(true);
    expect(layouts.map((l) => l.serverId)).toEqual([null]);
  });

  it("keeps the uploaded art when the template is refused, and does not upload it again", async () => {
    backend.fakes.addRule({
      service: "api",
      method: "POST",
      path: templatesPath,
      status: 500,
      body: { message: "Modelo recusado." },
      times: 1,
    });
    const layout = {
      ...newConviteLayout(101, "Medicina UFMG 2024"),
      arte: { ...newConviteLayout().arte, dataUrl: PNG, largura: 10, altura: 10 },
    };
    const first = await syncConviteLayout(TENANT, layout);
    expect(first).toMatchObject({ sincronizado: false, erro: "Modelo recusado.", guardado: true });
    expect(first.template.arte.url).toMatch(/\/objects\/convites\/arte\//);
    expect(first.template.arte.s3Key).toMatch(/^convites\/arte\//);
    expect(pendingLayouts(TENANT).map((l) => [l.id, l.arte.s3Key])).toEqual([[layout.id, first.template.arte.s3Key]]);

    backend.fakes.clearRequests();
    expect(await syncPendingLayouts(TENANT)).toEqual({ enviados: 1, falhas: 0 });
    const posts = backend.fakes.requests({ service: "api", method: "POST" }).map((r) => r.path);
    expect(posts).toEqual(["/api/admin/estudio/convite-templates"]);
    expect(pendingLayouts(TENANT)).toEqual([]);
    const stored = loadLocalLayout(TENANT, layout.id);
    expect(stored?.serverId).toBeGreaterThan(2);
    // the art is in the object storage
    const art = await fetch(first.template.arte.url ?? "");
    expect(Buffer.from(await art.arrayBuffer()).toString()).toBe("arte da turma");

    // an update goes to the same template; deleting removes it on both sides
    const again = await syncConviteLayout(TENANT, { ...(stored as NonNullable<typeof stored>), nome: "Convite final" });
    expect(again.sincronizado).toBe(true);
    const listed = await listConviteLayouts(TENANT, 101);
    expect(listed.layouts.filter((l) => l.serverId === stored?.serverId).map((l) => l.nome)).toEqual(["Convite final"]);
    await deleteConviteLayout(TENANT, again.template);
    expect(loadLocalLayout(TENANT, layout.id)).toBeNull();
    expect((await listConviteLayouts(TENANT, 101)).layouts.map((l) => l.serverId)).toEqual([1, 2]);
  });

  it("on a full storage drops only art the server holds, and fails a save that reached nowhere", async () => {
    const big = `data:image/png;base64,${"A".repeat(1_500_000)}`;
    const onServer = {
      ...newConviteLayout(101, "T"),
      serverId: 2,
      arte: { ...newConviteLayout().arte, url: "http://x/arte.png", dataUrl: big },
    };
    expect(saveLocalLayout(TENANT, onServer, false)).toBe(true);
    localStorage.setItem("outro", "x".repeat(3_000_000));
    const onlyHere = {
      ...newConviteLayout(101, "T"),
      arte: { ...newConviteLayout().arte, dataUrl: `data:image/png;base64,${"B".repeat(1_200_000)}` },
    };
    // the server copy's art goes, the local-only art stays
    expect(saveLocalLayout(TENANT, onlyHere)).toBe(true);
    expect(loadLocalLayout(TENANT, onServer.id)?.arte.dataUrl).toBeNull();
    expect(loadLocalLayout(TENANT, onlyHere.id)?.arte.dataUrl).toBe(onlyHere.arte.dataUrl);
    // a second local-only art no longer fits: the caller is told
    const another = { ...onlyHere, id: "tpl_outro" };
    expect(saveLocalLayout(TENANT, another)).toBe(false);
    expect(loadLocalLayout(TENANT, onlyHere.id)?.arte.dataUrl).toBe(onlyHere.arte.dataUrl);
    backend.fakes.addRule({
      service: "api",
      path: "/api/admin/estudio/convite-templates",
      status: 500,
      body: { message: "fora" },
    });
    await expect(syncConviteLayout(TENANT, another)).rejects.toThrow(NOT_SAVED_MESSAGE);
    localStorage.removeItem("outro");
  });

  it("a refused server deletion is thrown and keeps the layout; a template already gone counts as deleted", async () => {
    const saved = (await syncConviteLayout(TENANT, newConviteLayout(101, "T"))).template;
    backend.fakes.addRule({
      service: "api",
      method: "DELETE",
      path: `/api/admin/estudio/convite-templates/${saved.serverId}`,
      status: 500,
      body: { message: "Exclusão recusada." },
      times: 1,
    });
    await expect(deleteConviteLayout(TENANT, saved)).rejects.toThrow("Exclusão recusada.");
    expect(loadLocalLayout(TENANT, saved.id)).not.toBeNull();
    expect((await listConviteLayouts(TENANT, 101)).layouts.some((l) => l.serverId === saved.serverId)).toBe(true);
    // deleted on the server by someone else: 404, and the local copy goes
    await deleteConviteLayout(TENANT, saved);
    saveLocalLayout(TENANT, saved, false);
    await deleteConviteLayout(TENANT, saved);
    expect(loadLocalLayout(TENANT, saved.id)).toBeNull();
  });

  it("reads an unusable store as empty", () => {
    for (const bad of ["{", JSON.stringify({ version: 2, layouts: {} }), JSON.stringify({ version: 1 })]) {
      localStorage.setItem(layoutsKey(TENANT), bad);
      expect(readLayoutStore(TENANT)).toEqual({ version: 1, layouts: {}, pendentes: [] });
    }
  });

  it("exports with its art and imports under the file's id unless taken", () => {
    const layout = { ...newConviteLayout(101, "T"), serverId: 9, arte: { ...newConviteLayout().arte, dataUrl: PNG } };
    const text = exportLayoutJson(layout);
    expect(JSON.parse(text)).toMatchObject({ id: layout.id, serverId: null, arte: { dataUrl: PNG } });
    expect(text.split("\n")[1].startsWith('  "version"')).toBe(true);
    expect(importLayoutJson(text, { tenant: TENANT }).id).toBe(layout.id);
    saveLocalLayout(TENANT, layout);
    const taken = importLayoutJson(text, { tenant: TENANT });
    expect(taken.id).not.toBe(layout.id);
    expect(taken.id.startsWith("tpl_")).toBe(true);
    expect(importLayoutJson(text, { ids: [layout.id] }).id).not.toBe(layout.id);
    expect(() => importLayoutJson("{", {})).toThrow();
  });

  it("keeps output preferences per tenant over the defaults", () => {
    expect(loadConvitePrefs(TENANT)).toMatchObject({
      formato: "jpg",
      qualidade: 0.95,
      pdfModo: "folha",
      pdfFolha: "A4 retrato",
      pdfMarcasCorte: true,
    });
    saveConvitePrefs(TENANT, { formato: "png", pdfMargem: 5 });
    expect(loadConvitePrefs(TENANT)).toMatchObject({ formato: "png", pdfMargem: 5, pdfEspacamento: 4 });
    expect(loadConvitePrefs(2).formato).toBe("jpg");
    localStorage.setItem("kestro_uploader_convite_prefs_v1:1", "{");
    expect(loadConvitePrefs(TENANT).formato).toBe("jpg");
  });
});
