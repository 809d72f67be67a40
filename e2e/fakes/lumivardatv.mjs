// Fakes of the video product for e2e/fakes/server.mjs:
//   catalog    the backend's video catalog under /api/lumivarda-tv/admin (videos, categories)
//   streaming  the streaming service: package init, presign, complete, status, video, delete and
//              storage usage, taking the backend's tokens and x-tenant-id
//   storage    pre-signed PUTs of package files on the HTTPS listener (its key and certificate
//              from a test CA made at start, see tls.mjs); stored files land in the shared object
//              store, readable over the plain storage listener with CORS
// Switches (control.ltv.set or POST /__control/ltv): maxFilesPerPresign (number), init400,
// noPlaybackUrl, status ("READY", "FAILED", "READY_NO_URL"), processingPolls (status answers
// PROCESSING before the final state; default 1).
import { createHmac, randomBytes } from "node:crypto";

const CATALOG = "/api/lumivarda-tv/admin";
const PRESIGN_TTL_S = 900;

/** The recipe the fake service hands out: two small renditions in 2 s segments. */
export const FAKE_RECIPE = Object.freeze({
  codec: "h264",
  segmentSeconds: 2,
  renditions: [
    {
      label: "360p",
      width: 640,
      height: 360,
      videoBitrateKbps: 800,
      maxrateKbps: 856,
      bufsizeKbps: 1200,
      audioBitrateKbps: 96,
    },
    {
      label: "240p",
      width: 426,
      height: 240,
      videoBitrateKbps: 400,
      maxrateKbps: 428,
      bufsizeKbps: 600,
      audioBitrateKbps: 64,
    },
  ],
});

const CONTENT_TYPES = {
  m3u8: "application/vnd.apple.mpegurl",
  ts: "video/mp2t",
  m4s: "video/iso.segment",
  mp4: "video/mp4",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  vtt: "text/vtt",
};
export const contentTypeOf = (path) =>
  CONTENT_TYPES[path.slice(path.lastIndexOf(".") + 1).toLowerCase()] ?? "application/octet-stream";

function seedCatalog() {
  const now = "2026-01-05T12:00:00Z";
  return {
    nextVideoId: 3,
    nextCategoriaId: 4,
    categorias: [
      {
        id: 1,
        nome: "Bailes",
        slug: "bailes",
        descricao: null,
        icon_name: "star",
        layout: "landscape",
        ativo: true,
        gradient: ["#ea580c", "#f97316"],
        codigo_turma_id: null,
        turma_nome: null,
        ordem: 0,
      },
      {
        id: 2,
        nome: "Colações",
        slug: "colacoes",
        descricao: "Cerimônias",
        icon_name: "school",
        layout: "landscape",
        ativo: 1,
        gradient: ["#2563eb", "#38bdf8"],
        codigo_turma_id: null,
        turma_nome: null,
        ordem: 1,
      },
      {
        id: 3,
        nome: "Bastidores",
        slug: "bastidores",
        descricao: null,
        icon_name: "movie",
        layout: "portrait",
        ativo: "0",
        gradient: ["#7c3aed"],
        codigo_turma_id: 101,
        turma_nome: "Medicina UFMG 2024",
        ordem: 2,
      },
    ],
    videos: [
      {
        id: 1,
        titulo: "Baile de gala Medicina",
        subtitulo: "Turma 2024",
        descricao: null,
        classificacao_etaria: null,
        data_evento: "2024-12-14",
        tags: ["baile"],
        categoria_ids: [1],
        codigo_turma_id: 101,
        turma_nome: "Medicina UFMG 2024",
        is_publica: 1,
        is_destaque: 0,
        provider: "lumivardatv",
        provider_video_id: "seed-baile",
        video_url: null,
        video_hls_url: null,
        thumbnail_landscape_url: null,
        duracao_segundos: 3725,
        duracao_formatada: "1:02:05",
        qualidade: "1080p",
        status: "ativo",
        total_visualizacoes: 31,
        publicado_em: now,
        created_at: now,
        is_live: 0,
      },
      {
        id: 2,
        titulo: "Colação Direito",
        subtitulo: null,
        descricao: null,
        classificacao_etaria: "12",
        data_evento: null,
        tags: [],
        categoria_ids: [2],
        codigo_turma_id: null,
        turma_nome: null,
        is_publica: "0",
        is_destaque: false,
        provider: "lumivardatv",
        provider_video_id: "seed-colacao",
        video_url: null,
        video_hls_url: null,
        thumbnail_landscape_url: null,
        duracao_segundos: 0,
        qualidade: "720p",
        status: "processando",
        total_visualizacoes: 0,
        publicado_em: null,
        created_at: now,
        is_live: 0,
      },
    ],
  };
}

