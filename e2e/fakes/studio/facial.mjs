// Facial recognition and per-graduate separation of the fake backend.
//
// Graduates of a gallery are the `formandos` of its class (`turma_id`); `id` in the class list is
// the graduate's user id. Links photo → graduate live in `state.vinculos` [{fotoId, usuarioId,
// origem}]. The separation advances one step on each status read (pendente → processando →
// concluido); when it ends, every photo with faces goes to the graduates with a face photo, in
// turn. Photos without faces and without a link are the "gerais". Re-readings are limited per
// day: 3 per graduate, 3 in bulk per gallery.
//
// Switches on the state (set by tests): `facialQueueSupported` (the enqueue answers with
// `queueSupported`; without it the answer lacks the key), `faceFailures` [{fotoId, galeriaId,
// status: "pendente"|"desistiu"}], a graduate's `sem_facial` (no face photo).

const LIMIT_INDIVIDUAL = 3;
const LIMIT_BULK = 3;

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "faceStatistics",
  "facesStatus",
  "facialQueueStatus",
  "enqueueFacial",
  "faceIndexFailures",
  "retryFaceIndexFailures",
  "preselectionValidation",
  "preselectionSummary",
  "updatePreselection",
  "generalPhotos",
  "graduatePhotos",
  "deleteGraduatePhotos",
  "graduateRereading",
  "photoLinks",
  "savePhotoLinks",
  "linkablePhotos",
  "separationStatus",
  "startSeparation",
  "retrySeparation",
  "rereadingAll",
  "separationGraduateProgress",
  "manualAssign",
  "classGraduates",
]);

