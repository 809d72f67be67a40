// The delivered files of a delivery as the backend sends them: own fields in PascalCase, the stored
// names kept beside them. (Status changes and notifications: esteira.mjs.)
const ES = "/api/admin/estudio/entregas";

export function deliveryRoutes(ctx) {
  const { json, fail } = ctx;
  return async ({ method, path, res }) => {
    const m = /^\/api\/admin\/estudio\/entregas\/(\d+)(\/fotos)$/.exec(path);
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
    return false;
  };
}