const DEFAULT_SWITCHES = Object.freeze({
  maxFilesPerPresign: undefined,
  init400: false,
  noPlaybackUrl: false,
  status: /** @type {string} */ ("READY"),
  processingPolls: 1,
});

/** A package-relative path: "a/b.ts" style, nothing that climbs out or starts at a root. */
function safeRelative(p) {
  return (
    typeof p === "string" &&
    p !== "" &&
    !p.startsWith("/") &&
    !p.includes("\\") &&
    !p.split("/").some((s) => s === "" || s === "." || s === "..")
  );
}

/**
 * ctx: {send, readBody, parseJson, authUser, state, putObject, getObject, deleteObjects,
 *       storageBase() (plain listener), tlsBase() (HTTPS listener)}
 */
/** The catalog's routes, answered on every API base. */
export const CATALOG_CLAIMS = /** @type {const} */ ([
  "ltvVideos",
  "createLtvVideo",
  "ltvVideo",
  "updateLtvVideo",
  "deleteLtvVideo",
  "ltvCategorias",
  "createLtvCategoria",
  "updateLtvCategoria",
  "deleteLtvCategoria",
]);

export function createLtvFakes(ctx) {
  const { send, readBody, parseJson } = ctx;
  const json = (res, status, body) => send(res, status, body);
  const fail = (res, status, message, code) => json(res, status, code ? { message, code } : { message });
  const secret = randomBytes(32);

  let catalog = seedCatalog();
  let switches = { ...DEFAULT_SWITCHES };
  const videos = new Map(); // streaming video id -> {id, title, prefix, presigned: Map(path -> contentType), status, polls, ...}
  const createdBodies = [];
  const writes = []; // catalog writes: {method, path, body}

  // -- catalog -----------------------------------------------------------------------------------

  const categoriaOut = (c) => ({
    ...c,
    total_videos: catalog.videos.filter((v) => (v.categoria_ids ?? []).includes(c.id)).length,
  });

  /** Answers the catalog routes; false when the route is not one of them. */
  async function api(req, res, url, body) {
    const path = url.pathname;
    const method = req.method;
    let m;
    if (!path.startsWith(`${CATALOG}/`)) return false;
    const sub = path.slice(CATALOG.length);
    if (method !== "GET") writes.push({ method, path: sub, body: structuredClone(body ?? null) });
    if (sub === "/videos" && method === "GET") {
      const q = (url.searchParams.get("q") ?? "").toLowerCase();
      const status = url.searchParams.get("status");
      const cat = url.searchParams.get("categoria_id");
      const live = url.searchParams.get("is_live");
      const limit = Number(url.searchParams.get("limit") ?? 0) || Infinity;
      const list = catalog.videos
        .filter((v) => !q || v.titulo.toLowerCase().includes(q))
        .filter((v) => !status || v.status === status)
        .filter((v) => !cat || (v.categoria_ids ?? []).includes(Number(cat)))
        .filter((v) => live === null || String(v.is_live ?? 0) === live)
        .slice(0, limit);
      return (json(res, 200, { videos: list }), true);
    }
    if (sub === "/videos" && method === "POST") {
      if (!body || typeof body.titulo !== "string" || !body.titulo.trim())
        return (fail(res, 422, "Informe o título.", "VALIDATION"), true);
      createdBodies.push(structuredClone(body));
      const now = new Date().toISOString();
      const video = {
        ...body,
        id: catalog.nextVideoId++,
        total_visualizacoes: 0,
        created_at: now,
        publicado_em: body.status === "ativo" ? now : null,
        is_live: 0,
      };
      catalog.videos.unshift(video);
      return (json(res, 201, { video }), true);
    }
    if ((m = /^\/videos\/(\d+)$/.exec(sub))) {
      const i = catalog.videos.findIndex((v) => v.id === Number(m[1]));
      if (i < 0) return (fail(res, 404, "Vídeo não encontrado."), true);
      if (method === "GET") return (json(res, 200, { video: catalog.videos[i] }), true);
      if (method === "PUT")
        return (
          (catalog.videos[i] = { ...catalog.videos[i], ...body, id: catalog.videos[i].id }),
          json(res, 200, { video: catalog.videos[i] }),
          true
        );
      if (method === "DELETE") return (catalog.videos.splice(i, 1), json(res, 200, { ok: true }), true);
    }
    if (sub === "/categorias" && method === "GET") {
      return (
        json(res, 200, { categorias: [...catalog.categorias].sort((a, b) => a.ordem - b.ordem).map(categoriaOut) }),
        true
      );
    }
    if (sub === "/categorias" && method === "POST") {
      if (!body || typeof body.nome !== "string" || !body.nome.trim())
        return (fail(res, 422, "Informe o nome.", "VALIDATION"), true);
      const { icon, ...rest } = body;
      const c = {
        ordem: catalog.categorias.length,
        ...rest,
        icon_name: icon ?? body.icon_name ?? null,
        id: catalog.nextCategoriaId++,
      };
      catalog.categorias.push(c);
      return (json(res, 201, { categoria: categoriaOut(c) }), true);
    }
    if ((m = /^\/categorias\/(\d+)$/.exec(sub))) {
      const i = catalog.categorias.findIndex((c) => c.id === Number(m[1]));
      if (i < 0) return (fail(res, 404, "Categoria não encontrada."), true);
      if (method === "PUT") {
        const { icon, ...rest } = body ?? {};
        catalog.categorias[i] = {
          ...catalog.categorias[i],
          ...rest,
          ...(icon !== undefined ? { icon_name: icon } : {}),
          id: catalog.categorias[i].id,
        };
        return (json(res, 200, { categoria: categoriaOut(catalog.categorias[i]) }), true);
      }
      if (method === "DELETE") return (catalog.categorias.splice(i, 1), json(res, 200, { ok: true }), true);
    }
    return (fail(res, 404, "Rota não encontrada.", "NOT_FOUND"), true);
  }

  // -- streaming service -------------------------------------------------------------------------

  function signature(key, expires, contentType, headers) {
    const h = Object.entries(headers)
      .map(([k, v]) => `${k.toLowerCase()}:${v}`)
      .sort()
      .join("\n");
    return createHmac("sha256", secret).update(`PUT\n${key}\n${expires}\n${contentType}\n${h}`).digest("hex");
  }

  const presignHeaders = (video) => ({ "x-amz-meta-video-id": video.id, "x-amz-server-side-encryption": "AES256" });

  function urlsOf(video) {
    const base = `${ctx.storageBase()}/objects/${video.prefix}`;
    return { playbackUrl: `${base}/master.m3u8`, thumbnailUrl: `${base}/thumbs/poster.jpg` };
  }

  function masterPlaylist(video, renditions) {
    const lines = ["#EXTM3U", "#EXT-X-VERSION:3"];
    for (const r of video.recipe.renditions) {
      if (!renditions.some((x) => x.label === r.label)) continue;
      lines.push(
        `#EXT-X-STREAM-INF:BANDWIDTH=${(r.maxrateKbps + r.audioBitrateKbps) * 1000},RESOLUTION=${r.width}x${r.height}`,
      );
      lines.push(`${r.label}/playlist.m3u8`);
    }
    return `${lines.join("\n")}\n`;
  }

  async function streaming(req, res, url) {
    const path = url.pathname;
    const method = req.method;
    if (path === "/health" || path === "/api/health") return json(res, 200, { status: "ok" });
    const user = ctx.authUser(req);
    if (!user || req.headers["x-tenant-id"] === undefined) return fail(res, 401, "Não autorizado.", "UNAUTHORIZED");
    const tenant = String(req.headers["x-tenant-id"]);
    const body = method === "GET" || method === "DELETE" ? {} : parseJson(await readBody(req));
    if (body === undefined) return fail(res, 400, "JSON inválido.");
    let m;

    if (method === "GET" && path === "/api/admin/storage/usage") {
      const mine = [...videos.values()].filter((v) => v.tenant === tenant);
      // the packaged source is stored as "source.*" or "original.*"; everything else is a rendition
      let sourceBytes = 0;
      let renditionsBytes = 0;
      for (const v of mine) {
        for (const [rel, size] of v.stored) {
          if (/(^|\/)(source|original)\.[^/]+$/.test(rel)) sourceBytes += size;
          else renditionsBytes += size;
        }
      }
      return json(res, 200, {
        usage: { totalBytes: sourceBytes + renditionsBytes, items: mine.length, sourceBytes, renditionsBytes },
      });
    }
    if (method === "POST" && path === "/api/videos/package/init") {
      if (switches.init400)
        return json(res, 400, { error: "STORAGE_DRIVER=local não aceita pacotes", code: "LOCAL_STORAGE" });
      if (typeof body.title !== "string" || !body.title.trim() || !(Number(body.sourceHeight) > 0))
        return fail(res, 422, "title e sourceHeight são obrigatórios.");
      const id = `ltv-${randomBytes(6).toString("hex")}`;
      const video = {
        id,
        tenant,
        title: body.title,
        sourceHeight: Number(body.sourceHeight),
        prefix: `ltv/${tenant}/${id}`,
        recipe: structuredClone(FAKE_RECIPE),
        presigned: new Map(),
        stored: new Map(),
        status: "UPLOADING",
        polls: 0,
        complete: null,
      };
      videos.set(id, video);
      const answer = { videoId: id, storagePrefix: video.prefix, recipe: video.recipe };
      if (switches.maxFilesPerPresign !== undefined) answer.maxFilesPerPresign = switches.maxFilesPerPresign;
      return json(res, 200, answer);
    }
    const own = (id) => {
      const v = videos.get(decodeURIComponent(id));
      return v && v.tenant === tenant ? v : null;
    };
    if (method === "POST" && (m = /^\/api\/videos\/package\/([^/]+)\/presign$/.exec(path))) {
      const video = own(m[1]);
      if (!video) return fail(res, 404, "Vídeo não encontrado.");
      const files = body.files;
      if (!Array.isArray(files) || files.length === 0 || !files.every(safeRelative))
        return fail(res, 400, "Lista de arquivos inválida.");
      const limit = Number(switches.maxFilesPerPresign) > 0 ? Number(switches.maxFilesPerPresign) : Infinity;
      if (files.length > limit) return fail(res, 400, `No máximo ${limit} arquivos por pedido.`);
      const expires = Math.floor(Date.now() / 1000) + PRESIGN_TTL_S;
      const headers = presignHeaders(video);
      const uploads = files.map((f) => {
        const key = `${video.prefix}/${f}`;
        const ct = contentTypeOf(f);
        video.presigned.set(f, ct);
        const q = new URLSearchParams({
          "X-Amz-Expires": String(PRESIGN_TTL_S),
          "X-Amz-Date": String(expires),
          "X-Amz-Signature": signature(key, expires, ct, headers),
        });
        return { path: f, uploadUrl: `${ctx.tlsBase()}/${key.split("/").map(encodeURIComponent).join("/")}?${q}` };
      });
      return json(res, 200, { uploads, headers });
    }
    if (method === "POST" && (m = /^\/api\/videos\/package\/([^/]+)\/complete$/.exec(path))) {
      const video = own(m[1]);
      if (!video) return fail(res, 404, "Vídeo não encontrado.");
      const missing = [...video.presigned.keys()].filter((f) => !video.stored.has(f));
      if (video.presigned.size === 0 || missing.length)
        return fail(res, 409, `Arquivos do pacote ausentes: ${missing.slice(0, 5).join(", ") || "nenhum enviado"}`);
      if (!Array.isArray(body.renditions)) return fail(res, 400, "renditions é obrigatório.");
      ctx.putObject(
        `${video.prefix}/master.m3u8`,
        Buffer.from(masterPlaylist(video, body.renditions)),
        "application/vnd.apple.mpegurl",
      );
      video.complete = body;
      video.status = "PROCESSING";
      const { playbackUrl, thumbnailUrl } = urlsOf(video);
      return json(res, 200, switches.noPlaybackUrl ? { thumbnailUrl } : { playbackUrl, thumbnailUrl });
    }
    if ((m = /^\/api\/videos\/([^/]+)\/status$/.exec(path)) && method === "GET") {
      const video = own(m[1]);
      if (!video) return fail(res, 404, "Vídeo não encontrado.");
      if (!video.complete) return json(res, 200, { status: video.status });
      video.polls++;
      if (video.polls <= switches.processingPolls)
        return json(res, 200, {
          status: "PROCESSING",
          progress: Math.round((video.polls / (switches.processingPolls + 1)) * 100),
        });
      const urls = urlsOf(video);
      if (switches.status === "FAILED") return json(res, 200, { status: "FAILED" });
      if (switches.status === "READY_NO_URL")
        return json(res, 200, { status: "READY", thumbnailUrl: urls.thumbnailUrl });
      return json(res, 200, { status: "READY", progress: 100, ...urls });
    }
    if ((m = /^\/api\/videos\/([^/]+)$/.exec(path))) {
      const video = own(m[1]);
      if (!video) return fail(res, 404, "Vídeo não encontrado.");
      if (method === "GET") {
        return json(res, 200, {
          ...(switches.noPlaybackUrl || switches.status === "READY_NO_URL"
            ? { thumbnailUrl: urlsOf(video).thumbnailUrl }
            : urlsOf(video)),
          durationSeconds: video.complete?.durationSeconds ?? 0,
          height: video.complete?.height ?? video.sourceHeight,
        });
      }
      if (method === "DELETE") {
        videos.delete(video.id);
        ctx.deleteObjects(`${video.prefix}/`);
        return json(res, 200, { ok: true });
      }
    }
    return fail(res, 404, "Rota não encontrada.", "NOT_FOUND");
  }

  // -- object storage (HTTPS) --------------------------------------------------------------------

  const denied = (res, code, message) =>
    send(res, 403, `<Error><Code>${code}</Code><Message>${message}</Message></Error>`, {
      "Content-Type": "application/xml",
    });

  /** A pre-signed PUT of a package file; false when the request is not one. */
  async function storagePut(req, res, url) {
    if (req.method !== "PUT" || !url.pathname.startsWith("/ltv/")) return false;
    const key = url.pathname.slice(1).split("/").map(decodeURIComponent).join("/");
    const data = await readBody(req);
    const video = [...videos.values()].find((v) => key.startsWith(`${v.prefix}/`));
    const rel = video ? key.slice(video.prefix.length + 1) : null;
    const ct = video ? video.presigned.get(rel) : undefined;
    if (!video || ct === undefined) return (denied(res, "AccessDenied", "No presigned upload for this key"), true);
    const expires = Number(url.searchParams.get("X-Amz-Date"));
    if (!expires || expires < Date.now() / 1000) return (denied(res, "AccessDenied", "Request has expired"), true);
    const headers = presignHeaders(video);
    for (const [k, v] of Object.entries(headers)) {
      if (req.headers[k.toLowerCase()] !== v) return (denied(res, "AccessDenied", `Missing signed header ${k}`), true);
    }
    const sent = req.headers["content-type"] ?? "";
    if (url.searchParams.get("X-Amz-Signature") !== signature(key, expires, sent, headers)) {
      return (
        denied(
          res,
          "SignatureDoesNotMatch",
          "The request signature we calculated does not match the signature you provided",
        ),
        true
      );
    }
    ctx.putObject(key, data, sent);
    video.stored.set(rel, data.length);
    return (send(res, 200, "", { ETag: `"${createHmac("md5", "etag").update(data).digest("hex")}"` }), true);
  }

  /**
   * A video the service already holds, completed: its status follows the switches (PROCESSING
   * for processingPolls answers, then READY, READY without address, or FAILED).
   */
  function seedStreamingVideo(id, { tenant = "1", height = 1080, durationSeconds = 95, width = 1920 } = {}) {
    const prefix = `ltv/${tenant}/${id}`;
    videos.set(id, {
      id,
      tenant,
      title: id,
      sourceHeight: height,
      prefix,
      recipe: structuredClone(FAKE_RECIPE),
      presigned: new Map(),
      stored: new Map(),
      status: "PROCESSING",
      polls: 0,
      complete: { renditions: [], durationSeconds, width, height, fps: 30 },
    });
  }

  return {
    api,
    streaming,
    storagePut,
    seedStreamingVideo,
    set(next) {
      switches = { ...switches, ...next };
      return { ...switches };
    },
    get switches() {
      return { ...switches };
    },
    /** The streaming service's videos, with what was presigned and stored. */
    videos: () =>
      [...videos.values()].map((v) => ({
        id: v.id,
        title: v.title,
        prefix: v.prefix,
        status: v.status,
        presigned: [...v.presigned.keys()].sort(),
        stored: Object.fromEntries([...v.stored.entries()].sort()),
        complete: v.complete,
      })),
    catalog: () => structuredClone(catalog),
    /** The catalog writes so far, in order: {method, path (below the admin base), body}. */
    catalogWrites: () => structuredClone(writes),
    /** Adds or replaces a catalog video. */
    putCatalogVideo(video) {
      catalog.videos = [video, ...catalog.videos.filter((v) => v.id !== video.id)];
    },
    createdBodies: () => structuredClone(createdBodies),
    reset() {
      catalog = seedCatalog();
      switches = { ...DEFAULT_SWITCHES };
      videos.clear();
      createdBodies.length = 0;
      writes.length = 0;
    },
  };
}
