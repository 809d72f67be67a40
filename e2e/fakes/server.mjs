#!/usr/bin/env node
// Loopback stand-ins for every outside service of Kestro Uploader, in one process (Node
// built-ins only):
//   api        the backend on four ports, one per API base address (tier 1..4), sharing one state;
//              each base can be switched down (connection refused, reset or hanging)
//   storage    object storage: pre-signed PUT uploads and GET of stored or sample objects
//   streaming  the video product's streaming service and the video catalog (lumivardatv.mjs)
//   storage-tls  object storage over HTTPS with a test CA made at start (tls.mjs): pre-signed
//              package PUTs, and the content host's files for native clients
//   speedtest  "/__up" and "/__down"
//   cdn        the content host: update feed "uploader-updates/latest.json" and any file put there
//   site       the public studio site: avatars and public delivery pages
//   control    switches for tests: failure rules, bases up/down, QR sign-in answers, request log
//
// Run: node e2e/fakes/server.mjs [--random] [--host=127.0.0.1] [--api-ports=a,b,c,d]
//      [--storage-port=N] [--streaming-port=N] [--speedtest-port=N] [--cdn-port=N] [--site-port=N]
//      [--control-port=N]   (or KESTRO_FAKES_HOST, KESTRO_FAKES_API_PORTS, KESTRO_FAKES_<NAME>_PORT)
//      [--ca-dir=DIR]       (or KESTRO_FAKES_CA_DIR: keep the test CA there across runs)
// When ready it prints one JSON line with the ports. Port 0 picks a free port.
import { createHmac, randomBytes, randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { pathToFileURL } from "node:url";
import { samplePng } from "./images.mjs";
import { CATALOG_CLAIMS, createLtvFakes } from "./lumivardatv.mjs";
import { lookupRoute, routeTable } from "./routes.mjs";
import { publicUser, seedState } from "./seed.mjs";
import * as session from "./session.mjs";
import * as agenda from "./studio/agenda.mjs";
import * as classes from "./studio/classes.mjs";
import * as convites from "./studio/convites.mjs";
import * as conviteLote from "./studio/conviteLote.mjs";
import * as facial from "./studio/facial.mjs";
import * as galleryPhotos from "./studio/galleryPhotos.mjs";
import * as galleries from "./studio/galleries.mjs";
import * as kanban from "./studio/kanban.mjs";
import * as orders from "./studio/orders.mjs";
import * as presetsModule from "./studio/presets.mjs";
import * as selectionDetail from "./studio/selection-detail.mjs";
import * as selections from "./studio/selections.mjs";
import * as esteira from "./studio/esteira.mjs";
import * as entregas from "./studio/entregas.mjs";
import { FAKES_PORTS } from "./ports.mjs";
import { appVersion } from "../shared/version.mjs";
import { makeTestCa } from "./tls.mjs";
import { OBJECT_STORE_TLS_HOST, objectStoreTlsOptions } from "./objectstore-tls.mjs";
import { createUploads, UPLOAD_CLAIMS } from "./uploads.mjs";

// the fixed ports, from their one table (config/ports.json)
export const DEFAULT_PORTS = FAKES_PORTS;

const SIGNED_URL_TTL_S = 900;
const MAX_DOWN_BYTES = 256 * 1024 * 1024;

// ---- small HTTP helpers ------------------------------------------------------------------------

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept, X-Tenant-Id, X-Idempotency-Key",
  "Access-Control-Expose-Headers": "Content-Length, ETag",
  "Access-Control-Max-Age": "600",
};

function send(res, status, body, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  let data = body;
  const h = { ...CORS, ...headers };
  if (body === undefined || body === null) {
    data = "";
  } else if (!Buffer.isBuffer(body) && typeof body !== "string") {
    data = JSON.stringify(body);
    h["Content-Type"] ??= "application/json; charset=utf-8";
  }
  // a matched rule may have asked for the answer without its length or trickled out
  const shape = res.kestroShape;
  if (!shape?.noLength) h["Content-Length"] = Buffer.byteLength(data);
  res.writeHead(status, h);
  if (!shape?.trickle) return res.end(data);
  const buf = Buffer.isBuffer(data) ? data : Buffer.from(data);
  const chunk = Math.max(1, shape.trickle.bytes ?? 1024);
  const every = Math.max(0, shape.trickle.everyMs ?? 50);
  let at = 0;
  const step = () => {
    if (res.destroyed) return;
    if (at >= buf.length) return res.end();
    res.write(buf.subarray(at, at + chunk));
    at += chunk;
    setTimeout(step, every);
  };
  step();
}

