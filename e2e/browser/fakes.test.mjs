// The loopback fakes themselves: what the page and the native core rely on them for.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { sampleGallery } from "../fakes/seed.mjs";
import { DEFAULT_PORTS, startFakes } from "../fakes/server.mjs";
import { ROOT, startSession } from "./harness.mjs";
import { appVersion } from "../shared/version.mjs";

describe("fake backend", () => {
  let fakes;
  let api;
  before(async () => {
    fakes = await startFakes({ random: true });
    api = (tier = 1) => fakes.urls().api[tier - 1];
  });
  after(() => fakes.close());
  beforeEach(() => fakes.reset());

  const call = async (path, { method = "GET", body, token, tier = 1, headers = {} } = {}) => {
    const res = await fetch(api(tier) + path, {
      method,
      headers: {
        ...(body !== undefined ? { "Content-Type": "application/json" } : {}),
        ...(token ? { Authorization: `Bearer ${token}`, "X-Tenant-Id": "1" } : {}),
        ...headers,
      },
      body: body !== undefined ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  };
  const signIn = async () =>
    (
      await call("/api/membership/auth/login", {
        method: "POST",
        body: { username: "mariana@aurora.test", password: "senha123" },
      })
    ).body.data;

  it("signs in with a password, a second factor, a code and a QR code", async () => {
    const bad = await call("/api/membership/auth/login", {
      method: "POST",
      body: { username: "mariana", password: "errada" },
    });
    assert.equal(bad.status, 401);
    assert.equal(typeof bad.body.message, "string");

    const session = await signIn();
    assert.deepEqual(Object.keys(session), ["access_token", "user", "tenant"]);
    assert.equal(session.user.password, undefined);
    const me = await call("/api/membership/auth/me", { token: session.access_token, tier: 3 });
    assert.equal(me.body.data.user.email, "mariana@aurora.test");
    assert.equal((await call("/api/membership/auth/me", { token: "nope" })).status, 401);

    const step1 = await call("/api/membership/auth/login", {
      method: "POST",
      body: { username: "rafael", password: "senha123" },
    });
    assert.equal(step1.body.requires_2fa, true);
    const wrong = await call("/api/membership/auth/2fa/login", {
      method: "POST",
      body: { temp_token: step1.body.temp_token, token: "000000", remember_me: true },
    });
    assert.equal(wrong.status, 401);
    const ok2fa = await call("/api/membership/auth/2fa/login", {
      method: "POST",
      body: { temp_token: step1.body.temp_token, token: "123456", remember_me: true },
    });
    assert.equal(ok2fa.body.data.user.username, "rafael");

    const choose = await call("/api/membership/auth/request-code", {
      method: "POST",
      body: { identifier: "beatriz@aurora.test" },
    });
    assert.equal(choose.body.needsChannelSelection, true);
    assert.deepEqual(
      choose.body.options.map((o) => o.type),
      ["email", "sms", "whatsapp"],
    );
    assert.equal(choose.body.options[1].masked, "(**) *****-4321");
    const sent = await call("/api/membership/auth/request-code", {
      method: "POST",
      body: { identifier: "beatriz@aurora.test", channel: "sms" },
    });
    assert.deepEqual([sent.body.email, sent.body.channel], ["beatriz@aurora.test", "sms"]);
    const code = await call("/api/membership/auth/verify-code", {
      method: "POST",
      body: { email: "beatriz@aurora.test", code: "123456789", remember_me: true },
    });
    assert.equal(code.body.data.user.first_name, "Beatriz");

    const qr = (await call("/api/membership/qr-login/generate", { method: "POST", body: {} })).body.data;
    assert.equal(qr.expires_in, 120);
    assert.equal((await call(`/api/membership/qr-login/status/${qr.code}`)).body.status, "pending");
    assert.equal(fakes.setQrStatus("latest", "approved"), true);
    const approved = (await call(`/api/membership/qr-login/status/${encodeURIComponent(qr.code)}`)).body;
    assert.equal(approved.status, "approved");
    assert.ok(approved.data.access_token);
    assert.equal((await call("/api/membership/qr-login/status/desconhecido")).status, 404);
  });

  it("hands out pre-signed PUT addresses that object storage checks", async () => {
    const { access_token: token } = await signIn();
    const pre = (
      await call("/api/admin/estudio/selecoes/301/presigned-urls", {
        method: "POST",
        token,
        body: { filename: "a.jpg", contentType: "image/jpeg", client_upload_id: "u-1" },
      })
    ).body;
    assert.deepEqual(Object.keys(pre.urls), ["original", "medium", "thumbnail"]);
    const put = (url, body = "jpeg") =>
      fetch(url, { method: "PUT", headers: { "Content-Type": "image/jpeg" }, body }).then((r) => r.status);

    assert.equal(
      await put(pre.urls.original.replace(/signature=(.)/, (_, c) => `signature=${c === "0" ? "1" : "0"}`)),
      403,
    );
    const early = await call("/api/admin/estudio/selecoes/301/confirm-s3", {
      method: "POST",
      token,
      body: { s3Keys: pre.s3Keys, filename: "a.jpg", metadata: { width: 1, height: 1 }, client_upload_id: "u-1" },
    });
    assert.equal(early.status, 400);

    fakes.addRule({ service: "storage", method: "PUT", status: 403, times: 1 });
    assert.equal(await put(pre.urls.original), 403);
    for (const url of Object.values(pre.urls)) assert.equal(await put(url), 200);
    const done = await call("/api/admin/estudio/selecoes/301/confirm-s3", {
      method: "POST",
      token,
      body: { s3Keys: pre.s3Keys, filename: "a.jpg", metadata: { width: 4, height: 3 }, client_upload_id: "u-1" },
    });
    assert.equal(done.status, 200);
    const again = await call("/api/admin/estudio/selecoes/301/confirm-s3", {
      method: "POST",
      token,
      body: { s3Keys: pre.s3Keys, filename: "a.jpg", metadata: { width: 4, height: 3 }, client_upload_id: "u-1" },
    });
    assert.deepEqual(again.body, done.body);
    assert.equal((await call("/api/admin/estudio/selecoes/301", { token })).body.fotos.length, 3);
    const stored = await fetch(`${fakes.urls().storage}/objects/${pre.s3Keys.original}`);
    assert.equal(await stored.text(), "jpeg");
  });

  it("takes a gallery upload once per idempotency key", async () => {
    const { access_token: token } = await signIn();
    const form = () => {
      const f = new FormData();
      f.append("original_sem_processamento", "1");
      f.append("photos", new Blob([Buffer.from("img")], { type: "image/jpeg" }), "FORMATURA_01.jpg");
      return f;
    };
    const send = () =>
      fetch(`${api(2)}/api/galleries/201/photos`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "X-Idempotency-Key": "k-1" },
        body: form(),
      }).then((r) => r.json());
    const first = await send();
    const second = await send();
    assert.equal(first.photos.length, 1);
    assert.deepEqual(first.photos[0].original_processamento, { copia_crua: true, redimensionado: false });
    assert.equal(second.photos[0].id, first.photos[0].id);
    assert.equal(fakes.state.galerias.find((g) => g.id === 201).qtd_fotos, 13);
  });

  it("keeps galleries: paged list, get, create, update, delete, plans and extras of a class", async () => {
    const { access_token: token } = await signIn();
    for (let n = 0; n < 3; n++) fakes.state.galerias.push(sampleGallery({ id: 900 + n, nome: `Extra ${n}` }));
    const page = async (p, limit) =>
      (await call(`/api/galerias-admin/galerias?page=${p}&limit=${limit}`, { token })).body.galerias.map((g) => g.id);
    assert.deepEqual([await page(1, 3), await page(3, 3), await page(4, 3)], [[201, 202, 203], [901, 902], []]);
    const first = (await call("/api/galerias-admin/galerias/201", { token })).body.galeria;
    assert.match(first.foto_capa_url, /^http:\/\/127\.0\.0\.1:\d+\/objects\/galerias\/201\//);
    assert.equal(first.qtd_fotos, 12);

    const body = {
      nome: "  Nova turma  ",
      descricao: null,
      tipo: "party",
      categoria: "video",
      codigo_turma_id: 102,
      is_publica: false,
      reconhecimento_facial_ativo: true,
      restricao_plano_ativa: true,
      planos: [3],
      restricao_extra_ativa: false,
      extras: [],
    };
    const created = await call("/api/galerias-admin/galerias", { method: "POST", token, body });
    assert.equal(created.status, 201);
    const g = created.body.galeria;
    assert.deepEqual(
      [g.nome, g.turma_nome, g.categoria, g.qtd_fotos, g.planos],
      ["Nova turma", "Direito PUC-Rio 2024", "video", 0, [3]],
    );
    const updated = await call(`/api/galerias-admin/galerias/${g.id}`, {
      method: "PUT",
      token,
      body: { ...body, categoria: undefined, nome: "Outra", codigo_turma_id: 101 },
    });
    assert.deepEqual([updated.body.galeria.nome, updated.body.galeria.turma_nome], ["Outra", "Medicina UFMG 2024"]);

    const bad = [
      ["POST", "/api/galerias-admin/galerias", { ...body, nome: "  " }, 400],
      ["POST", "/api/galerias-admin/galerias", { ...body, codigo_turma_id: 999 }, 400],
      ["PUT", `/api/galerias-admin/galerias/${g.id}`, { categoria: "fotos" }, 400],
      ["PUT", "/api/galerias-admin/galerias/4242", body, 404],
      ["GET", "/api/galerias-admin/planos-disponiveis?codigo_turma_id=999", undefined, 404],
    ];
    for (const [method, path, b, status] of bad) {
      const r = await call(path, { method, token, body: b });
      assert.equal(r.status, status, `${method} ${path}`);
      assert.equal(typeof r.body.message, "string");
    }
    assert.deepEqual(
      (await call("/api/galerias-admin/planos-disponiveis?codigo_turma_id=101", { token })).body.planos.map(
        (p) => p.nome,
      ),
      ["Plano Ouro", "Plano Prata"],
    );
    assert.deepEqual(
      (await call("/api/galerias-admin/extras-disponiveis?codigo_turma_id=102", { token })).body.extras,
      [{ id: 22, nome: "Vídeo da festa" }],
    );
    assert.deepEqual(
      (await call("/api/membership/turmas?page=2&limit=2", { token })).body.data.map((t) => t.id),
      [103],
    );

    assert.equal((await call(`/api/galerias-admin/galerias/${g.id}`, { method: "DELETE", token })).status, 200);
    assert.equal((await call(`/api/galerias-admin/galerias/${g.id}`, { token })).status, 404);
  });

  it("keeps orders: filters, photos, and only the moves of an order's life", async () => {
    const { access_token: token } = await signIn();
    const list = (q) =>
      call(`/api/galerias-admin/selecao-pedidos?${q}`, { token }).then((r) => r.body.pedidos.map((o) => o.id));
    assert.deepEqual(await list("limit=200"), [805, 804, 803, 802, 801]);
    assert.deepEqual(await list("limit=2&page=2"), [803, 802]);
    assert.deepEqual(await list("limit=200&status=pendente"), [801]);
    assert.deepEqual(await list("limit=200&search=a17"), [801]);
    const one = (await call("/api/galerias-admin/selecao-pedidos/801", { token })).body;
    assert.equal(one.pedido.numero_pedido, "A17");
    assert.equal(one.pedido.fotos, undefined);
    assert.deepEqual(
      one.fotos.map((f) => f.is_extra),
      [0, 0, 1],
    );
    const put = (id, status) =>
      call(`/api/galerias-admin/selecao-pedidos/${id}/status`, { method: "PUT", token, body: { status } });
    assert.equal((await put(801, "confirmado")).status, 200);
    const wrong = await put(801, "entregue");
    assert.equal(wrong.status, 409);
    assert.match(wrong.body.message, /confirmado.*entregue/);
    assert.equal((await put(801, "perdido")).status, 400);
    assert.equal((await put(4242, "confirmado")).status, 404);
  });

  it("keeps the agenda: a day without the cancelled unless asked, counts, status, summaries, team", async () => {
    const { access_token: token } = await signIn();
    const today = fakes.state.agendamentos.find((a) => a.id === 601).data_agendamento;
    const day = (q) =>
      call(`/api/admin/estudio/agendamentos?data_inicio=${today}&data_fim=${today}${q}`, { token }).then((r) =>
        r.body.map((a) => a.id),
      );
    assert.deepEqual(await day(""), [601, 602, 603, 605, 606, 607]);
    assert.deepEqual(await day("&status=Cancelado"), [604]);
    assert.deepEqual(await day("&fotografo_id=32"), [603]);
    const counts = (await call("/api/admin/estudio/agendamentos/contagem-periodos", { token })).body;
    assert.deepEqual(Object.keys(counts), ["hoje", "amanha", "semana", "mes", "todos"]);
    assert.deepEqual([counts.hoje, counts.amanha, counts.todos], [6, 1, 9]);
    const put = (id, status) =>
      call(`/api/admin/estudio/agendamentos/${id}/status`, { method: "PUT", token, body: { status } });
    assert.equal((await put(601, "Confirmado")).status, 200);
    assert.equal(fakes.state.agendamentos.find((a) => a.id === 601).status, "Confirmado");
    assert.deepEqual([(await put(601, "Talvez")).status, (await put(4242, "Confirmado")).status], [400, 404]);
    const resumo = (await call("/api/admin/estudio/formandos/502/resumo", { token })).body;
    assert.deepEqual(
      [resumo.success, resumo.formando.nome_completo, resumo.parcelas.atrasadas],
      [true, "João Pedro Martins", 2],
    );
    assert.equal((await call("/api/admin/estudio/formandos/9/resumo", { token })).status, 404);
    const team = (await call("/api/admin/estudio/fotografos?ativo=1", { token })).body;
    assert.deepEqual(
      team.map((f) => f.ativo),
      [1, true, 0],
    );
    assert.ok(Array.isArray((await call("/api/admin/estudio/vendedores?ativo=1", { token })).body));
  });

  it("keeps selections: a filtered bare list and one selection per appointment", async () => {
    const { access_token: token } = await signIn();
    // the production board's own seeded selections stay out of these lists
    const boardSeeds = new Set([351, 352, 353, 354]);
    const list = (q) =>
      call(`/api/admin/estudio/selecoes${q}`, { token }).then((r) =>
        r.body.map((x) => x.id).filter((id) => !boardSeeds.has(id)),
      );
    assert.deepEqual(await list(""), [301, 302, 303]);
    assert.deepEqual(await list("?em_producao=0&sem_entrega=1"), [301]);
    assert.deepEqual(await list("?status=Concluida&em_producao=1"), [302]);
    const create = (body) => call("/api/admin/estudio/selecoes", { method: "POST", token, body });
    const made = await create({
      agendamento_id: 603,
      fotografo_id: 32,
      vendedor_id: null,
      status: "Aguardando",
      data_limite: null,
      observacoes: null,
      qtd_fotos_inclusas: 0,
    });
    assert.equal(made.status, 201);
    assert.equal(fakes.state.agendamentos.find((a) => a.id === 603).selecao_id, made.body.id);
    assert.ok((await list("?em_producao=0&sem_entrega=1")).includes(made.body.id));
    const again = await create({ agendamento_id: 603 });
    assert.equal(again.status, 409);
    assert.equal(again.body.message, "Este agendamento já possui uma seleção.");
    assert.deepEqual(
      [
        (await create({})).status,
        (await create({ agendamento_id: 4242 })).status,
        (await create({ agendamento_id: 601, fotografo_id: "x" })).status,
      ],
      [400, 404, 400],
    );
  });

  it("expires every session on request", async () => {
    const { access_token: token } = await signIn();
    assert.equal((await call("/api/galerias-admin/galerias", { token })).status, 200);
    const r = await fetch(`${fakes.urls().control}/__control/sessions/expire`, { method: "POST" });
    assert.equal(r.status, 200);
    assert.equal((await call("/api/galerias-admin/galerias", { token })).status, 401);
  });

  it("switches a base down and up, and applies failure rules by tier and count", async () => {
    await fakes.setApiBase(1, "refuse");
    await assert.rejects(fetch(`${api(1)}/api/health`), (e) => e.cause?.code === "ECONNREFUSED");
    assert.equal((await call("/api/health", { tier: 2 })).status, 200);
    await fakes.setApiBase(1, "reset");
    await assert.rejects(fetch(`${api(1)}/api/health`));
    await fakes.setApiBase(1, false);
    assert.equal((await call("/api/health")).status, 200);

    fakes.addRule({ service: "api", tier: 2, path: "/api/health", status: 502, times: 2 });
    fakes.addRule({ service: "api", path: "/api/membership/auth/me", status: 401 });
    assert.deepEqual(
      [
        (await call("/api/health", { tier: 2 })).status,
        (await call("/api/health", { tier: 2 })).status,
        (await call("/api/health", { tier: 2 })).status,
      ],
      [502, 502, 200],
    );
    assert.equal((await call("/api/health", { tier: 1 })).status, 200);
    const { access_token: token } = await signIn();
    assert.equal((await call("/api/membership/auth/me", { token })).status, 401);

    fakes.clearRules();
    fakes.addRule({ service: "api", tier: 1, delayMs: 300, times: 1 });
    const t0 = Date.now();
    assert.equal((await call("/api/health")).status, 200);
    assert.ok(Date.now() - t0 >= 290);
    assert.deepEqual(
      fakes.requests({ service: "api", path: "/api/health" }).map((r) => r.tier),
      [2, 1, 2, 2, 2, 1, 1],
    );
  });

  it("answers CORS preflights so the page may call it from its own origin", async () => {
    const res = await fetch(`${api(4)}/api/membership/auth/me`, {
      method: "OPTIONS",
      headers: {
        Origin: "app://localhost",
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "authorization,x-tenant-id",
      },
    });
    assert.equal(res.status, 204);
    assert.match(res.headers.get("access-control-allow-headers"), /Authorization/);
    assert.equal(res.headers.get("access-control-allow-origin"), "*");
  });
});

describe("fakes process", () => {
  it("prints its ports as one JSON line and stops on SIGTERM", async () => {
    const child = spawn(process.execPath, [join(ROOT, "e2e/fakes/server.mjs"), "--random"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    child.stdout.setEncoding("utf8");
    while (!out.includes("\n")) {
      const [chunk] = await once(child.stdout, "data");
      out += chunk;
    }
    const ready = JSON.parse(out.trim());
    assert.equal(ready.ready, true);
    assert.equal(ready.api.length, 4);
    const health = await fetch(`http://127.0.0.1:${ready.api[3]}/api/health`).then((r) => r.json());
    assert.deepEqual(health, { status: "ok", tier: 4 });
    const feed = await fetch(`http://127.0.0.1:${ready.cdn}/uploader-updates/latest.json`).then((r) => r.json());
    assert.equal(feed.version, appVersion());
    child.kill("SIGTERM");
    const [code] = await once(child, "exit");
    assert.equal(code, 0);
  });
});

describe("the page reaches the fakes at its built-in addresses", () => {
  let session;
  before(async () => {
    session = await startSession();
  });
  after(() => session?.close());

  it("signs in across origins and sees a dead base as a network failure", async () => {
    const page = await session.newPage();
    await page.getByTestId("app-root").waitFor();
    const [tier1, tier3] = [DEFAULT_PORTS.api[0], DEFAULT_PORTS.api[2]];
    const result = await page.evaluate(
      async ([tier1, tier3]) => {
        const login = await fetch(`http://127.0.0.1:${tier1}/api/membership/auth/login`, {
          method: "POST",
          headers: { "Content-Type": "application/json", Accept: "application/json" },
          body: JSON.stringify({ username: "mariana", password: "senha123" }),
        }).then((r) => r.json());
        const me = await fetch(`http://127.0.0.1:${tier3}/api/membership/auth/me`, {
          headers: { Authorization: `Bearer ${login.data.access_token}`, "X-Tenant-Id": String(login.data.tenant.id) },
        }).then((r) => r.json());
        return me.data.user.name;
      },
      [tier1, tier3],
    );
    assert.equal(result, "Mariana Costa");

    await session.fakes.setApiBase(1, "refuse");
    const failure = await page.evaluate(
      (tier1) =>
        fetch(`http://127.0.0.1:${tier1}/api/health`).then(
          (r) => `status ${r.status}`,
          (e) => e.name,
        ),
      tier1,
    );
    assert.equal(failure, "TypeError");
    await session.fakes.setApiBase(1, false);
    await page.close();
  });
});
