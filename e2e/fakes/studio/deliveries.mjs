// Deliveries of the fake backend as the production detail uses them: the delivered files (own
// fields in PascalCase, the stored names kept beside them), status changes and the notification of
// the graduate, recorded with its time in `state.entregaNotificacoes`. A switch
// `state.entregaNotificacaoFalha` (a message) makes the notification fail.
const ES = "/api/admin/estudio/entregas";

export function deliveryRoutes(ctx) {
  const { json, fail } = ctx;
  return async ({ method, path, b, res }) => {
    const m = /^\/api\/admin\/estudio\/entregas\/(\d+)(\/fotos|\/notificar)?$/.exec(path);
    if (!m || !path.startsWith(ES)) return false;
    const state = ctx.state;
    const e = state.entregas.find((x) => x.id === Number(m[1]));
    const rest = m[2] ?? "";
    if (rest === "/fotos" && method === "GET") {
      if (!e) return fail(res, 404, "Entrega não encontrada.");
      return json(
        res,
        200,
        e.fotos.map((f) => ({
          ...f,
          Id: f.id,
          NomeArquivo: f.nome_arquivo ?? f.nome,
          UrlArquivo: ctx.absolute(f.url_original),
          UrlThumbnail: ctx.absolute(f.url_thumbnail) || null,
        })),
      );
    }
    if (rest === "/notificar" && method === "POST") {
      if (!e) return fail(res, 404, "Entrega não encontrada.");
      if (state.entregaNotificacaoFalha) return fail(res, 502, state.entregaNotificacaoFalha);
      (state.entregaNotificacoes ??= []).push({ entrega_id: e.id, at: Date.now() });
      return json(res, 200, { success: true });
    }
    if (rest === "" && method === "PUT") {
      if (!e) return fail(res, 404, "Entrega não encontrada.");
      if (b.status !== undefined) {
        if (typeof b.status !== "string" || !b.status) return fail(res, 400, "Status inválido.");
        e.status = b.status;
        e.status_alterado_em = Date.now();
      }
      return json(res, 200, { success: true });
    }
    return false;
  };
}
