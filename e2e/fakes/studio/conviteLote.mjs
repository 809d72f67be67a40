// The invitation batch of the fake backend: the classes per photo origin, the galleries of a class,
// the rows (one per photo of a graduate, or a graduate without photo), and the records of generated
// invitations and approval requests, kept for tests.
const BASE = "/api/admin/estudio/convites";

const obj = (p) => `/objects/${p}`;

function seedLote() {
  // class 101: graduates with convite-marked and unmarked selection photos, a graduate with two
  // selections, gallery photos linked to graduates, a graduate without photo, rows without formando_id
  const med = { turma_nome: "Medicina UFMG 2024", turma_codigo: "MED-UFMG-24" };
  const dir = { turma_nome: "Direito PUC-Rio 2024", turma_codigo: "DIR-PUC-24" };
  const ana = {
    formando_id: 501,
    formando_nome: "Ana Beatriz Souza",
    nome_convite: "Ana Beatriz",
    formando_email: "ana@example.com",
  };
  const joao = {
    formando_id: 502,
    formando_nome: "João Pedro Martins",
    nome_convite: null,
    formando_email: "joao@example.com",
  };
  const eli = { formando_id: 504, formando_nome: "Élida Campos", nome_convite: null, formando_email: null };
  const selRow = (who, turma, selecao_id, foto_id, nome, convite) => ({
    ...who,
    ...turma,
    selecao_id,
    foto_id,
    nome_arquivo: nome,
    url_original: obj(`selecoes/301/8001-original.png`),
    url_thumbnail: obj(`selecoes/301/8001-thumb.png`),
    origem: "selecao",
    convite,
  });
  const rows = {
    101: {
      convite: [
        selRow(ana, med, 301, 8001, "ANA_001.jpg", true),
        selRow(joao, med, 305, 8201, "JOAO_010.jpg", true),
        selRow(joao, med, 306, 8301, "JOAO_101.jpg", true),
        // a selection without a registered graduate
        {
          ...med,
          formando_id: null,
          formando_nome: "Convidado sem cadastro",
          selecao_id: 307,
          foto_id: 8401,
          nome_arquivo: "AVULSO.jpg",
          url_original: obj("selecoes/301/8001-original.png"),
          url_thumbnail: "",
          origem: "selecao",
          convite: true,
        },
      ],
      selecao: [
        selRow(ana, med, 301, 8001, "ANA_001.jpg", true),
        selRow(ana, med, 301, 8002, "ANA_002.jpg", false),
        selRow(joao, med, 305, 8201, "JOAO_010.jpg", true),
        selRow(joao, med, 306, 8301, "JOAO_101.jpg", true),
        {
          ...med,
          formando_id: null,
          formando_nome: "Convidado sem cadastro",
          selecao_id: 307,
          foto_id: 8401,
          nome_arquivo: "AVULSO.jpg",
          url_original: obj("selecoes/301/8001-original.png"),
          url_thumbnail: "",
          origem: "selecao",
          convite: false,
        },
      ],
      galeria: [
        {
          ...ana,
          ...med,
          selecao_id: 301,
          foto_id: 9001,
          nome_arquivo: "BAILE_001.jpg",
          url_original: obj("galerias/201/9001-original.png"),
          url_thumbnail: obj("galerias/201/9001-thumb.png"),
          origem: "galeria",
          convite: true,
          galeria_id: 201,
        },
        {
          ...joao,
          ...med,
          selecao_id: 305,
          foto_id: 9002,
          nome_arquivo: "BAILE_002.jpg",
          url_original: obj("galerias/201/9002-original.png"),
          url_thumbnail: obj("galerias/201/9002-thumb.png"),
          origem: "galeria",
          convite: false,
          galeria_id: 201,
        },
        {
          ...joao,
          ...med,
          selecao_id: 305,
          foto_id: 9101,
          nome_arquivo: "COLACAO_001.jpg",
          url_original: obj("galerias/202/9101-original.png"),
          url_thumbnail: "",
          origem: "galeria",
          convite: false,
          galeria_id: 202,
        },
      ],
      turma: [
        { ...ana, ...med, selecao_id: 301, foto_id: null },
        { ...joao, ...med, selecao_id: 305, foto_id: null },
        { ...eli, ...med, selecao_id: null, foto_id: null },
      ],
    },
    102: {
      convite: [],
      selecao: [
        selRow(
          { formando_id: 503, formando_nome: "Larissa Nogueira", nome_convite: null, formando_email: null },
          dir,
          302,
          8003,
          "LAR_001.jpg",
          false,
        ),
      ],
      galeria: [],
      turma: [{ formando_id: 503, formando_nome: "Larissa Nogueira", ...dir, selecao_id: 302, foto_id: null }],
    },
  };
  const turmas = {
    convite: [
      {
        codigo_turma_id: 101,
        ...med,
        qtd_formandos: 3,
        qtd_fotos_convite: 4,
        qtd_formandos_com_foto: 2,
        template_id: 2,
      },
    ],
    selecao: [
      { codigo_turma_id: 101, ...med, qtd_formandos: 3, qtd_fotos: 5, qtd_formandos_com_foto: 2, template_id: 2 },
      { codigo_turma_id: 102, ...dir, qtd_selecoes: 1, qtd_fotos: 1, template_id: null },
    ],
    galeria: [
      { codigo_turma_id: 101, ...med, qtd_formandos: 3, qtd_fotos: 3, qtd_formandos_com_foto: 2, template_id: 2 },
      { codigo_turma_id: 102, ...dir, qtd_formandos: 1, qtd_fotos: 0, template_id: null },
    ],
    turma: [
      { codigo_turma_id: 101, ...med, qtd_formandos: 3, template_id: 2 },
      { codigo_turma_id: 102, ...dir, qtd_formandos: 1, template_id: null },
    ],
  };
  const galerias = {
    101: [
      { galeria_id: 201, galeria_nome: "Baile de Gala", qtd_fotos_vinculadas: 2 },
      { galeria_id: 202, galeria_nome: "", qtd_fotos_vinculadas: 1 },
    ],
    102: [],
  };
  return { rows, turmas, galerias };
}

