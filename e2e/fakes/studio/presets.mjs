// Company photo presets of the fake backend: personal presets ("usuario", listed to their owner
// only) and presets shared with the tenant ("tenant"), with the Lightroom import. The owner may
// delete a preset; admins may also delete shared ones.

const BASE = "/api/galerias-admin/foto-presets";

function seedPresets(tenantId) {
  return [
    {
      id: 1,
      tenant_id: tenantId,
      owner_id: 11,
      nome: "Retrato da Mariana",
      escopo: "usuario",
      origem: null,
      ajustes: { autoLevels: true, exposure: 6, contrast: 8, skinSmoothing: 24, textureRecovery: 30 },
    },
    {
      id: 2,
      tenant_id: tenantId,
      owner_id: 12,
      nome: "Padrão do estúdio",
      escopo: "tenant",
      origem: null,
      ajustes: { autoLevels: true, autoColor: true, contrast: 10, vibrance: 12 },
    },
    {
      id: 3,
      tenant_id: tenantId,
      owner_id: 11,
      nome: "Lightroom Suave",
      escopo: "usuario",
      origem: "lightroom",
      ajustes: { autoLevels: false, autoColor: false, exposure: 20, highlights: -30, shadows: 25, temperature: -5 },
    },
  ];
}

/** The presets part of the backend; `handle` answers true when it took the request. */
/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "photoPresets",
  "createPhotoPreset",
  "importLightroomPreset",
  "deletePhotoPreset",
]);

export function createPresetsFake(tenantId = 1) {
  let presets = seedPresets(tenantId);
  let nextId = 100;

  const canEdit = (p, user) => p.owner_id === user.id || (p.escopo === "tenant" && user.role === "admin");
  const visible = (p, user) => p.tenant_id === tenantId && (p.escopo === "tenant" || p.owner_id === user.id);
  const out = (p, user) => ({
    id: p.id,
    nome: p.nome,
    ajustes: { ...p.ajustes },
    escopo: p.escopo,
    origem: p.origem,
    pode_editar: canEdit(p, user),
  });

  function create(user, { nome, escopo, ajustes }, origem) {
    const p = {
      id: ++nextId,
      tenant_id: tenantId,
      owner_id: user.id,
      nome: String(nome).trim(),
      escopo: escopo === "tenant" ? "tenant" : "usuario",
      origem,
      ajustes: { ...ajustes },
    };
    presets.push(p);
    return p;
  }

  const validPreset = (p) =>
    p && typeof p.nome === "string" && p.nome.trim() && p.ajustes && typeof p.ajustes === "object";

  return {
    reset() {
      presets = seedPresets(tenantId);
      nextId = 100;
    },
    /** {method, path, body, user, json(status, body)} */
    handle({ method, path, body, user, json }) {
      if (path !== BASE && !path.startsWith(`${BASE}/`)) return false;
      if (method === "GET" && path === BASE) {
        json(200, { presets: presets.filter((p) => visible(p, user)).map((p) => out(p, user)) });
        return true;
      }
      if (method === "POST" && path === BASE) {
        if (!validPreset(body)) json(400, { message: "Informe o nome e os ajustes do preset." });
        else json(201, { preset: out(create(user, body, null), user) });
        return true;
      }
      if (method === "POST" && path === `${BASE}/import-lightroom`) {
        const list = Array.isArray(body?.presets) ? body.presets.filter(validPreset) : [];
        const made = list.map((p) => create(user, { ...p, escopo: body.escopo }, "lightroom"));
        json(200, { presets: made.map((p) => out(p, user)), importados: made.length });
        return true;
      }
      const m = /^\/api\/galerias-admin\/foto-presets\/(\d+)$/.exec(path);
      if (m && method === "DELETE") {
        const p = presets.find((x) => x.id === Number(m[1]) && x.tenant_id === tenantId);
        if (!p) json(404, { message: "Preset não encontrado." });
        else if (!canEdit(p, user)) json(403, { message: "Você não tem permissão para excluir este preset." });
        else {
          presets = presets.filter((x) => x !== p);
          json(200, { ok: true });
        }
        return true;
      }
      return false;
    },
  };
}