const json = (res, status, body) => send(res, status, body);
const fail = (res, status, message, code) => json(res, status, code ? { message, code } : { message });

function readBody(req, limit = 512 * 1024 * 1024) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    req.on("data", (c) => {
      size += c.length;
      if (size > limit) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      parts.push(c);
    });
    req.on("end", () => resolve(Buffer.concat(parts)));
    req.on("error", reject);
  });
}

function parseJson(buf) {
  if (!buf.length) return {};
  try {
    return JSON.parse(buf.toString("utf8"));
  } catch {
    return undefined;
  }
}

/** The parts of a multipart/form-data body: [{name, filename, contentType, data}]. */
export function parseMultipart(buf, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? "");
  if (!m) return [];
  const boundary = Buffer.from(`--${m[1] ?? m[2]}`);
  const parts = [];
  let pos = buf.indexOf(boundary);
  while (pos !== -1) {
    const start = pos + boundary.length;
    if (buf.slice(start, start + 2).toString() === "--") break;
    const headEnd = buf.indexOf("\r\n\r\n", start);
    if (headEnd === -1) break;
    const next = buf.indexOf(boundary, headEnd);
    if (next === -1) break;
    const head = buf.slice(start + 2, headEnd).toString("utf8");
    const data = buf.slice(headEnd + 4, next - 2);
    const disp = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? "";
    parts.push({
      name: /\bname="([^"]*)"/i.exec(disp)?.[1] ?? "",
      filename: /\bfilename="([^"]*)"/i.exec(disp)?.[1],
      contentType: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1],
      data,
    });
    pos = next;
  }
  return parts;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * The fake modules as the route table takes them, from {name: {claims, handle}}; the upload module
 * reads its bodies itself.
 * @param {Record<string, { claims: readonly import("./routes.mjs").RouteKey[], handle: Function }>} byName
 * @returns {Array<import("./routes.mjs").FakeModule & { raw?: boolean }>}
 */
function fakeModules(byName) {
  return Object.entries(byName).map(([name, m]) => ({
    name,
    routes: m.claims,
    raw: name === "uploads",
    handle: /** @type {any} */ (m.handle),
  }));
}

// ---- the fakes ---------------------------------------------------------------------------------