const ORIGENS = new Set(["convite", "selecao", "galeria", "turma"]);

/** ctx: {state, json, fail, absolute} */
/** The routes this module answers. */
export const CLAIMS = /** @type {const} */ ([
  "conviteRows",
  "conviteTurmas",
  "conviteGalerias",
  "generatedConvites",
  "conviteApproval",
]);

export function conviteLoteRoutes(ctx) {
  const { json, fail } = ctx;
  const store = () => {
    const s = ctx.state;
    s.conviteLote ??= seedLote();
    s.convitesGerados ??= [];
    s.conviteAprovacoes ??= [];
    return s;
  };
  const origemOf = (url) => {
    const o = url.searchParams.get("origem") || "convite";
    return ORIGENS.has(o) ? o : null;
  };

  return async ({ method, path, url, b, res }) => {
    if (path !== BASE && !path.startsWith(`${BASE}/`)) return false;
    const s = store();
    const lote = s.conviteLote;
    if (method === "GET" && path === `${BASE}/turmas`) {
      const origem = origemOf(url);
      if (!origem) return fail(res, 400, "Origem inválida.");
      return json(res, 200, lote.turmas[origem]);
    }
    if (method === "GET" && path === `${BASE}/galerias`) {
      const list = lote.galerias[url.searchParams.get("codigo_turma_id")];
      if (!list) return fail(res, 404, "Turma não encontrada.");
      return json(res, 200, list);
    }
    if (method === "GET" && path === BASE) {
      const origem = origemOf(url);
      if (!origem) return fail(res, 400, "Origem inválida.");
      const turma = lote.rows[url.searchParams.get("codigo_turma_id")];
      if (!turma) return fail(res, 404, "Turma não encontrada.");
      const galeria = url.searchParams.get("galeria_id");
      const rows = turma[origem].filter((r) => !galeria || String(r.galeria_id) === galeria);
      return json(
        res,
        200,
        rows.map(({ galeria_id: _g, ...r }) => ({
          ...r,
          url_original: ctx.absolute(r.url_original),
          url_thumbnail: ctx.absolute(r.url_thumbnail),
        })),
      );
    }
    if (method === "POST" && path === `${BASE}/gerados`) {
      const itens = Array.isArray(b?.itens) ? b.itens : null;
      if (!itens) return fail(res, 400, "Informe os itens gerados.");
      s.convitesGerados.push(...itens);
      return json(res, 200, { ok: true, registrados: itens.length });
    }
    if (method === "POST" && path === `${BASE}/aprovacao`) {
      const itens = Array.isArray(b?.itens) ? b.itens : [];
      if (!b?.codigo_turma_id || itens.length === 0) return fail(res, 400, "Informe a turma e os convites.");
      s.conviteAprovacoes.push(b);
      return json(res, 200, {
        aprovacao_id: 700 + s.conviteAprovacoes.length,
        enviados: itens.length,
        notificados: b.notificar_push ? itens.length : 0,
        falhas: [],
      });
    }
    return false;
  };
}
