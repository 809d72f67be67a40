// The deliveries of the fake backend, every route of them: the paged list with its metrics (all,
// or one selection's), one delivery with its files, changes (status and download permission, each
// recorded with its time), the notification of the graduate, and creation — from an appointment
// (the studio's screen), for a selection of the studio's list (the Esteira) or for a selection of
// the invitation batch (given once per selection). Also the gown preview of a selection photo
// (discards recorded with their time).
//
// Deliveries are answered the way the backend does, by one serialiser: own fields in PascalCase,
// the joined person and session fields in snake_case; a delivered file carries its stored fields
// and the PascalCase ones. The stored records keep their lower-case fields (other modules read
// them). Switches on the state:
//   state.entregaPutFalha     — a status code every delivery change answers with (e.g. 500)
//   state.entregaListaFalha   — a status code the list answers with
//   state.conviteEntregaIdKey — how the id of an invitation delivery comes back: "Id", "id", "both"
//                               (default) or "none"
// Recorded on the state: state.entregaMudancas [{ id, body, at }], state.togaDescartes
// [{ selecaoId, s3_key, at }], state.entregasCriadas [{ id, body, at }] (from an appointment) and
// state.conviteEntregaPedidos (every other creation body).
import { pageParam } from "./galleries.mjs";

export const CLAIMS = /** @type {const} */ ([
  "deliveries",
  "createDelivery",
  "delivery",
  "updateDelivery",
  "deliveryPhotos",
  "notifyDelivery",
  "previewToga",
  "confirmToga",
  "discardToga",
]);

