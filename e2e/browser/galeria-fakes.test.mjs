// The fake backend's gallery photos and facial routes: what the gallery workspace relies on.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { samplePhoto } from "../fakes/seed.mjs";
import { startFakes } from "../fakes/server.mjs";

describe("fake backend: gallery photos and facial separation", () => {
  let fakes;
  let token;
  before(async () => {
    fakes = await startFakes({ random: true });
  });
  after(() => fakes.close());
  beforeEach(async () => {
    await fakes.reset();
    token = (
      await call("/api/membership/auth/login", {
        method: "POST",
        body: { username: "mariana@aurora.test", password: "senha123" },
      })
    ).body.data.access_token;
  });

  async function call(path, { method = "GET", body } = {}) {
    const res = await fetch(fakes.urls().api[0] + path, {
      method,
      headers: {
        ...(body !== undefined ? { "Content-Type": "application/json" } : {}),
        ...(token ? { Authorization: `Bearer ${token}`, "X-Tenant-Id": "1" } : {}),
      },
      body: body !== undefined ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  }

  it("pages photos, groups duplicates by lower-cased name oldest first, deletes only by the photo's storage route", async () => {
    const { state } = fakes;
    state.photos.push(
      { ...samplePhoto(9101, 201, "2024-05-02T10:00:00.000Z"), nome_original: "Dup.JPG", storage_provider: "local" },
      { ...samplePhoto(9100, 201, "2024-05-01T10:00:00.000Z"), nome_original: "dup.jpg" },
    );
    const page = await call("/api/galerias-admin/galerias/201/fotos?page=2&limit=10&order=recent");
    assert.deepEqual(page.body.pagination, { page: 2, totalPages: 2, total: 14 });
    assert.equal(page.body.fotos.length, 4);
    const dups = await call("/api/galerias-admin/galerias/201/fotos-duplicadas");
    assert.deepEqual(
      dups.body.grupos.map((g) => [g.chave, g.fotos.map((f) => f.id)]),
      [["dup.jpg", [9100, 9101]]],
    );
    assert.equal((await call("/api/galerias-admin/fotos/9100", { method: "DELETE" })).status, 404);
    assert.equal((await call("/api/photos/9101", { method: "DELETE" })).status, 404);
    assert.equal((await call("/api/photos/9100", { method: "DELETE" })).status, 200);
    assert.equal((await call("/api/galerias-admin/fotos/9101", { method: "DELETE" })).status, 200);
    const index = await call("/api/galerias-admin/galerias/201/fotos-index");
    assert.equal(index.body.fotos.length, 12);
  });

  it("advances the separation on each status read; assigned photos leave the general ones; limits re-readings", async () => {
    const g = 203; // class 103: one graduate in the seed; add two more
    fakes.state.formandos.push(
      { id: 510, usuario_id: 9010, nome: "Bruna Castro", turma_id: 103 },
      { id: 511, usuario_id: 9011, nome: "Caio Dias", turma_id: 103 },
    );
    const status = async () =>
      (await call(`/api/admin/galerias-facial/${g}/separacao/status`)).body.data.separacao_status;
    assert.equal(await status(), "nao_iniciado");
    assert.equal(
      (await call(`/api/admin/galerias-facial/${g}/separacao/start`, { method: "POST", body: {} })).body
        .formandos_pendentes,
      3,
    );
    assert.deepEqual([await status(), await status(), await status()], ["processando", "concluido", "concluido"]);
    const resumo = (await call(`/api/galerias-admin/galerias/${g}/pre-selecao/resumo`)).body;
    assert.deepEqual(
      resumo.formandos.map((f) => f.separacao_status),
      ["concluido", "concluido", "concluido"],
    );
    const gerais = (await call(`/api/galerias-admin/galerias/${g}/pre-selecao/gerais?page=1&limit=60`)).body;
    assert.equal(gerais.fotos.length, resumo.total_fotos_gerais);
    assert.ok(gerais.fotos.length >= 2);
    const two = gerais.fotos.slice(0, 2).map((f) => f.id);
    await call(`/api/admin/galerias-facial/${g}/separacao/manual-assign`, {
      method: "POST",
      body: { foto_ids: two, formando_usuario_ids: [9010] },
    });
    const after = (await call(`/api/galerias-admin/galerias/${g}/pre-selecao/gerais?page=1&limit=60`)).body;
    assert.equal(after.fotos.length, gerais.fotos.length - 2);
    assert.ok(!after.fotos.some((f) => two.includes(f.id)));

    const reread = () =>
      call(`/api/galerias-admin/galerias/${g}/pre-selecao/formando-usuario/9010/nova-leitura`, {
        method: "POST",
        body: {},
      });
    assert.deepEqual(
      [
        (await reread()).body.leituras_restantes,
        (await reread()).body.leituras_restantes,
        (await reread()).body.leituras_restantes,
      ],
      [2, 1, 0],
    );
    assert.equal((await reread()).status, 429);
    const bulk = () =>
      call(`/api/admin/galerias-facial/${g}/separacao/nova-leitura-todos`, { method: "POST", body: {} });
    for (const left of [2, 1, 0]) assert.equal((await bulk()).body.leituras_restantes, left);
    assert.equal((await bulk()).status, 429);
  });

  it("answers the enqueue without queueSupported unless switched on; saves links with add and remove", async () => {
    const enqueue = () =>
      call("/api/photos/facial-queue/enqueue", { method: "POST", body: { galeriaId: 203, fotoIds: [7021] } });
    assert.equal("queueSupported" in (await enqueue()).body, false);
    fakes.state.facialQueueSupported = true;
    assert.deepEqual((await enqueue()).body, { queueSupported: true, enfileiradas: 1 });
    const base = "/api/galerias-admin/galerias/203/pre-selecao/formando-usuario/9004/vinculos";
    const saved = await call(base, { method: "POST", body: { add: [7021, 7022], remove: [] } });
    assert.deepEqual([saved.body.adicionadas, saved.body.removidas, saved.body.total_vinculos], [2, 0, 2]);
    const less = await call(base, { method: "POST", body: { add: [], remove: [7021] } });
    assert.deepEqual([less.body.adicionadas, less.body.removidas, less.body.total_vinculos], [0, 1, 1]);
    const linked = await call(`${base}?page=1&limit=40`);
    assert.deepEqual(
      linked.body.fotos.map((f) => [f.id, f.origem]),
      [[7022, "manual"]],
    );
  });
});
