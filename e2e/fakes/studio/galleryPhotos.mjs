// A gallery's photos beyond the list: the name index, duplicate groups, one-photo deletes by
// storage route, cover, delete-all, storage status, link preservation and face indexing.
//
// A photo stored on "s3" is deleted only through DELETE /api/photos/<id>; any other photo only
// through DELETE /api/galerias-admin/fotos/<id>; the other route answers 404, as the backend does.

const time = (p) => {
  const t = Date.parse(p.created_at ?? "");
  return Number.isNaN(t) ? 0 : t;
};

export const photoStorage = (p) => String(p.storage_provider || "local").toLowerCase();

/** Removes a photo and everything that points at it. */
export function removePhoto(state, p) {
  state.photos = state.photos.filter((x) => x !== p);
  const g = state.galerias.find((x) => x.id === p.galeria_id);
  if (g) g.qtd_fotos = state.photos.filter((x) => x.galeria_id === g.id).length;
  if (Array.isArray(state.vinculos)) state.vinculos = state.vinculos.filter((v) => v.fotoId !== p.id);
}

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "galleryPhotoIndex",
  "duplicatePhotos",
  "deleteAllGalleryPhotos",
  "galleryCover",
  "deleteGalleryAdminPhoto",
  "deleteStoredPhoto",
  "storageStatus",
  "preservePhotoLinks",
  "indexPhotoFaces",
]);

export function galleryPhotoRoutes(ctx) {
  const { json, fail } = ctx;
  const out = (p) => ({
    ...p,
    tamanho_arquivo: p.tamanho_arquivo ?? p.tamanho ?? null,
    url_original: ctx.absolute(p.url_original),
    url_medium: ctx.absolute(p.url_medium),
    url_thumbnail: ctx.absolute(p.url_thumbnail),
  });

  return async ({ method, path, b, res }) => {
    const state = ctx.state;
    let m;
    const gallery = (id) => state.galerias.find((g) => g.id === Number(id));
    const photosOf = (id) => state.photos.filter((p) => p.galeria_id === Number(id));

    if (method === "GET" && path === "/api/galleries/storage/status") {
      return json(
        res,
        200,
        state.storageStatus ?? {
          activeProvider: "s3",
          configuration: { s3: { bucket: "aurora-fotos", region: "sa-east-1", hasCloudFront: true } },
        },
      );
    }
    if ((m = /^\/api\/galerias-admin\/galerias\/(\d+)\/fotos-index$/.exec(path)) && method === "GET") {
      if (!gallery(m[1])) return fail(res, 404, "Galeria não encontrada.");
      const fotos = photosOf(m[1]).map(({ id, nome_original, nome_arquivo, storage_provider }) => ({
        id,
        nome_original,
        nome_arquivo,
        storage_provider,
      }));
      return json(res, 200, { fotos, total: fotos.length });
    }
    if ((m = /^\/api\/galerias-admin\/galerias\/(\d+)\/fotos-duplicadas$/.exec(path)) && method === "GET") {
      if (!gallery(m[1])) return fail(res, 404, "Galeria não encontrada.");
      const groups = new Map();
      for (const p of photosOf(m[1])) {
        const key = String(p.nome_original || p.nome_arquivo || "").toLowerCase();
        if (!key) continue;
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key).push(p);
      }
      const grupos = [...groups.entries()]
        .filter(([, list]) => list.length > 1)
        .map(([chave, list]) => {
          const fotos = [...list].sort((a, b) => time(a) - time(b) || a.id - b.id).map(out);
          return { chave, nome: fotos[0].nome_original || fotos[0].nome_arquivo, fotos };
        });
      return json(res, 200, { grupos, total: grupos.length });
    }
    if ((m = /^\/api\/galerias-admin\/galerias\/(\d+)\/fotos$/.exec(path)) && method === "DELETE") {
      const g = gallery(m[1]);
      if (!g) return fail(res, 404, "Galeria não encontrada.");
      const list = photosOf(g.id);
      for (const p of list) removePhoto(state, p);
      g.foto_capa_url = null;
      g.qtd_faces = 0;
      return json(res, 200, {
        success: true,
        deleted: list.length,
        message: `${list.length} foto(s) excluída(s) da galeria.`,
      });
    }
    if ((m = /^\/api\/galerias-admin\/galerias\/(\d+)\/foto-capa\/(\d+)$/.exec(path)) && method === "PUT") {
      const g = gallery(m[1]);
      const p = state.photos.find((x) => x.id === Number(m[2]) && x.galeria_id === Number(m[1]));
      if (!g || !p) return fail(res, 404, "Foto não encontrada.");
      g.foto_capa_url = p.url_medium || p.url_original;
      return json(res, 200, { success: true, foto_capa_url: ctx.absolute(g.foto_capa_url) });
    }
    if (
      method === "DELETE" &&
      ((m = /^\/api\/galerias-admin\/fotos\/(\d+)$/.exec(path)) || (m = /^\/api\/photos\/(\d+)$/.exec(path)))
    ) {
      const generic = path.startsWith("/api/photos/");
      const p = state.photos.find((x) => x.id === Number(m[1]));
      if (!p || (photoStorage(p) === "s3") !== generic) return fail(res, 404, "Foto não encontrada.");
      removePhoto(state, p);
      return json(res, 200, { success: true, message: "Foto excluída." });
    }
    if ((m = /^\/api\/galerias-admin\/fotos\/(\d+)\/preservar-vinculos$/.exec(path)) && method === "POST") {
      const nova = state.photos.find((x) => x.id === Number(m[1]));
      const antigas = Array.isArray(b.fotos_antigas_ids) ? b.fotos_antigas_ids.map(Number) : null;
      if (!nova) return fail(res, 404, "Foto não encontrada.");
      if (!antigas) return fail(res, 400, "Informe fotos_antigas_ids.");
      if (state.failPreserveLinks) return fail(res, 500, "Não foi possível preservar os vínculos.");
      state.vinculos ??= [];
      let preservados = 0;
      for (const v of state.vinculos.filter((x) => antigas.includes(x.fotoId))) {
        if (!state.vinculos.some((x) => x.fotoId === nova.id && x.usuarioId === v.usuarioId)) {
          state.vinculos.push({ ...v, fotoId: nova.id });
          preservados += 1;
        }
      }
      state.preservedLinks ??= [];
      state.preservedLinks.push({ nova: nova.id, antigas });
      return json(res, 200, { success: true, preservados });
    }
    if ((m = /^\/api\/photos\/(\d+)\/index-faces$/.exec(path)) && method === "POST") {
      const p = state.photos.find((x) => x.id === Number(m[1]));
      if (!p) return fail(res, 404, "Foto não encontrada.");
      const faces = Number(p.faces_ocultas ?? p.face_count ?? 0);
      p.face_count = faces;
      p.face_indexed = true;
      state.indexedFaces ??= [];
      state.indexedFaces.push({ id: p.id, replaceExisting: b.replaceExisting === true });
      return json(res, 200, {
        success: true,
        facesIndexed: faces,
        faces: Array.from({ length: faces }, (_, i) => ({ faceId: `${p.id}-${i}` })),
      });
    }
    return false;
  };
}
