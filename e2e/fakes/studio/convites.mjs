// Invitation layouts of the fake backend ("convite-templates"): the class's layouts and the company
// models, created, updated and deleted; the art upload stores the image in the object storage.
import { randomUUID } from "node:crypto";

const BASE = "/api/admin/estudio/convite-templates";

function seedTemplates() {
  const layout = (id, nome, codigoTurmaId, turmaNome) => ({
    version: 1,
    id,
    nome,
    codigoTurmaId,
    turmaNome,
    pagina: { largura: 100, altura: 150, dpi: 300, sangria: 0, fundo: "#ffffff", marcasCorte: false },
    arte: {
      url: null,
      dataUrl: null,
      s3Key: null,
      largura: null,
      altura: null,
      encaixe: "cover",
      opacidade: 1,
      camada: "fundo",
      ordem: null,
    },
  });
  return [
    {
      id: 1,
      nome: "Modelo clássico do estúdio",
      descricao: "Modelo da empresa",
      codigo_turma_id: null,
      turma_nome: null,
      layout: layout("tpl_modelo", "Modelo clássico do estúdio", null, null),
      arte_url: null,
      arte_s3_key: null,
      arte_largura: null,
      arte_altura: null,
      thumb_url: null,
      created_at: "2026-01-10T12:00:00.000Z",
      updated_at: "2026-01-10T12:00:00.000Z",
    },
    {
      id: 2,
      nome: "Convite Medicina UFMG 2024",
      descricao: "",
      codigo_turma_id: 101,
      turma_nome: "Medicina UFMG 2024",
      layout: layout("tpl_med", "Convite Medicina UFMG 2024", 101, "Medicina UFMG 2024"),
      arte_url: null,
      arte_s3_key: null,
      arte_largura: null,
      arte_altura: null,
      thumb_url: null,
      created_at: "2026-02-01T12:00:00.000Z",
      updated_at: "2026-02-03T12:00:00.000Z",
    },
  ];
}

/** ctx: {state, json, fail, putObject(key, bytes, type), objectUrl(key)} */
/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "conviteTemplates",
  "createConviteTemplate",
  "uploadConviteArt",
  "updateConviteTemplate",
  "deleteConviteTemplate",
]);

export function conviteTemplateRoutes(ctx) {
  const { json, fail } = ctx;
  const store = () => {
    const s = ctx.state;
    s.conviteTemplates ??= seedTemplates();
    s.nextConviteTemplateId ??= 100;
    return s;
  };
  const validBody = (b) => typeof b.nome === "string" && b.nome.trim() && b.layout && typeof b.layout === "object";
  const fields = (b) => ({
    nome: b.nome.trim(),
    descricao: b.descricao ?? "",
    codigo_turma_id: b.codigo_turma_id ?? null,
    turma_nome: b.layout.turmaNome ?? null,
    layout: b.layout,
    arte_url: b.arte_url ?? null,
    arte_s3_key: b.arte_s3_key ?? null,
    arte_largura: b.arte_largura ?? null,
    arte_altura: b.arte_altura ?? null,
    thumb_url: b.thumb_url ?? null,
  });

  return async ({ method, path, url, b, res }) => {
    if (path !== BASE && !path.startsWith(`${BASE}/`)) return false;
    const s = store();
    let m;
    if (method === "GET" && path === BASE) {
      const turma = url.searchParams.get("codigo_turma_id");
      const list = turma
        ? s.conviteTemplates.filter((t) => t.codigo_turma_id === null || String(t.codigo_turma_id) === turma)
        : s.conviteTemplates;
      return json(res, 200, list);
    }
    if (method === "POST" && path === `${BASE}/arte`) {
      const dm = /^data:([^;,]+);base64,(.*)$/s.exec(String(b.arquivo ?? ""));
      if (!dm) return fail(res, 400, "Arte inválida.");
      const name = String(b.filename || "arte").replace(/[^A-Za-z0-9_.-]+/g, "-");
      const key = `convites/arte/${randomUUID()}-${name}`;
      ctx.putObject(key, Buffer.from(dm[2], "base64"), dm[1]);
      return json(res, 200, { url: ctx.objectUrl(key), s3_key: key });
    }
    if (method === "POST" && path === BASE) {
      if (!validBody(b)) return fail(res, 400, "Informe o nome e o layout do modelo.");
      const now = new Date().toISOString();
      const t = { id: ++s.nextConviteTemplateId, ...fields(b), created_at: now, updated_at: now };
      s.conviteTemplates.push(t);
      return json(res, 201, t);
    }
    if ((m = /^\/api\/admin\/estudio\/convite-templates\/(\d+)$/.exec(path))) {
      const t = s.conviteTemplates.find((x) => x.id === Number(m[1]));
      if (!t) return fail(res, 404, "Modelo de convite não encontrado.");
      if (method === "PUT") {
        if (!validBody(b)) return fail(res, 400, "Informe o nome e o layout do modelo.");
        Object.assign(t, fields(b), { updated_at: new Date().toISOString() });
        return json(res, 200, t);
      }
      if (method === "DELETE") {
        s.conviteTemplates = s.conviteTemplates.filter((x) => x !== t);
        return json(res, 200, { ok: true });
      }
    }
    return false;
  };
}
