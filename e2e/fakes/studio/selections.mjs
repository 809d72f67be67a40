// Studio selections of the fake backend: the list (a bare list honouring status, em_producao and
// sem_entrega) and the creation of a selection from an appointment (one per appointment).
/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ (["selections", "createSelection"]);

export function selectionRoutes(ctx) {
  const { json, fail } = ctx;
  const listOut = (s) => Object.fromEntries(Object.entries(s).filter(([k]) => k !== "fotos"));

  return async ({ method, path, url, b, res }) => {
    const state = ctx.state;
    if (path !== "/api/admin/estudio/selecoes") return false;
    if (method === "GET") {
      const q = url.searchParams;
      let list = state.selecoes;
      const status = q.get("status");
      if (status) list = list.filter((s) => s.status === status);
      const emProducao = q.get("em_producao");
      if (emProducao !== null) list = list.filter((s) => String(Number(Boolean(Number(s.em_producao)))) === emProducao);
      if (q.get("sem_entrega") === "1") list = list.filter((s) => !state.entregas.some((e) => e.selecao_id === s.id));
      return json(res, 200, list.map(listOut));
    }
    if (method === "POST") {
      if (!b || !Number.isInteger(b.agendamento_id)) return fail(res, 400, "Informe o agendamento.");
      const ag = state.agendamentos.find((a) => a.id === b.agendamento_id);
      if (!ag) return fail(res, 404, "Agendamento não encontrado.");
      if (ag.selecao_id) return fail(res, 409, "Este agendamento já possui uma seleção.");
      for (const k of ["fotografo_id", "vendedor_id", "qtd_fotos_inclusas"]) {
        if (b[k] !== undefined && b[k] !== null && !Number.isInteger(b[k]))
          return fail(res, 400, `Valor inválido em ${k}.`);
      }
      const id = ctx.nextId();
      state.selecoes.push({
        id,
        agendamento_id: ag.id,
        formando_id: ag.formando_id,
        formando_nome: ag.formando_nome ?? ag.nome_externo ?? null,
        formando_avatar: ag.formando_avatar ?? null,
        servico_nome: ag.servico_nome,
        turma_nome: ag.turma_nome,
        status: typeof b.status === "string" ? b.status : "Aguardando",
        em_producao: 0,
        total_fotos: 0,
        fotos_selecionadas: 0,
        liberado_app: 0,
        data_limite: b.data_limite ?? null,
        fotografo_id: b.fotografo_id ?? null,
        vendedor_id: b.vendedor_id ?? null,
        qtd_fotos_inclusas: b.qtd_fotos_inclusas ?? null,
        observacoes: b.observacoes ?? null,
        created_at: new Date().toISOString(),
        fotos: [],
      });
      ag.selecao_id = id;
      return json(res, 201, { success: true, id, message: "Seleção criada." });
    }
    return false;
  };
}
