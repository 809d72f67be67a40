// Deliveries of the invitation output: POST /api/admin/estudio/entregas for a selection outside the
// studio's own list (those of the invitation batch) gives that selection's delivery, created when
// it has none. The answer carries
// its id as `Id`, `id` or both (state.conviteEntregaIdKey: "Id", "id", "both" (default) or
// "none", which leaves the id out). Selections of the studio's own list are left to esteira.mjs;
// the body of every delivery creation is kept in state.conviteEntregaPedidos.
const ES = "/api/admin/estudio/entregas";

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

export function conviteEntregaRoutes(ctx) {
  const { json } = ctx;
  return async ({ method, path, b, res }) => {
    if (method !== "POST" || path !== ES) return false;
    const state = ctx.state;
    const id = b?.selecao_id;
    (state.conviteEntregaPedidos ??= []).push(b);
    if (!Number.isInteger(id) || id <= 0 || state.selecoes.some((s) => s.id === id)) return false;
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
}