export async function startFakes(options = {}) {
  const host = options.host ?? "127.0.0.1";
  const want = {
    ...DEFAULT_PORTS,
    ...(options.random
      ? {
          control: 0,
          api: [0, 0, 0, 0],
          storage: 0,
          streaming: 0,
          speedtest: 0,
          cdn: 0,
          site: 0,
          storageTls: 0,
          objectStoreTls: 0,
        }
      : {}),
    ...(options.ports ?? {}),
  };
  const log = options.log ?? (() => {});
  const secret = randomBytes(32);

  let state = seedState();
  const presets = presetsModule.createPresetsFake(state.tenant.id);
  let rules = [];
  let nextRuleId = 1;
  let requests = [];
  const tokens = new Map(); // access token -> user id
  const tempTokens = new Map(); // 2FA temp token -> user id
  const loginCodes = new Map(); // email -> code
  const qrSessions = new Map(); // code -> {status, expiresAt, userId}
  const objects = new Map(); // storage key -> {data, contentType}
  const cdnFiles = new Map(); // path -> {data, contentType}
  const diagnosticReports = [];
  // upload-rate limit of the speed-test host, shared by all its connections (0: none)
  const speedLimit = { bytesPerSec: 0, nextFree: 0 };
  let latestQr = null;

  const FEED = "/uploader-updates/latest.json";
  const defaultFeed = () => ({
    contentType: "application/json",
    data: Buffer.from(
      JSON.stringify({ version: appVersion(), notes: "", pub_date: "2024-03-05T12:00:00Z", platforms: {} }),
    ),
  });
  function resetCdn() {
    cdnFiles.clear();
    cdnFiles.set(FEED, defaultFeed());
  }
  /** Files put "until" another one is fetched: once that one was sent whole, the feed is the default again (others go). */
  function afterCdnFetch(pathname) {
    for (const [p, f] of [...cdnFiles]) {
      if (f.untilFetched !== pathname) continue;
      if (p === FEED) cdnFiles.set(FEED, defaultFeed());
      else cdnFiles.delete(p);
    }
  }
  resetCdn();

  const ports = {
    control: 0,
    api: [0, 0, 0, 0],
    storage: 0,
    streaming: 0,
    speedtest: 0,
    cdn: 0,
    site: 0,
    storageTls: 0,
    objectStoreTls: 0,
  };
  const base = (port) => `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
  const urls = () => ({
    control: base(ports.control),
    api: ports.api.map(base),
    storage: base(ports.storage),
    streaming: base(ports.streaming),
    speedtest: base(ports.speedtest),
    cdn: base(ports.cdn),
    site: base(ports.site),
    storageTls: `https://127.0.0.1:${ports.storageTls}`,
    objectStoreTls: `https://${OBJECT_STORE_TLS_HOST}:${ports.objectStoreTls}`,
  });

  // -- failure rules ---------------------------------------------------------------------------

  function matchRule(service, tier, req, pathname) {
    for (const r of rules) {
      if (r.times !== undefined && r.times <= 0) continue;
      if (r.service && r.service !== service) continue;
      if (r.tier && r.tier !== tier) continue;
      if (r.method && r.method.toUpperCase() !== req.method) continue;
      if (r.path) {
        if (r.path.startsWith("re:")) {
          if (!new RegExp(r.path.slice(3)).test(pathname)) continue;
        } else if (!pathname.startsWith(r.path)) continue;
      }
      if (r.times !== undefined) r.times -= 1;
      r.hits = (r.hits ?? 0) + 1;
      return r;
    }
    return null;
  }

  // -- authentication --------------------------------------------------------------------------

  function sessionFor(user) {
    const access_token = `fake-${randomUUID()}`;
    tokens.set(access_token, user.id);
    return { access_token, user: publicUser(user), tenant: { ...state.tenant } };
  }

  function findUser(identifier) {
    const id = String(identifier ?? "")
      .trim()
      .toLowerCase();
    return state.users.find((u) => u.email === id || u.username === id);
  }

  let endNextSession = false; // the next authenticated call ends its token and answers 401
  function authUser(req) {
    const m = /^Bearer\s+(.+)$/i.exec(req.headers.authorization ?? "");
    const userId = m ? tokens.get(m[1]) : undefined;
    if (userId === undefined) return null;
    if (endNextSession) {
      endNextSession = false;
      tokens.delete(m[1]);
      return null;
    }
    const tenantHeader = req.headers["x-tenant-id"];
    if (tenantHeader !== undefined && String(tenantHeader) !== String(state.tenant.id)) return null;
    return state.users.find((u) => u.id === userId) ?? null;
  }

  // -- signed storage addresses ----------------------------------------------------------------

  function sign(key, expires) {
    return createHmac("sha256", secret).update(`PUT\n${key}\n${expires}`).digest("hex");
  }
  function presignedPut(key) {
    const expires = Math.floor(Date.now() / 1000) + SIGNED_URL_TTL_S;
    const path = key.split("/").map(encodeURIComponent).join("/");
    return `${base(ports.storage)}/upload/${path}?expires=${expires}&signature=${sign(key, expires)}`;
  }
  const nextId = () => ++state.nextId;

  // -- the backend -----------------------------------------------------------------------------

  const uploads = createUploads({ log });
  const uploadCtx = {
    get state() {
      return state;
    },
    objects,
    nextId,
    photoOut: (p) => photoOut(p),
    authUser,
    presignedPut,
    sign,
    json,
    fail,
    send,
    readJson: async (req) => parseJson(await readBody(req, 16 * 1024 * 1024)),
  };

  function absolute(url) {
    return url && url.startsWith("/objects/") ? `${base(ports.storage)}${url}` : url;
  }
  const photoOut = (p) => ({
    ...p,
    url_original: absolute(p.url_original),
    url_medium: absolute(p.url_medium),
    url_thumbnail: absolute(p.url_thumbnail),
  });

  // the studio areas, one module each, behind the sign-in check
  const studioCtx = {
    get state() {
      return state;
    },
    json,
    fail,
    absolute,
    nextId,
    photoOut,
    putObject: (key, data, contentType) => objects.set(key, { data, contentType }),
    objectUrl: (key) => `${base(ports.storage)}/objects/${key.split("/").map(encodeURIComponent).join("/")}`,
  };
  // every route of the contract has one module that answers it (routes.mjs)
  const studio = (mod, make) => ({ claims: mod.CLAIMS, handle: make(studioCtx) });
  const modules = fakeModules({
    session: {
      claims: session.CLAIMS,
      handle: session.sessionRoutes({
        get state() {
          return state;
        },
        json,
        fail,
        findUser,
        sessionFor,
        tempTokens,
        loginCodes,
        qrSessions,
        diagnosticReports,
        setLatestQr: (code) => (latestQr = code),
      }),
    },
    uploads: { claims: UPLOAD_CLAIMS, handle: ({ req, res, url }) => uploads.api(req, res, url, uploadCtx) },
    catalog: { claims: CATALOG_CLAIMS, handle: ({ req, res, url, b }) => ltv.api(req, res, url, b) },
    presets: {
      claims: presetsModule.CLAIMS,
      handle: ({ method, path, b, user, res }) =>
        presets.handle({ method, path, body: b, user, json: (status, answer) => json(res, status, answer) }),
    },
    kanban: studio(kanban, kanban.kanbanRoutes),
    selectionDetail: studio(selectionDetail, selectionDetail.selectionDetailRoutes),
    entregas: studio(entregas, entregas.entregaRoutes),
    galleries: studio(galleries, galleries.galleryRoutes),
    classes: studio(classes, classes.classRoutes),
    orders: studio(orders, orders.orderRoutes),
    agenda: studio(agenda, agenda.agendaRoutes),
    selections: studio(selections, selections.selectionRoutes),
    esteira: studio(esteira, esteira.esteiraRoutes),
    convites: studio(convites, convites.conviteTemplateRoutes),
    conviteLote: studio(conviteLote, conviteLote.conviteLoteRoutes),
    galleryPhotos: studio(galleryPhotos, galleryPhotos.galleryPhotoRoutes),
    facial: studio(facial, facial.facialRoutes),
  });
  const routes = routeTable(modules);

  async function api(req, res, url, tier) {
    const path = url.pathname;
    const method = req.method;
    const found = lookupRoute(routes, method, path);
    const call = { req, method, path, url, res, tier, route: found?.key, params: found?.params ?? {} };
    // uploads read their own bodies, as streams, and check the session themselves
    if (found?.module?.raw) return dispatch(found.module, { ...call, b: {}, user: null });
    const body = method === "GET" || method === "HEAD" ? Buffer.alloc(0) : await readBody(req);
    const parsed = (req.headers["content-type"] ?? "").includes("application/json") ? parseJson(body) : undefined;
    if (parsed === undefined && (req.headers["content-type"] ?? "").includes("application/json")) {
      return fail(res, 400, "JSON inválido.");
    }
    const b = parsed ?? {};
    const user = found?.route.auth === false ? null : authUser(req);
    if (found?.route.auth !== false && !user)
      return fail(res, 401, "Sessão expirada. Entre novamente.", "UNAUTHORIZED");
    if (found?.module) return dispatch(found.module, { ...call, b, user });
    return fail(res, 404, "Rota não encontrada.", "NOT_FOUND");
  }

  /** A module that claims a route and then leaves it unanswered answers 404 like an unknown route. */
  async function dispatch(module, call) {
    if ((await module.handle(call)) === false && !call.res.headersSent)
      fail(call.res, 404, "Rota não encontrada.", "NOT_FOUND");
  }

  // -- object storage --------------------------------------------------------------------------

  async function storage(req, res, url) {
    if (await uploads.storage(req, res, url, uploadCtx)) return;
    let m;
    if ((req.method === "GET" || req.method === "HEAD") && (m = /^\/objects\/(.+)$/.exec(url.pathname))) {
      const key = decodeURIComponent(m[1]);
      const stored = objects.get(key);
      if (stored)
        return send(res, 200, req.method === "HEAD" ? "" : stored.data, { "Content-Type": stored.contentType });
      if (/\.png$/i.test(key)) {
        const png = /-thumb\.png$/i.test(key)
          ? samplePng(key, 240, 160)
          : samplePng(key.replace(/-original/, ""), 640, 427);
        return send(res, 200, req.method === "HEAD" ? "" : png, {
          "Content-Type": "image/png",
          "Cache-Control": "max-age=3600",
        });
      }
      return send(res, 404, "<Error><Code>NoSuchKey</Code></Error>", { "Content-Type": "application/xml" });
    }
    return send(res, 404, "");
  }

  // -- the other services ----------------------------------------------------------------------

  // a CA folder of the caller's keeps the CA across runs (scripts/run: the build for the fakes trusts it)
  const tls = makeTestCa({ dir: options.caDir });
  const ltv = createLtvFakes({
    send,
    readBody,
    parseJson,
    authUser,
    state: () => state,
    putObject: (key, data, contentType) => objects.set(key, { data, contentType }),
    deleteObjects: (prefix) => {
      for (const key of [...objects.keys()]) if (key.startsWith(prefix)) objects.delete(key);
    },
    storageBase: () => base(ports.storage),
    tlsBase: () => urls().storageTls,
  });
  const streaming = (req, res, url) => ltv.streaming(req, res, url);
  async function storageTls(req, res, url) {
    if (await ltv.storagePut(req, res, url)) return;
    return cdn(req, res, url);
  }

  async function speedtest(req, res, url) {
    if (url.pathname === "/__up" && req.method === "POST") {
      let bytes = 0;
      req.on("data", (c) => {
        bytes += c.length;
        if (!speedLimit.bytesPerSec) return;
        // one shared budget: each chunk books its time after the ones before it, on any connection
        const now = Date.now();
        speedLimit.nextFree = Math.max(now, speedLimit.nextFree) + (c.length * 1000) / speedLimit.bytesPerSec;
        const wait = speedLimit.nextFree - now;
        if (wait > 2) {
          req.pause();
          setTimeout(() => req.resume(), wait);
        }
      });
      req.on("end", () => json(res, 200, { bytes }));
      return;
    }
    if (url.pathname === "/__down" && (req.method === "GET" || req.method === "HEAD")) {
      const bytes = Math.max(0, Math.min(MAX_DOWN_BYTES, Number(url.searchParams.get("bytes") ?? 0) || 0));
      res.writeHead(200, {
        ...CORS,
        "Content-Type": "application/octet-stream",
        "Content-Length": bytes,
        "Cache-Control": "no-store",
      });
      if (req.method === "HEAD") return res.end();
      const block = Buffer.alloc(64 * 1024);
      let left = bytes;
      const pump = () => {
        while (left > 0) {
          const n = Math.min(left, block.length);
          left -= n;
          if (!res.write(n === block.length ? block : block.subarray(0, n))) return res.once("drain", pump);
        }
        res.end();
      };
      return pump();
    }
    return send(res, 404, "");
  }

  async function cdn(req, res, url) {
    const f = cdnFiles.get(url.pathname);
    if (!f || (req.method !== "GET" && req.method !== "HEAD")) return send(res, 404, "");
    if (req.method === "GET") res.on("finish", () => afterCdnFetch(url.pathname));
    return send(res, 200, req.method === "HEAD" ? "" : f.data, { "Content-Type": f.contentType });
  }

  async function site(req, res, url) {
    let m;
    if ((m = /^\/avatars\/([\w-]+)\.png$/.exec(url.pathname))) {
      return send(res, 200, samplePng(`avatar-${m[1]}`, 96, 96), { "Content-Type": "image/png" });
    }
    if ((m = /^\/entrega\/([^/]+)$/.exec(url.pathname))) {
      const e = state.entregas.find((x) => x.token_publico === decodeURIComponent(m[1]));
      if (!e) return send(res, 404, "Entrega não encontrada.", { "Content-Type": "text/plain; charset=utf-8" });
      return send(
        res,
        200,
        `<!doctype html><meta charset="utf-8"><title>Entrega</title><h1>Entrega de ${e.formando_nome}</h1>`,
        {
          "Content-Type": "text/html; charset=utf-8",
        },
      );
    }
    return send(res, 404, "");
  }

  // -- control ---------------------------------------------------------------------------------

  const servers = new Map(); // name -> {server, port, sockets, mode, handler}
  const control = {
    urls,
    ports,
    get state() {
      return state;
    },
    addRule(rule) {
      const r = { ...rule, id: nextRuleId++ };
      rules.push(r);
      return r.id;
    },
    clearRules() {
      rules = [];
    },
    rules: () => rules.map((r) => ({ ...r })),
    requests: (filter = {}) => requests.filter((r) => Object.entries(filter).every(([k, v]) => r[k] === v)),
    clearRequests() {
      requests = [];
    },
    /** mode: "refuse" (listener closed), "reset" (connections dropped), "hang" (no answer), false (up). */
    async setApiBase(tier, mode) {
      const entry = servers.get(`api${tier}`);
      if (!entry) throw new Error(`no API tier ${tier}`);
      await setMode(entry, mode);
    },
    setQrStatus(code, status, userId) {
      const c = code === "latest" ? latestQr : code;
      const s = c ? qrSessions.get(c) : undefined;
      if (!s) return false;
      s.status = status;
      if (userId !== undefined) s.userId = userId;
      return true;
    },
    /** untilFetched: the path whose first whole fetch withdraws this file (the feed returns to its default). */
    putCdnFile(path, data, contentType = "application/octet-stream", untilFetched) {
      cdnFiles.set(path.startsWith("/") ? path : `/${path}`, {
        data: Buffer.from(data),
        contentType,
        untilFetched: untilFetched || undefined,
      });
    },
    /** Every session token stops being valid: the next authenticated call answers 401. */
    expireSessions() {
      tokens.clear();
    },
    objects: () =>
      [...objects.entries()].map(([key, o]) => ({ key, size: o.size ?? o.data.length, contentType: o.contentType })),
    /** Forgets the stored objects whose key starts with prefix (long runs of large uploads). */
    forgetObjects(prefix) {
      for (const key of [...objects.keys()]) if (key.startsWith(prefix)) objects.delete(key);
    },
    /** Stores a file in the object store (read back at GET /objects/<key>). */
    putObject(key, data, contentType = "application/octet-stream") {
      objects.set(key, { data: Buffer.from(data), contentType });
    },
    diagnosticReports: () => diagnosticReports.slice(),
    /** The module that answers each route of the contract: {route: module name}. */
    routeOwners: () => Object.fromEntries([...routes].map(([key, m]) => [key, m.name])),
    /** The video product's fakes: switches (set), videos(), catalog(), createdBodies(). */
    ltv,
    /** The test CA of the HTTPS listener (PEM file). */
    caFile: tls.caFile,
    async reset() {
      state = seedState();
      presets.reset();
      rules = [];
      requests = [];
      tokens.clear();
      tempTokens.clear();
      loginCodes.clear();
      qrSessions.clear();
      uploads.reset();
      objects.clear();
      diagnosticReports.length = 0;
      speedLimit.bytesPerSec = 0;
      speedLimit.nextFree = 0;
      latestQr = null;
      resetCdn();
      ltv.reset();
      for (let t = 1; t <= 4; t++) await setMode(servers.get(`api${t}`), false);
    },
    async close() {
      tls.remove();
      uploads.close();
      await Promise.all(
        [...servers.values()].map(
          (e) =>
            new Promise((resolve) => {
              e.mode = false;
              for (const s of e.sockets) s.destroy();
              if (e.server.listening) e.server.close(() => resolve());
              else resolve();
            }),
        ),
      );
    },
  };

  async function controlHandler(req, res, url) {
    const raw = await readBody(req);
    const body = parseJson(raw) ?? {};
    const p = url.pathname;
    let m;
    if (uploads.control(req, res, url, body, uploadCtx)) return;
    if (req.method === "GET" && p === "/__control/ports") return json(res, 200, { ports, urls: urls() });
    if (req.method === "POST" && p === "/__control/sessions/end-next")
      return ((endNextSession = true), json(res, 200, { ok: true }));
    if (req.method === "GET" && p === "/__control/state") return json(res, 200, state);
    if (req.method === "POST" && p === "/__control/reset")
      return control.reset().then(() => json(res, 200, { ok: true }));
    if (p === "/__control/rules") {
      if (req.method === "GET") return json(res, 200, control.rules());
      if (req.method === "DELETE") return (control.clearRules(), json(res, 200, { ok: true }));
      if (req.method === "POST") {
        const list = Array.isArray(body) ? body : [body];
        return json(res, 200, { ids: list.map((r) => control.addRule(r)) });
      }
    }
    if (p === "/__control/requests") {
      if (req.method === "DELETE") return (control.clearRequests(), json(res, 200, { ok: true }));
      const filter = Object.fromEntries(url.searchParams.entries());
      if (filter.tier) filter.tier = Number(filter.tier);
      return json(res, 200, control.requests(filter));
    }
    if (req.method === "POST" && (m = /^\/__control\/api\/([1-4])\/(down|up)$/.exec(p))) {
      const mode = m[2] === "up" ? false : (body.mode ?? "refuse");
      if (mode && !["refuse", "reset", "hang"].includes(mode))
        return fail(res, 400, "mode must be refuse, reset or hang");
      await control.setApiBase(Number(m[1]), mode);
      return json(res, 200, { ok: true });
    }
    if (req.method === "POST" && (m = /^\/__control\/qr\/([^/]+)$/.exec(p))) {
      const ok = control.setQrStatus(decodeURIComponent(m[1]), body.status, body.userId);
      return ok ? json(res, 200, { ok: true }) : fail(res, 404, "no such QR session");
    }
    if (req.method === "PUT" && (m = /^\/__control\/cdn(\/.+)$/.exec(p))) {
      // a JSON body becomes a JSON file; anything else (a package, a signature) is kept as sent
      const type = req.headers["content-type"] ?? "";
      const until = url.searchParams.get("untilFetched");
      if (type.includes("json") || (!type && parseJson(raw) !== undefined))
        control.putCdnFile(m[1], JSON.stringify(body), "application/json", until);
      else control.putCdnFile(m[1], raw, type || "application/octet-stream", until);
      return json(res, 200, { ok: true });
    }
    if (req.method === "POST" && p === "/__control/sessions/expire")
      return (control.expireSessions(), json(res, 200, { ok: true }));
    if (req.method === "GET" && p === "/__control/objects") return json(res, 200, control.objects());
    if (p === "/__control/ltv") {
      if (req.method === "POST") return json(res, 200, ltv.set(body));
      return json(res, 200, { switches: ltv.switches, videos: ltv.videos(), caFile: tls.caFile });
    }
    if (req.method === "GET" && p === "/__control/diagnosticos") return json(res, 200, control.diagnosticReports());
    if (req.method === "POST" && p === "/__control/speedtest") {
      // {limitMbps: N} limits the upload rate of all speed-test connections together; null or 0 lifts it
      const mbps = Number(body.limitMbps) || 0;
      speedLimit.bytesPerSec = mbps > 0 ? (mbps * 1_000_000) / 8 : 0;
      speedLimit.nextFree = 0;
      return json(res, 200, { ok: true, limitMbps: mbps || null });
    }
    return fail(res, 404, "unknown control route");
  }

  // -- listeners -------------------------------------------------------------------------------

  function makeHandler(service, tier, handler) {
    return async (req, res) => {
      const entry = servers.get(tier ? `api${tier}` : service);
      if (entry?.mode === "reset") return req.socket.destroy();
      if (entry?.mode === "hang") return;
      let url;
      try {
        url = new URL(req.url, "http://fake.invalid");
      } catch {
        return send(res, 400, "");
      }
      if (service !== "control") {
        requests.push({
          service,
          tier,
          method: req.method,
          path: url.pathname,
          query: url.search,
          origin: req.headers.origin ?? null,
          at: Date.now(),
        });
        if (requests.length > 5000) requests.splice(0, requests.length - 5000);
      }
      if (req.method === "OPTIONS") return send(res, 204, "");
      try {
        if (service !== "control") {
          const rule = matchRule(service, tier, req, url.pathname);
          if (rule) {
            if (rule.delayMs) await sleep(rule.delayMs);
            if (rule.reset) return req.socket.destroy();
            if (rule.readThenReset) {
              // the whole request arrives, then the connection is cut without an answer
              await readBody(req).catch(() => {});
              return req.socket.destroy();
            }
            if (rule.hang) return;
            if (rule.trickle || rule.noLength) res.kestroShape = { trickle: rule.trickle, noLength: rule.noLength };
            if (rule.status) {
              await readBody(req).catch(() => {});
              const body = rule.body ?? { message: `Erro simulado ${rule.status}.` };
              return send(res, rule.status, body, rule.headers ?? {});
            }
          }
        }
        await handler(req, res, url, tier);
      } catch (err) {
        log(`[fakes] ${service}: ${err?.stack ?? err}`);
        if (!res.headersSent) fail(res, 500, "Erro interno do servidor.");
      }
    };
  }

  function listen(entry, port) {
    return new Promise((resolve, reject) => {
      entry.server.once("error", reject);
      entry.server.listen(port, host, () => {
        entry.server.off("error", reject);
        entry.port = entry.server.address().port;
        resolve(entry.port);
      });
    });
  }

  async function setMode(entry, mode) {
    const was = entry.mode;
    entry.mode = mode;
    if (mode === "refuse" && entry.server.listening) {
      for (const s of entry.sockets) s.destroy();
      await new Promise((r) => entry.server.close(() => r()));
    } else if (mode !== "refuse" && !entry.server.listening) {
      await listen(entry, entry.port);
    }
    if (was === "hang" && mode !== "hang") for (const s of entry.sockets) s.destroy();
  }

  async function open(name, service, tier, handler, port, tlsOptions) {
    const entry = { server: null, port, sockets: new Set(), mode: false };
    entry.server = tlsOptions
      ? createHttpsServer(tlsOptions, makeHandler(service, tier, handler))
      : createServer(makeHandler(service, tier, handler));
    entry.server.keepAliveTimeout = 2000;
    entry.server.on("connection", (s) => {
      entry.sockets.add(s);
      s.on("close", () => entry.sockets.delete(s));
    });
    servers.set(name, entry);
    return listen(entry, port);
  }

  try {
    ports.control = await open("control", "control", 0, controlHandler, want.control);
    for (let t = 1; t <= 4; t++) ports.api[t - 1] = await open(`api${t}`, "api", t, api, want.api[t - 1]);
    ports.storage = await open("storage", "storage", 0, storage, want.storage);
    ports.streaming = await open("streaming", "streaming", 0, streaming, want.streaming);
    ports.speedtest = await open("speedtest", "speedtest", 0, speedtest, want.speedtest);
    ports.cdn = await open("cdn", "cdn", 0, cdn, want.cdn);
    ports.site = await open("site", "site", 0, site, want.site);
    ports.storageTls = await open("storageTls", "storage", 0, storageTls, want.storageTls, {
      key: tls.key,
      cert: tls.cert,
    });
    ports.objectStoreTls = await open(
      "objectStoreTls",
      "storage",
      0,
      storage,
      want.objectStoreTls,
      objectStoreTlsOptions(tls),
    );
  } catch (err) {
    await control.close();
    throw err;
  }
  return control;
}