export function facialRoutes(ctx) {
  const { json, fail } = ctx;
  const out = (p) => ({
    ...p,
    tamanho_arquivo: p.tamanho_arquivo ?? p.tamanho ?? null,
    url_original: ctx.absolute(p.url_original),
    url_medium: ctx.absolute(p.url_medium),
    url_thumbnail: ctx.absolute(p.url_thumbnail),
  });

  function facialOf(state, g) {
    state.facial ??= {};
    return (state.facial[g.id] ??= {
      status: "nao_iniciado",
      progresso: 0,
      preSelecao: false,
      grads: {},
      bulkLeft: LIMIT_BULK,
      queue: [],
    });
  }
  const links = (state) => (state.vinculos ??= []);
  const gradsOf = (state, g) =>
    g.codigo_turma_id ? (state.formandos ?? []).filter((f) => f.turma_id === g.codigo_turma_id) : [];
  const gradState = (f, u) => (f.grads[u] ??= { status: null, left: LIMIT_INDIVIDUAL });
  const photosOf = (state, g) => state.photos.filter((p) => p.galeria_id === g.id);
  const linkedIds = (state, g, usuarioId) =>
    new Set(
      links(state)
        .filter((v) => v.usuarioId === usuarioId && photosOf(state, g).some((p) => p.id === v.fotoId))
        .map((v) => v.fotoId),
    );
  const generalPhotos = (state, g) => {
    const any = new Set(links(state).map((v) => v.fotoId));
    return photosOf(state, g).filter((p) => !any.has(p.id) && !Number(p.face_count));
  };
  const page = (url, key, fallback) => {
    const n = Number(url.searchParams.get(key));
    return Number.isInteger(n) && n > 0 ? n : fallback;
  };
  const paged = (list, url, defLimit) => {
    const p = page(url, "page", 1);
    const limit = page(url, "limit", defLimit);
    const total = list.length;
    return {
      fotos: list.slice((p - 1) * limit, p * limit),
      pagination: {
        page: p,
        limit,
        total,
        totalPages: Math.max(1, Math.ceil(total / limit)),
        hasNext: p * limit < total,
      },
    };
  };

  function finishSeparation(state, g, f) {
    const faced = gradsOf(state, g).filter((x) => !x.sem_facial);
    const withFaces = photosOf(state, g).filter((p) => Number(p.face_count) > 0);
    withFaces.forEach((p, i) => {
      if (faced.length === 0) return;
      const u = faced[i % faced.length].usuario_id;
      if (!links(state).some((v) => v.fotoId === p.id && v.usuarioId === u))
        links(state).push({ fotoId: p.id, usuarioId: u, origem: "facial" });
    });
    for (const x of gradsOf(state, g)) gradState(f, x.usuario_id).status = x.sem_facial ? "sem_facial" : "concluido";
  }

  function statusCounts(state, g, f) {
    const grads = gradsOf(state, g);
    const st = grads.map((x) => gradState(f, x.usuario_id).status);
    return {
      total: grads.length,
      concluidos: st.filter((s) => s === "concluido").length,
      processando: st.filter((s) => s === "processando").length,
      pendentes: st.filter((s) => s === "pendente").length,
      erros: st.filter((s) => s === "erro").length,
      sem_facial: st.filter((s) => s === "sem_facial").length,
    };
  }

  function startRun(state, g, f) {
    f.status = "pendente";
    f.progresso = 0;
    for (const x of gradsOf(state, g)) gradState(f, x.usuario_id).status = x.sem_facial ? "sem_facial" : "pendente";
  }

  return async ({ method, path, url, b, res }) => {
    const state = ctx.state;
    let m;
    const gallery = (id) => state.galerias.find((g) => g.id === Number(id));

    // ---- face index of a gallery --------------------------------------------------------------
    if ((m = /^\/api\/gallery-face\/galleries\/(\d+)\/statistics$/.exec(path)) && method === "GET") {
      const g = gallery(m[1]);
      if (!g) return fail(res, 404, "Galeria não encontrada.");
      const list = photosOf(state, g);
      const indexed = list.filter((p) => Number(p.face_count) > 0 || p.face_indexed);
      const faces = list.reduce((s, p) => s + (Number(p.face_count) || 0), 0);
      const coverage = list.length ? `${((indexed.length / list.length) * 100).toFixed(1)}%` : "0%";
      return json(res, 200, {
        statistics: {
          totalFotos: list.length,
          fotosIndexadas: indexed.length,
          totalFaces: faces,
          coverage,
          mediaFacesPorFoto: indexed.length ? Number((faces / indexed.length).toFixed(2)) : 0,
        },
        photosSemFacial: list
          .filter((p) => !Number(p.face_count))
          .map((p) => ({
            fotoId: p.id,
            nomeArquivo: p.nome_original || p.nome_arquivo,
            urlThumbnail: ctx.absolute(p.url_thumbnail),
          })),
      });
    }
    if ((m = /^\/api\/galleries\/(\d+)\/faces-status$/.exec(path)) && method === "GET") {
      const g = gallery(m[1]);
      if (!g) return fail(res, 404, "Galeria não encontrada.");
      const list = photosOf(state, g);
      return json(res, 200, { total: list.length, indexadas: list.filter((p) => Number(p.face_count) > 0).length });
    }
    if (method === "GET" && path === "/api/photos/facial-queue/status") {
      const g = gallery(url.searchParams.get("galeriaId"));
      if (!g) return fail(res, 404, "Galeria não encontrada.");
      return json(res, 200, { fila: { pendente: facialOf(state, g).queue.length, processando: 0 } });
    }
    if (method === "POST" && path === "/api/photos/facial-queue/enqueue") {
      const g = gallery(b.galeriaId);
      if (!g || !Array.isArray(b.fotoIds)) return fail(res, 400, "Informe galeriaId e fotoIds.");
      if (!state.facialQueueSupported)
        return json(res, 200, { success: true, message: "Fila de leitura indisponível." });
      const f = facialOf(state, g);
      const ids = b.fotoIds
        .map(Number)
        .filter((id) => photosOf(state, g).some((p) => p.id === id) && !f.queue.includes(id));
      f.queue.push(...ids);
      return json(res, 200, { queueSupported: true, enfileiradas: ids.length });
    }
    if (method === "GET" && path === "/api/photos/face-index-failures") {
      const status = url.searchParams.get("status") ?? "pendente";
      const gid = url.searchParams.get("galeriaId");
      const all = (state.faceFailures ?? []).filter((x) => gid === null || x.galeriaId === Number(gid));
      return json(res, 200, {
        falhas: all.filter((x) => x.status === status),
        totais: {
          pendente: all.filter((x) => x.status === "pendente").length,
          desistiu: all.filter((x) => x.status === "desistiu").length,
        },
      });
    }
    if (method === "POST" && path === "/api/photos/face-index-failures/retry") {
      const limite = Number(b.limite) || 50;
      const mine = (x) =>
        x.galeriaId === Number(b.galeriaId) &&
        (x.status === "pendente" || (b.incluirDesistidas === true && x.status === "desistiu"));
      const batch = (state.faceFailures ?? []).filter(mine).slice(0, limite);
      state.faceFailures = (state.faceFailures ?? []).filter((x) => !batch.includes(x));
      const restantes = state.faceFailures.filter(
        (x) => x.galeriaId === Number(b.galeriaId) && x.status === "pendente",
      ).length;
      return json(res, 200, { total: batch.length + restantes, relidas: batch.length, restantes });
    }

    // ---- pre-selection of a gallery -----------------------------------------------------------
    if ((m = /^\/api\/galerias-admin\/galerias\/(\d+)\/pre-selecao(\/.*)?$/.exec(path))) {
      const g = gallery(m[1]);
      if (!g) return fail(res, 404, "Galeria não encontrada.");
      const f = facialOf(state, g);
      const rest = m[2] ?? "";
      const grads = gradsOf(state, g);
      const semFacial = grads.filter((x) => x.sem_facial).length;
      const apto = Boolean(g.codigo_turma_id) && grads.length > 0 && semFacial === 0;
      let mm;
      if (rest === "/validacao" && method === "GET") {
        return json(
          res,
          200,
          g.codigo_turma_id
            ? {
                apto,
                motivo: apto ? null : "formandos_sem_facial",
                sem_facial: semFacial,
                total_formandos: grads.length,
              }
            : { apto: false, motivo: "galeria_sem_turma", sem_facial: 0, total_formandos: 0 },
        );
      }
      if (rest === "/resumo" && method === "GET") {
        return json(res, 200, {
          pre_selecao_facial_ativada: f.preSelecao,
          total_fotos_gerais: generalPhotos(state, g).length,
          formandos: grads.map((x) => ({
            usuario_id: x.usuario_id,
            formando_id: x.id,
            nome: x.nome,
            foto_facial_url: x.sem_facial ? null : (x.foto_facial_url ?? null),
            foto_perfil_url: null,
            separacao_status: gradState(f, x.usuario_id).status,
            total_fotos: linkedIds(state, g, x.usuario_id).size,
          })),
        });
      }
      if (rest === "" && method === "PATCH") {
        if (typeof b.ativar !== "boolean") return fail(res, 400, "Informe ativar.");
        if (b.ativar && !apto)
          return fail(res, 409, "A pré-seleção só pode ser ativada quando todos os formandos tiverem facial.");
        f.preSelecao = b.ativar;
        return json(res, 200, { success: true, pre_selecao_facial_ativada: f.preSelecao });
      }
      if (rest === "/gerais" && method === "GET")
        return json(res, 200, paged(generalPhotos(state, g).map(out), url, 60));
      if ((mm = /^\/formando\/(\d+)\/fotos$/.exec(rest))) {
        const x = grads.find((y) => y.id === Number(mm[1]));
        if (!x) return fail(res, 404, "Formando não encontrado.");
        const ids = linkedIds(state, g, x.usuario_id);
        const list = photosOf(state, g).filter((p) => ids.has(p.id));
        if (method === "GET") {
          return json(res, 200, {
            ...paged(list.map(out), url, 40),
            formando: {
              foto_facial_url: x.foto_facial_url ?? null,
              foto_perfil_url: null,
              separacao: { status: gradState(f, x.usuario_id).status },
            },
          });
        }
        if (method === "DELETE") {
          state.photos = state.photos.filter((p) => !ids.has(p.id));
          state.vinculos = links(state).filter((v) => !ids.has(v.fotoId));
          g.qtd_fotos = photosOf(state, g).length;
          return json(res, 200, { success: true, deleted: list.length });
        }
      }
      if ((mm = /^\/formando-usuario\/(\d+)\/(nova-leitura|vinculos|vinculaveis)$/.exec(rest))) {
        const u = Number(mm[1]);
        const x = grads.find((y) => y.usuario_id === u);
        if (!x) return fail(res, 404, "Formando não encontrado.");
        const gs = gradState(f, u);
        if (mm[2] === "nova-leitura" && method === "POST") {
          if (gs.left <= 0) return fail(res, 429, `Limite de ${LIMIT_INDIVIDUAL} leituras por dia atingido.`);
          gs.left -= 1;
          gs.status = "concluido";
          return json(res, 200, { success: true, leituras_restantes: gs.left, leituras_limite: LIMIT_INDIVIDUAL });
        }
        if (mm[2] === "vinculos" && method === "GET") {
          const ids = linkedIds(state, g, u);
          const origem = (id) => links(state).find((v) => v.fotoId === id && v.usuarioId === u)?.origem ?? "facial";
          return json(
            res,
            200,
            paged(
              photosOf(state, g)
                .filter((p) => ids.has(p.id))
                .map((p) => ({ ...out(p), origem: origem(p.id) })),
              url,
              40,
            ),
          );
        }
        if (mm[2] === "vinculos" && method === "POST") {
          const add = Array.isArray(b.add) ? b.add.map(Number) : [];
          const remove = Array.isArray(b.remove) ? b.remove.map(Number) : [];
          const inGallery = (id) => photosOf(state, g).some((p) => p.id === id);
          let adicionadas = 0;
          for (const id of add) {
            if (!inGallery(id) || links(state).some((v) => v.fotoId === id && v.usuarioId === u)) continue;
            links(state).push({ fotoId: id, usuarioId: u, origem: "manual" });
            adicionadas += 1;
          }
          const before = links(state).length;
          state.vinculos = links(state).filter((v) => !(v.usuarioId === u && remove.includes(v.fotoId)));
          return json(res, 200, {
            success: true,
            adicionadas,
            removidas: before - state.vinculos.length,
            total_vinculos: linkedIds(state, g, u).size,
          });
        }
        if (mm[2] === "vinculaveis" && method === "GET") {
          const ids = linkedIds(state, g, u);
          const q = (url.searchParams.get("q") ?? "").toLowerCase();
          const noFace = url.searchParams.get("semFacial") === "1";
          const list = photosOf(state, g).filter(
            (p) =>
              !ids.has(p.id) &&
              (!q ||
                String(p.nome_original ?? p.nome_arquivo ?? "")
                  .toLowerCase()
                  .includes(q)) &&
              (!noFace || !Number(p.face_count)),
          );
          return json(res, 200, paged(list.map(out), url, 40));
        }
      }
      return fail(res, 404, "Rota não encontrada.", "NOT_FOUND");
    }

    // ---- separation ---------------------------------------------------------------------------
    if ((m = /^\/api\/admin\/galerias-facial\/(\d+)\/(.+)$/.exec(path))) {
      const g = gallery(m[1]);
      if (!g) return fail(res, 404, "Galeria não encontrada.");
      const f = facialOf(state, g);
      const grads = gradsOf(state, g);
      const what = m[2];
      if (what === "separacao/status" && method === "GET") {
        if (f.status === "pendente") {
          f.status = "processando";
          f.progresso = 50;
          for (const x of grads)
            if (gradState(f, x.usuario_id).status === "pendente") gradState(f, x.usuario_id).status = "processando";
        } else if (f.status === "processando") {
          finishSeparation(state, g, f);
          f.status = "concluido";
          f.progresso = 100;
        }
        return json(res, 200, {
          success: true,
          data: { separacao_status: f.status, separacao_progresso: f.progresso, formandos: statusCounts(state, g, f) },
        });
      }
      if (what === "separacao/start" && method === "POST") {
        if (!g.codigo_turma_id || grads.length === 0) return fail(res, 409, "Galeria sem turma ou sem formandos.");
        startRun(state, g, f);
        return json(res, 200, { success: true, formandos_pendentes: grads.filter((x) => !x.sem_facial).length });
      }
      if (what === "separacao/retry" && method === "POST") {
        let n = 0;
        for (const x of grads) {
          const gs = gradState(f, x.usuario_id);
          if (gs.status === "erro") {
            gs.status = "pendente";
            n += 1;
          }
        }
        if (n) f.status = "pendente";
        return json(res, 200, { success: true, reenfileirados: n });
      }
      if (what === "separacao/nova-leitura-todos" && method === "POST") {
        if (f.bulkLeft <= 0) return fail(res, 429, `Limite de ${LIMIT_BULK} leituras em massa por dia atingido.`);
        f.bulkLeft -= 1;
        startRun(state, g, f);
        return json(res, 200, {
          success: true,
          reenfileirados: grads.filter((x) => !x.sem_facial).length,
          leituras_restantes: f.bulkLeft,
        });
      }
      if (what === "separacao/formandos-progresso" && method === "GET") {
        return json(res, 200, {
          data: grads.map((x) => ({
            formando_usuario_id: x.usuario_id,
            leituras_restantes: gradState(f, x.usuario_id).left,
            leituras_limite: LIMIT_INDIVIDUAL,
          })),
          leituras_massa: { restantes: f.bulkLeft, limite: LIMIT_BULK },
        });
      }
      if (what === "formandos-turma" && method === "GET") {
        return json(res, 200, {
          data: grads.map((x) => ({
            id: x.usuario_id,
            nome: x.nome,
            email: `${x.nome.split(" ")[0].toLowerCase()}@formandos.test`,
            qtd_fotos_galeria: linkedIds(state, g, x.usuario_id).size,
            tem_facial: !x.sem_facial,
          })),
        });
      }
      if (what === "separacao/manual-assign" && method === "POST") {
        const fotos = Array.isArray(b.foto_ids) ? b.foto_ids.map(Number) : [];
        const users = Array.isArray(b.formando_usuario_ids) ? b.formando_usuario_ids.map(Number) : [];
        if (!fotos.length || !users.length) return fail(res, 400, "Informe foto_ids e formando_usuario_ids.");
        if (!users.every((u) => grads.some((x) => x.usuario_id === u)))
          return fail(res, 404, "Formando não encontrado.");
        let vinculadas = 0;
        for (const id of fotos) {
          if (!photosOf(state, g).some((p) => p.id === id)) continue;
          for (const u of users) {
            if (links(state).some((v) => v.fotoId === id && v.usuarioId === u)) continue;
            links(state).push({ fotoId: id, usuarioId: u, origem: "manual" });
            vinculadas += 1;
          }
        }
        return json(res, 200, { success: true, vinculadas });
      }
      return fail(res, 404, "Rota não encontrada.", "NOT_FOUND");
    }
    return false;
  };
}
