// Upload routes of the fakes: the gallery photo POST (multipart), the pre-signed protocol of
// selections and deliveries (pre-sign, confirm) and the object storage PUT. Bodies stream to a
// temporary folder while their size and SHA-256 are taken, so 1 GiB files never sit in memory.
// Idempotency follows the backend: a repeat of a gallery POST with the same X-Idempotency-Key, or
// of a confirmation with the same client_upload_id, creates nothing new and gets the first answer,
// also while the first is still being handled.
//
// Control routes (on the control port):
//   GET  /__control/uploads            per key: {requests, photos: [{id, name, size, sha256}]},
//                                       the storage PUTs: [{key, size, sha256, contentType}], the
//                                       confirmation bodies: [{kind, id, body}] and the timeline of
//                                       the gallery POSTs and PUTs: [{route, start, end, size}] (ms)
//   POST /__control/uploads/answer      {"mode": "hold"|"drop"|"normal", "times": n} what happens to
//                                       the answer of the next gallery POSTs once the photo exists:
//                                       held back until released, or the connection dropped
//   POST /__control/uploads/release     sends the answers held back
import { createHash, randomUUID } from "node:crypto";
import { createReadStream, createWriteStream, mkdtempSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** Files up to this size are also kept in memory, so GET /objects answers them at once. */
const IN_MEMORY_BYTES = 32 * 1024 * 1024;
/** Largest body taken: 1 GiB of file plus room for the envelope. */
export const MAX_UPLOAD_BODY = 1024 * 1024 * 1024 + 16 * 1024 * 1024;

class BodyTooLarge extends Error {}

/** A sink that writes a stream to a file and hashes it. */
function fileSink(folder) {
  const path = join(folder, randomUUID());
  const out = createWriteStream(path);
  const hash = createHash("sha256");
  let size = 0;
  let failed = null;
  out.on("error", (e) => (failed = e));
  return {
    async write(chunk) {
      if (failed) throw failed;
      size += chunk.length;
      hash.update(chunk);
      if (!out.write(chunk)) await new Promise((r) => out.once("drain", r));
    },
    async end() {
      await new Promise((resolve, reject) => out.end((e) => (e ? reject(e) : resolve())));
      if (failed) throw failed;
      return { path, size, sha256: hash.digest("hex") };
    },
  };
}

/** Streams a request body through `onChunk`, refusing more than `limit` bytes. */
async function drain(req, limit, onChunk) {
  let total = 0;
  for await (const chunk of req) {
    total += chunk.length;
    if (total > limit) throw new BodyTooLarge();
    await onChunk(chunk);
  }
  return total;
}

/**
 * multipart/form-data read as it arrives: text fields in memory, files through `fileSink`.
 * Answers [{name, filename, contentType, value | file: {path, size, sha256}}].
 */
async function parseMultipartStream(req, contentType, folder, limit) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? "");
  if (!m) return [];
  const delimiter = Buffer.from(`\r\n--${m[1] ?? m[2]}`);
  const parts = [];
  let buf = Buffer.from("\r\n"); // the first boundary has no line break before it
  let state = "seek";
  /** @type {any} */
  let part = null;
  let finished = false;

  const endPart = async () => {
    if (part.sink) part.file = await part.sink.end();
    else part.value = Buffer.concat(part.chunks).toString("utf8");
    delete part.sink;
    delete part.chunks;
    parts.push(part);
    part = null;
  };
  const take = async (data) => {
    if (data.length === 0) return;
    if (part.sink) await part.sink.write(data);
    else part.chunks.push(data);
  };

  const step = async () => {
    for (;;) {
      if (finished) return;
      if (state === "seek") {
        const at = buf.indexOf(delimiter);
        if (at < 0 || buf.length < at + delimiter.length + 2) return;
        const after = buf.subarray(at + delimiter.length, at + delimiter.length + 2).toString("latin1");
        buf = buf.subarray(at + delimiter.length + 2);
        if (after === "--") {
          finished = true;
          return;
        }
        state = "headers";
      } else if (state === "headers") {
        const end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        const head = buf.subarray(0, end).toString("utf8");
        buf = buf.subarray(end + 4);
        const disp = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? "";
        const filename = /\bfilename="([^"]*)"/i.exec(disp)?.[1];
        part = {
          name: /\bname="([^"]*)"/i.exec(disp)?.[1] ?? "",
          filename,
          contentType: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1],
          chunks: [],
          sink: filename !== undefined ? fileSink(folder) : null,
        };
        state = "body";
      } else {
        const at = buf.indexOf(delimiter);
        if (at >= 0) {
          await take(buf.subarray(0, at));
          buf = buf.subarray(at);
          await endPart();
          state = "seek";
        } else {
          const keep = delimiter.length - 1;
          if (buf.length > keep) {
            await take(buf.subarray(0, buf.length - keep));
            buf = buf.subarray(buf.length - keep);
          }
          return;
        }
      }
    }
  };

  await drain(req, limit, async (chunk) => {
    buf = buf.length ? Buffer.concat([buf, chunk]) : chunk;
    await step();
  });
  if (part?.sink) await part.sink.end().catch(() => {});
  return parts;
}

