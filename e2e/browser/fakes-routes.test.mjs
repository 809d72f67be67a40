// The fake backend answers the API contract: each route by one module, whatever their order.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { ambiguousRoutes, pathOf, ROUTES, STREAMING_ROUTES } from "../../ui/src/platform/api/contract.mjs";
import { routeTable, unclaimedRoutes } from "../fakes/routes.mjs";
import { startFakes } from "../fakes/server.mjs";

// routes the page calls that no fake answers yet
const NOT_FAKED = ["deleteSelectionPhoto"];

describe("the API contract", () => {
  it("no request can take two routes of the same weight", () => {
    assert.deepEqual(ambiguousRoutes(ROUTES), []);
    assert.deepEqual(ambiguousRoutes(STREAMING_ROUTES), []);
    const planted = { a: ROUTES.gallery, b: { method: "GET", path: "/api/galerias-admin/:x/7", auth: true } };
    assert.deepEqual(ambiguousRoutes(planted), [["a", "b"]]);
  });

  it("a route claimed by two modules, or missing from the contract, stops the table", () => {
    const handle = () => {};
    assert.throws(
      () =>
        routeTable([
          { name: "galleries", routes: ["gallery"], handle },
          { name: "copy", routes: ["gallery"], handle },
        ]),
      /route gallery is claimed by galleries and copy/,
    );
    assert.throws(() => routeTable([{ name: "x", routes: ["nope"], handle }]), /x: route nope is not in the contract/);
  });
});

describe("the fake backend's route table", () => {
  let fakes;
  let token;
  const api = () => fakes.urls().api[0];
  before(async () => {
    fakes = await startFakes({ random: true });
  });
  after(() => fakes.close());
  beforeEach(async () => {
    await fakes.reset();
    const res = await fetch(`${api()}/api/membership/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: "mariana@aurora.test", password: "senha123" }),
    });
    token = (await res.json()).data.access_token;
  });
  const call = async (method, path, body) => {
    const res = await fetch(api() + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, body: await res.json().catch(() => null) };
  };

  it("claims every route of the contract but the known few, each by one module", () => {
    const owners = fakes.routeOwners();
    assert.deepEqual(unclaimedRoutes(new Map(Object.entries(owners))), NOT_FAKED);
    assert.equal(owners.createDelivery, "entregas");
    assert.equal(owners.deliveries, "entregas");
  });

  it("every claimed route is answered by its module, not refused as unknown", async () => {
    const unanswered = [];
    for (const [key, route] of Object.entries(ROUTES)) {
      if (NOT_FAKED.includes(key) || key.startsWith("upload") || /PresignedUrls|Upload$/.test(key)) continue;
      const values = Object.fromEntries([...route.path.matchAll(/:(\w+)/g)].map(([, name]) => [name, "1"]));
      const r = await call(route.method, pathOf(route, values), route.method === "GET" ? undefined : {});
      if (r.status === 404 && r.body?.code === "NOT_FOUND") unanswered.push(key);
    }
    assert.deepEqual(unanswered, []);
  });

  it("deliveries are created by one module in each of their three ways and listed by one serialiser", async () => {
    const cases = [
      ["from an appointment", { agendamento_id: 601 }, "Entrega criada."],
      ["for a selection of the studio's list", { selecao_id: 301 }, "Entrega criada."],
      ["for a selection of the invitation batch", { selecao_id: 9001 }, "Entrega pronta."],
    ];
    for (const [name, body, message] of cases) {
      const r = await call("POST", pathOf(ROUTES.createDelivery), body);
      assert.equal(r.status, 201, name);
      assert.equal(r.body.message, message, name);
      assert.ok(Number.isInteger(r.body.Id), name);
    }
    const again = await call("POST", pathOf(ROUTES.createDelivery), { selecao_id: 9001 });
    assert.equal((await call("GET", pathOf(ROUTES.deliveries))).body.total, 6, "the batch's delivery is made once");
    assert.equal(fakes.state.conviteEntregaPedidos.length, 3);

    const all = (await call("GET", `${pathOf(ROUTES.deliveries)}?pageSize=100`)).body.items;
    const one = (await call("GET", `${pathOf(ROUTES.deliveries)}?selecao_id=9001`)).body.items;
    assert.deepEqual(one, [all.find((e) => e.Id === again.body.Id)]);
    const shown = ["Pendente", "Disponível", "Entregue", "Expirada", "Cancelada"];
    assert.deepEqual(
      all.filter((e) => !shown.includes(e.Status)),
      [],
      "every delivery's status in its display form",
    );
  });
});