const ES = "/api/admin/estudio";
const STATUSES = ["Pendente", "Disponível", "Entregue", "Expirada", "Cancelada"];
const fold = (v) =>
  String(v ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .trim();

/** The stored status in its display form ("pendente" → "Pendente"); unknown ones as stored. */
export const deliveryStatus = (s) => STATUSES.find((x) => fold(x) === fold(s)) ?? (s || "Pendente");

/** The graduate's name of a selection of the invitation rows, when they were read. */
function batchGraduate(state, id) {
  for (const turma of Object.values(state.conviteLote?.rows ?? {})) {
    for (const rows of Object.values(turma)) {
      const row = rows.find((r) => r.selecao_id === id);
      if (row) return row.formando_nome;
    }
  }
  return null;
}

export function entregaRoutes(ctx) {
  const { json, fail } = ctx;

  const selectionOf = (state, e) => (e.selecao_id ? state.selecoes.find((s) => s.id === e.selecao_id) : null);
  const appointmentOf = (state, e) => {
    const id = e.agendamento_id ?? selectionOf(state, e)?.agendamento_id;
    return id ? state.agendamentos.find((a) => a.id === id) : null;
  };
  const fileOut = (f) => ({
    ...f,
    Id: f.id,
    NomeArquivo: f.nome_arquivo ?? f.nome,
    UrlArquivo: ctx.absolute(f.url_original),
    UrlThumbnail: ctx.absolute(f.url_thumbnail) || null,
    TamanhoBytes: f.tamanho_bytes ?? null,
    QtdDownloads: f.qtd_downloads ?? 0,
  });
  const deliveryOut = (state, e) => {
    const sel = selectionOf(state, e);
    const ag = appointmentOf(state, e);
    return {
      Id: e.id,
      Status: deliveryStatus(e.status),
      PermiteDownload: e.permite_download ?? true,
      Token: e.token_publico ?? null,
      SelecaoId: e.selecao_id ?? null,
      DataExpiracao: e.data_expiracao ?? null,
      QtdDownloads: e.qtd_downloads ?? 0,
      Observacoes: e.observacoes ?? null,
      formando_nome: e.formando_nome ?? sel?.formando_nome ?? ag?.formando_nome ?? ag?.nome_externo ?? null,
      formando_avatar: sel?.formando_avatar ?? ag?.formando_avatar ?? null,
      turma_nome: sel?.turma_nome ?? ag?.turma_nome ?? null,
      data_sessao: ag?.data_agendamento ?? null,
      qtd_fotos: e.fotos?.length ?? 0,
    };
  };
  const metricsOf = (list) => {
    const count = (s) => list.filter((e) => deliveryStatus(e.status) === s).length;
    return {
      pendentes: count("Pendente"),
      disponiveis: count("Disponível"),
      entregues: count("Entregue"),
      expiradas: count("Expirada"),
    };
  };

  /**
   * A delivery for a selection: one of the studio's list gets a new one; one of the invitation
   * batch gets its delivery, made the first time.
   */
  const createForSelection = (state, b, res) => {
    const id = b?.selecao_id;
    (state.conviteEntregaPedidos ??= []).push(b);
    const sel = state.selecoes.find((s) => s.id === id);
    if (sel) {
      const newId = ctx.nextId();
      state.entregas.push({
        id: newId,
        selecao_id: sel.id,
        formando_nome: sel.formando_nome,
        status: "pendente",
        token_publico: `entrega-${newId}`,
        total_fotos: 0,
        fotos: [],
        notificacoes: 0,
        created_at: new Date().toISOString(),
      });
      return json(res, 201, { Id: newId, id: newId, message: "Entrega criada." });
    }
    if (!Number.isInteger(id) || id <= 0) return fail(res, 404, "Seleção não encontrada.");
    let entrega = state.entregas.find((e) => e.selecao_id === id);
    if (!entrega) {
      entrega = {
        id: ctx.nextId(),
        selecao_id: id,
        formando_nome: batchGraduate(state, id),
        status: "pendente",
        token_publico: `entrega-${id}-${Date.now().toString(36)}`,
        total_fotos: 0,
        fotos: [],
        notificacoes: 0,
        created_at: new Date().toISOString(),
      };
      state.entregas.push(entrega);
    }
    const key = state.conviteEntregaIdKey ?? "both";
    const ids =
      key === "Id"
        ? { Id: entrega.id }
        : key === "id"
          ? { id: entrega.id }
          : key === "none"
            ? {}
            : { Id: entrega.id, id: entrega.id };
    return json(res, 201, { ...ids, message: "Entrega pronta." });
  };

  return async ({ method, path, url, b, res }) => {
    const state = ctx.state;
    let m;
    if (method === "GET" && path === `${ES}/entregas`) {
      if (state.entregaListaFalha) return fail(res, state.entregaListaFalha, "Erro ao listar entregas.");
      const status = url.searchParams.get("status");
      const q = fold(url.searchParams.get("search"));
      const selecao = url.searchParams.get("selecao_id");
      const all = state.entregas
        .filter((e) => selecao === null || e.selecao_id === Number(selecao))
        .map((e) => deliveryOut(state, e));
      let list = all.slice().sort((a, b2) => b2.Id - a.Id);
      if (status) list = list.filter((e) => e.Status === status);
      if (q) list = list.filter((e) => [e.formando_nome, e.turma_nome, e.Id].some((v) => fold(v).includes(q)));
      const pageSize = pageParam(url, "pageSize", 24);
      const page = pageParam(url, "page", 1);
      const total = list.length;
      return json(res, 200, {
        items: list.slice((page - 1) * pageSize, page * pageSize),
        total,
        page,
        pageSize,
        totalPages: Math.max(1, Math.ceil(total / pageSize)),
        metrics: metricsOf(state.entregas),
      });
    }
    if (method === "POST" && path === `${ES}/entregas` && (!b || b.agendamento_id === undefined)) {
      return createForSelection(state, b, res);
    }
    if (method === "POST" && path === `${ES}/entregas`) {
      const ag = state.agendamentos.find((a) => a.id === Number(b.agendamento_id));
      if (!ag) return fail(res, 404, "Agendamento não encontrado.");
      const sel =
        b.selecao_id !== undefined && b.selecao_id !== null
          ? state.selecoes.find((s) => s.id === Number(b.selecao_id))
          : null;
      if (b.selecao_id !== undefined && b.selecao_id !== null && !sel) return fail(res, 404, "Seleção não encontrada.");
      const id = ctx.nextId();
      const e = {
        id,
        agendamento_id: ag.id,
        selecao_id: sel?.id ?? null,
        formando_nome: ag.formando_nome ?? ag.nome_externo ?? null,
        status: typeof b.status === "string" ? b.status : "Pendente",
        permite_download: b.permite_download !== false,
        data_expiracao: b.data_expiracao ?? null,
        observacoes: b.observacoes ?? null,
        token_publico: `entrega-${id}`,
        total_fotos: 0,
        fotos: [],
        created_at: new Date().toISOString(),
      };
      state.entregas.push(e);
      (state.entregasCriadas ??= []).push({ id, body: b, at: Date.now() });
      return json(res, 201, { Id: id, id, message: "Entrega criada." });
    }
    if ((m = /^\/api\/admin\/estudio\/entregas\/(\d+)$/.exec(path))) {
      const e = state.entregas.find((x) => x.id === Number(m[1]));
      if (method === "GET") {
        if (!e) return fail(res, 404, "Entrega não encontrada.");
        const { fotos, ...stored } = e;
        return json(res, 200, { ...stored, ...deliveryOut(state, e), fotos: fotos.map(fileOut) });
      }
      if (method === "PUT") {
        if (!e) return fail(res, 404, "Entrega não encontrada.");
        (state.entregaMudancas ??= []).push({ id: e.id, body: b, at: Date.now() });
        if (state.entregaPutFalha) return fail(res, state.entregaPutFalha, "Falha ao salvar a entrega.");
        if (b && typeof b.status === "string") e.status = b.status;
        if (b && typeof b.permite_download === "boolean") e.permite_download = b.permite_download;
        if (b && "data_expiracao" in b) e.data_expiracao = b.data_expiracao;
        return json(res, 200, deliveryOut(state, e));
      }
    }
    if ((m = /^\/api\/admin\/estudio\/entregas\/(\d+)\/fotos$/.exec(path)) && method === "GET") {
      const e = state.entregas.find((x) => x.id === Number(m[1]));
      if (!e) return fail(res, 404, "Entrega não encontrada.");
      return json(res, 200, e.fotos.map(fileOut));
    }
    if ((m = /^\/api\/admin\/estudio\/entregas\/(\d+)\/notificar$/.exec(path)) && method === "POST") {
      const e = state.entregas.find((x) => x.id === Number(m[1]));
      if (!e) return fail(res, 404, "Entrega não encontrada.");
      e.notificacoes = (e.notificacoes ?? 0) + 1;
      e.notificado_em = new Date().toISOString();
      return json(res, 200, { ok: true });
    }
    // the gown photo of a selection: a preview stored aside, then confirmed or discarded
    if (method === "POST" && (m = /^\/api\/admin\/estudio\/selecoes\/(\d+)\/fotos\/(\d+)\/preview-toga$/.exec(path))) {
      const s = state.selecoes.find((x) => x.id === Number(m[1]));
      const f = s?.fotos.find((x) => x.id === Number(m[2]));
      if (!f) return fail(res, 404, "Foto não encontrada.");
      const key = `toga/${s.id}/${f.id}-${Date.now().toString(36)}.png`;
      return json(res, 200, { s3_key: key, preview_url: ctx.absolute(f.url_thumbnail || f.url_original) });
    }
    if (method === "POST" && (m = /^\/api\/admin\/estudio\/selecoes\/(\d+)\/(confirmar|descartar)-toga$/.exec(path))) {
      const rec = { selecaoId: Number(m[1]), s3_key: b?.s3_key ?? null, at: Date.now() };
      (m[2] === "confirmar" ? (state.togaConfirmacoes ??= []) : (state.togaDescartes ??= [])).push(rec);
      return json(res, 200, { ok: true });
    }
    return false;
  };
}