/** The upload routes of the backend (their bodies are read here, as streams). */
export const UPLOAD_CLAIMS = /** @type {const} */ ([
  "uploadGalleryPhotos",
  "selectionPresignedUrls",
  "deliveryPresignedUrls",
  "confirmSelectionUpload",
  "confirmDeliveryUpload",
]);

/** @param {{ log?: (line: string) => void }} [options] */
export function createUploads({ log = () => {} } = {}) {
  let folder = mkdtempSync(join(tmpdir(), "kestro-fake-uploads-"));
  let keys = new Map(); // idempotency key -> {requests, photos, answer?, pending?}
  let puts = [];
  let confirms = []; // bodies of the confirmations, as sent
  let answerMode = { mode: "normal", times: 0 };
  let held = [];
  let timeline = []; // {route: "gallery"|"put", start, end, size}: when each body came in and was answered

  const keyInfo = (key) => {
    let k = keys.get(key);
    if (!k) keys.set(key, (k = { requests: 0, photos: [] }));
    return k;
  };

  /** An object entry for the storage map: in memory when small, on disk otherwise. */
  async function objectOf(file, contentType) {
    const entry = {
      contentType: contentType || "application/octet-stream",
      size: file.size,
      sha256: file.sha256,
      file: file.path,
    };
    entry.data = file.size <= IN_MEMORY_BYTES ? await readFile(file.path) : Buffer.alloc(0);
    return entry;
  }

  /** What happens to the next gallery answer once its photo exists. */
  async function deliver(req, res, ctx, answer) {
    const mode = answerMode.times > 0 ? answerMode.mode : "normal";
    if (mode !== "normal") answerMode.times -= 1;
    if (mode === "drop") {
      req.socket.destroy();
      return;
    }
    if (mode === "hold") await new Promise((release) => held.push(release));
    ctx.json(res, 200, answer);
  }

  async function galleryPost(req, res, ctx, galleryId) {
    const start = performance.now();
    let photoBytes = 0;
    res.once(
      "finish",
      () => photoBytes > 0 && timeline.push({ route: "gallery", start, end: performance.now(), size: photoBytes }),
    );
    const user = ctx.authUser(req);
    if (!user) return ctx.fail(res, 401, "Sessão expirada. Entre novamente.", "UNAUTHORIZED");
    const g = ctx.state.galerias.find((x) => x.id === galleryId);
    if (!g) return ctx.fail(res, 404, "Galeria não encontrada.");
    const key = req.headers["x-idempotency-key"];
    const info = key ? keyInfo(`gallery:${galleryId}:${key}`) : null;
    if (info) {
      info.requests += 1;
      if (info.answer || info.pending) {
        req.resume();
        const answer = info.answer ?? (await info.pending);
        return answer ? deliver(req, res, ctx, answer) : ctx.fail(res, 500, "Erro interno do servidor.");
      }
    }
    /** @type {(answer: unknown) => void} */
    let settle = () => {};
    if (info) info.pending = new Promise((r) => (settle = r));
    try {
      const parts = await parseMultipartStream(req, req.headers["content-type"], folder, MAX_UPLOAD_BODY);
      const unprocessed = parts.some((p) => p.name === "original_sem_processamento" && p.value === "1");
      const files = parts.filter((p) => p.name === "photos" && p.file);
      if (files.length === 0) {
        settle(null);
        if (info) delete info.pending;
        return ctx.fail(res, 400, "Nenhuma foto enviada.");
      }
      const created = [];
      for (const f of files) {
        const pid = ctx.nextId();
        const objKey = `galerias/${galleryId}/${pid}-${f.filename}`;
        ctx.objects.set(objKey, await objectOf(f.file, f.contentType));
        const photo = {
          id: pid,
          galeria_id: galleryId,
          nome_original: f.filename,
          nome_arquivo: `${pid}-${f.filename}`,
          url_original: `/objects/${objKey}`,
          url_medium: `/objects/${objKey}`,
          url_thumbnail: `/objects/${objKey}`,
          tamanho: f.file.size,
          storage_provider: "s3",
          face_count: 0,
          created_at: new Date().toISOString(),
        };
        ctx.state.photos.push(photo);
        g.qtd_fotos = (g.qtd_fotos ?? 0) + 1;
        g.foto_capa_url ??= photo.url_thumbnail;
        info?.photos.push({ id: pid, name: f.filename, size: f.file.size, sha256: f.file.sha256 });
        created.push({
          ...ctx.photoOut(photo),
          original_processamento: { copia_crua: unprocessed, redimensionado: !unprocessed },
        });
      }
      const answer = { photos: created };
      photoBytes = files.reduce((n, f) => n + f.file.size, 0);
      if (info) {
        info.answer = answer;
        delete info.pending;
      }
      settle(answer);
      return deliver(req, res, ctx, answer);
    } catch (err) {
      settle(null);
      if (info) delete info.pending;
      if (err instanceof BodyTooLarge) return ctx.fail(res, 413, "Arquivo grande demais.");
      throw err;
    }
  }

  async function presign(req, res, ctx, kind, id) {
    if (!ctx.authUser(req)) return ctx.fail(res, 401, "Sessão expirada. Entre novamente.", "UNAUTHORIZED");
    const b = await ctx.readJson(req);
    if (b === undefined) return ctx.fail(res, 400, "JSON inválido.");
    const list = kind === "selecoes" ? ctx.state.selecoes : ctx.state.entregas;
    if (!list.some((x) => x.id === id))
      return ctx.fail(res, 404, kind === "selecoes" ? "Seleção não encontrada." : "Entrega não encontrada.");
    if (!b.filename) return ctx.fail(res, 400, "Nome do arquivo obrigatório.");
    if (b.client_upload_id) keyInfo(`${kind}:${id}:${b.client_upload_id}`).requests += 1;
    const stem = `${kind}/${id}/${b.client_upload_id ?? randomUUID()}`;
    const variants = kind === "selecoes" ? ["original", "medium", "thumbnail"] : ["original", "thumbnail"];
    const s3Keys = Object.fromEntries(variants.map((v) => [v, `${stem}/${v}-${b.filename}`]));
    const urlsOut = Object.fromEntries(variants.map((v) => [v, ctx.presignedPut(s3Keys[v])]));
    return ctx.json(res, 200, { urls: urlsOut, s3Keys });
  }

  async function confirm(req, res, ctx, kind, id) {
    if (!ctx.authUser(req)) return ctx.fail(res, 401, "Sessão expirada. Entre novamente.", "UNAUTHORIZED");
    const b = await ctx.readJson(req);
    if (b === undefined) return ctx.fail(res, 400, "JSON inválido.");
    const target = (kind === "selecoes" ? ctx.state.selecoes : ctx.state.entregas).find((x) => x.id === id);
    if (!target) return ctx.fail(res, 404, kind === "selecoes" ? "Seleção não encontrada." : "Entrega não encontrada.");
    const info = b.client_upload_id ? keyInfo(`${kind}:${target.id}:${b.client_upload_id}`) : null;
    if (info) info.requests += 1;
    confirms.push({ kind, id, body: b });
    if (info?.answer) return ctx.json(res, 200, info.answer);
    const s3Keys = b.s3Keys ?? {};
    const missing = Object.values(s3Keys).filter((k) => !ctx.objects.has(k));
    if (!s3Keys.original || missing.length) return ctx.fail(res, 400, "Arquivo não encontrado no armazenamento.");
    const original = ctx.objects.get(s3Keys.original);
    const foto = {
      id: ctx.nextId(),
      nome: b.filename,
      nome_arquivo: b.filename,
      url_original: `/objects/${s3Keys.original}`,
      url_thumbnail: s3Keys.thumbnail ? `/objects/${s3Keys.thumbnail}` : "",
      ...(b.metadata ? { largura: b.metadata.width, altura: b.metadata.height } : {}),
      ...(b.selecao_foto_id ? { selecao_foto_id: b.selecao_foto_id } : {}),
    };
    target.fotos.push(foto);
    target.total_fotos = target.fotos.length;
    info?.photos.push({
      id: foto.id,
      name: b.filename,
      size: original.size ?? original.data.length,
      sha256: original.sha256,
    });
    const answer = { ok: true, foto };
    if (info) info.answer = answer;
    return ctx.json(res, 200, answer);
  }

  async function storagePut(req, res, ctx, key, url) {
    const expires = Number(url.searchParams.get("expires"));
    const signature = url.searchParams.get("signature") ?? "";
    if (!expires || expires < Date.now() / 1000 || signature !== ctx.sign(key, expires)) {
      await drain(req, Infinity, async () => {}).catch(() => {});
      return ctx.send(
        res,
        403,
        "<Error><Code>AccessDenied</Code><Message>Request has expired or signature does not match</Message></Error>",
        {
          "Content-Type": "application/xml",
        },
      );
    }
    const start = performance.now();
    const sink = fileSink(folder);
    try {
      await drain(req, MAX_UPLOAD_BODY, (c) => sink.write(c));
    } catch (err) {
      await sink.end().catch(() => {});
      if (err instanceof BodyTooLarge)
        return ctx.send(res, 413, "<Error><Code>EntityTooLarge</Code></Error>", { "Content-Type": "application/xml" });
      throw err;
    }
    const file = await sink.end();
    const contentType = req.headers["content-type"] ?? "application/octet-stream";
    ctx.objects.set(key, await objectOf(file, contentType));
    puts.push({ key, size: file.size, sha256: file.sha256, contentType });
    res.once("finish", () => timeline.push({ route: "put", start, end: performance.now(), size: file.size }));
    return ctx.send(res, 200, "", { ETag: `"${file.sha256.slice(0, 32)}"` });
  }

  async function objectGet(req, res, ctx, key) {
    const stored = ctx.objects.get(key);
    if (!stored?.file || stored.size <= IN_MEMORY_BYTES) return false;
    const size = (await stat(stored.file).catch(() => null))?.size;
    if (size === undefined)
      return (ctx.send(res, 404, "<Error><Code>NoSuchKey</Code></Error>", { "Content-Type": "application/xml" }), true);
    res.writeHead(200, {
      "Content-Type": stored.contentType,
      "Content-Length": size,
      "Access-Control-Allow-Origin": "*",
    });
    if (req.method === "HEAD") res.end();
    else createReadStream(stored.file).pipe(res);
    return true;
  }

  return {
    folder: () => folder,
    /** Upload routes of the backend; true when the request was one of them. */
    async api(req, res, url, ctx) {
      const path = url.pathname;
      let m;
      if (req.method !== "POST") return false;
      if ((m = /^\/api\/galleries\/(\d+)\/photos$/.exec(path)))
        return (await galleryPost(req, res, ctx, Number(m[1])), true);
      if ((m = /^\/api\/admin\/estudio\/(selecoes|entregas)\/(\d+)\/presigned-urls$/.exec(path)))
        return (await presign(req, res, ctx, m[1], Number(m[2])), true);
      if ((m = /^\/api\/admin\/estudio\/(selecoes|entregas)\/(\d+)\/confirm-s3$/.exec(path)))
        return (await confirm(req, res, ctx, m[1], Number(m[2])), true);
      return false;
    },
    /** Object storage: the pre-signed PUT and the GET of large stored objects. */
    async storage(req, res, url, ctx) {
      let m;
      if (req.method === "PUT" && (m = /^\/upload\/(.+)$/.exec(url.pathname))) {
        const key = m[1].split("/").map(decodeURIComponent).join("/");
        return (await storagePut(req, res, ctx, key, url), true);
      }
      if ((req.method === "GET" || req.method === "HEAD") && (m = /^\/objects\/(.+)$/.exec(url.pathname))) {
        return objectGet(req, res, ctx, decodeURIComponent(m[1]));
      }
      return false;
    },
    /** Control routes; true when handled. */
    control(req, res, url, body, ctx) {
      const p = url.pathname;
      if (req.method === "GET" && p === "/__control/uploads") {
        const out = {};
        for (const [k, v] of keys) out[k] = { requests: v.requests, photos: v.photos };
        ctx.json(res, 200, { keys: out, puts, confirms, timeline });
        return true;
      }
      if (req.method === "POST" && p === "/__control/uploads/answer") {
        const mode = body.mode ?? "normal";
        if (!["hold", "drop", "normal"].includes(mode))
          return (ctx.fail(res, 400, "mode must be hold, drop or normal"), true);
        answerMode = { mode, times: mode === "normal" ? 0 : Number(body.times ?? 1) };
        ctx.json(res, 200, { ok: true });
        return true;
      }
      if (req.method === "POST" && p === "/__control/uploads/release") {
        const waiting = held;
        held = [];
        for (const release of waiting) release();
        ctx.json(res, 200, { released: waiting.length });
        return true;
      }
      return false;
    },
    reset() {
      for (const release of held) release();
      held = [];
      keys = new Map();
      puts = [];
      confirms = [];
      timeline = [];
      answerMode = { mode: "normal", times: 0 };
      rmSync(folder, { recursive: true, force: true });
      folder = mkdtempSync(join(tmpdir(), "kestro-fake-uploads-"));
    },
    close() {
      for (const release of held) release();
      held = [];
      rmSync(folder, { recursive: true, force: true });
      log("[fakes] upload folder removed");
    },
  };
}
