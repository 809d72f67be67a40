// The studio agenda of the fake backend: appointments of a period (Cancelado only when asked for
// by status), counts per period, status changes, a graduate's summary, photographers and sellers.
const STATUSES = ["Pendente", "Confirmado", "Realizado", "Cancelado", "Não Compareceu", "Reagendado"];

const localDay = (d) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

/** The local date ranges of the picker's periods, as the backend counts them. */
export function periodRanges(today = new Date()) {
  const at = (offset) => localDay(new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset, 12));
  const y = today.getFullYear();
  const m = today.getMonth();
  return {
    hoje: [at(0), at(0)],
    amanha: [at(1), at(1)],
    semana: [at(-today.getDay()), at(6 - today.getDay())],
    mes: [localDay(new Date(y, m, 1, 12)), localDay(new Date(y, m + 1, 0, 12))],
    todos: null,
  };
}

/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "appointments",
  "appointmentCounts",
  "appointmentStatus",
  "graduateSummary",
  "photographers",
  "sellers",
]);

export function agendaRoutes(ctx) {
  const { json, fail } = ctx;
  const inRange = (a, from, to) => {
    const d = String(a.data_agendamento ?? "").slice(0, 10);
    return (!from || d >= from) && (!to || d <= to);
  };

  return async ({ method, path, url, b, res }) => {
    const state = ctx.state;
    let m;
    if (method === "GET" && path === "/api/admin/estudio/agendamentos") {
      const q = url.searchParams;
      const status = q.get("status");
      const fotografo = q.get("fotografo_id");
      const list = state.agendamentos.filter(
        (a) =>
          inRange(a, q.get("data_inicio"), q.get("data_fim")) &&
          (!fotografo || String(a.fotografo_id) === fotografo) &&
          // without a status the backend leaves the cancelled ones out
          (status ? a.status === status : a.status !== "Cancelado"),
      );
      return json(res, 200, list);
    }
    if (method === "GET" && path === "/api/admin/estudio/agendamentos/contagem-periodos") {
      const counts = {};
      for (const [key, range] of Object.entries(periodRanges())) {
        counts[key] = state.agendamentos.filter(
          (a) => a.status !== "Cancelado" && (!range || inRange(a, range[0], range[1])),
        ).length;
      }
      return json(res, 200, counts);
    }
    if ((m = /^\/api\/admin\/estudio\/agendamentos\/(\d+)\/status$/.exec(path)) && method === "PUT") {
      const a = state.agendamentos.find((x) => x.id === Number(m[1]));
      if (!a) return fail(res, 404, "Agendamento não encontrado.");
      if (!b || !STATUSES.includes(b.status)) return fail(res, 400, "Status inválido.");
      a.status = b.status;
      return json(res, 200, { success: true, agendamento: a });
    }
    if ((m = /^\/api\/admin\/estudio\/formandos\/(\d+)\/resumo$/.exec(path)) && method === "GET") {
      const f = state.formandos.find((x) => x.id === Number(m[1]));
      if (!f) return json(res, 404, { success: false, message: "Formando não encontrado." });
      const turma = state.turmas.find((t) => t.id === f.turma_id);
      const first = f.nome.split(" ")[0].toLowerCase();
      return json(res, 200, {
        success: true,
        formando: {
          nome_completo: f.nome,
          nome: f.nome.split(" ")[0],
          avatar_url: null,
          pc_foto_perfil_url: null,
          turma_nome: turma?.nome ?? null,
          possui_pcd: 0,
          is_menor_idade: f.id === 504 ? 1 : 0,
          telefone_celular: "(31) 99876-5432",
          telefone: null,
          email_pessoal: `${first}@formandos.test`,
          email: null,
          endereco_cidade: "Belo Horizonte",
          endereco_estado: "MG",
        },
        parcelas: state.parcelas[f.id] ?? {
          total: 0,
          pagas: 0,
          atrasadas: 0,
          valor_atrasado: 0,
          proximo_vencimento: null,
        },
      });
    }
    if (method === "GET" && path === "/api/admin/estudio/fotografos") {
      const active = url.searchParams.get("ativo");
      // an inactive one comes along so that the screens' own filter is exercised
      return json(res, 200, active === "1" ? state.fotografos : state.fotografos.filter((f) => f.ativo));
    }
    if (method === "GET" && path === "/api/admin/estudio/vendedores") return json(res, 200, state.vendedores);
    return false;
  };
}