// ---- command line ------------------------------------------------------------------------------

function portsFromArgs(argv, env) {
  const flags = Object.fromEntries(
    argv
      .filter((a) => a.startsWith("--"))
      .map((a) => {
        const [k, ...v] = a.slice(2).split("=");
        return [k, v.length ? v.join("=") : "true"];
      }),
  );
  const num = (v) => {
    if (v === undefined || v === "") return undefined;
    const n = Number(v);
    if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error(`porta inválida: ${v}`);
    return n;
  };
  const ports = {};
  const apiList = flags["api-ports"] ?? env.KESTRO_FAKES_API_PORTS;
  if (apiList) {
    const list = apiList.split(",").map(num);
    if (list.length !== 4) throw new Error("--api-ports precisa de quatro portas");
    ports.api = list;
  }
  for (const name of ["control", "storage", "streaming", "speedtest", "cdn", "site"]) {
    const v = num(flags[`${name}-port`] ?? env[`KESTRO_FAKES_${name.toUpperCase()}_PORT`]);
    if (v !== undefined) ports[name] = v;
  }
  return {
    caDir: flags["ca-dir"] ?? env.KESTRO_FAKES_CA_DIR ?? undefined,
    host: flags.host ?? env.KESTRO_FAKES_HOST ?? "127.0.0.1",
    random: flags.random === "true" || env.KESTRO_FAKES_RANDOM === "1",
    ports,
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const opts = portsFromArgs(process.argv.slice(2), process.env);
  const fakes = await startFakes({ ...opts, log: (line) => process.stderr.write(`${line}\n`) });
  process.stdout.write(`${JSON.stringify({ ready: true, host: opts.host, ...fakes.ports, caFile: fakes.caFile })}\n`);
  const stop = async () => {
    await fakes.close();
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
