// Sample data of the fake backend: one studio tenant with its people, classes, plans and extras,
// galleries and their photos, orders, selections, deliveries and appointments. Every call returns
// a fresh copy. Records carry the field names the page reads.

export const SAMPLE_PASSWORD = "senha123";
export const SAMPLE_2FA_CODE = "123456";
export const SAMPLE_LOGIN_CODE = "123456789";

const iso = (y, m, d, h = 10, min = 0) => new Date(Date.UTC(y, m - 1, d, h + 3, min)).toISOString();

export function seedState() {
  const tenant = { id: 1, name: "Estúdio Aurora Formaturas", slug: "aurora", codigo: "AURORA" };

  const users = [
    {
      id: 11,
      username: "mariana",
      name: "Mariana Costa",
      first_name: "Mariana",
      last_name: "Costa",
      email: "mariana@aurora.test",
      avatar_url: "/avatars/mariana.png",
      role: "admin",
      password: SAMPLE_PASSWORD,
      twoFactor: false,
      channels: ["email"],
      phone: "(31) 98888-1234",
    },
    {
      id: 12,
      username: "rafael",
      name: "Rafael Lima",
      first_name: "Rafael",
      last_name: "Lima",
      email: "rafael@aurora.test",
      avatar_url: null,
      role: "fotografo",
      password: SAMPLE_PASSWORD,
      twoFactor: true,
      channels: ["email"],
      phone: "(31) 97777-5678",
    },
    {
      id: 13,
      username: "beatriz",
      name: "",
      first_name: "Beatriz",
      last_name: "Alves",
      email: "beatriz@aurora.test",
      avatar_url: null,
      role: "atendimento",
      password: SAMPLE_PASSWORD,
      twoFactor: false,
      channels: ["email", "sms", "whatsapp"],
      phone: "(21) 96666-4321",
    },
  ];

  const turmas = [
    {
      id: 101,
      nome: "Medicina UFMG 2024",
      curso: "Medicina",
      codigo: "MED-UFMG-24",
      anoFormatura: 2024,
      instituicao: "UFMG",
    },
    {
      id: 102,
      nome: "Direito PUC-Rio 2024",
      curso: "Direito",
      codigo: "DIR-PUCRIO-24",
      anoFormatura: 2024,
      instituicao: "PUC-Rio",
    },
    {
      id: 103,
      nome: "Engenharia Civil USP 2025",
      curso: "Engenharia Civil",
      codigo: "ECV-USP-25",
      anoFormatura: 2025,
      instituicao: "USP",
    },
  ];

  // plans and extras that a gallery may require, per class
  const planos = [
    { id: 1, nome: "Plano Ouro", codigo_turma_id: 101 },
    { id: 2, nome: "Plano Prata", codigo_turma_id: 101 },
    { id: 3, nome: "Plano Completo", codigo_turma_id: 102 },
  ];
  const extras = [
    { id: 21, nome: "Álbum extra", codigo_turma_id: 101 },
    { id: 22, nome: "Vídeo da festa", codigo_turma_id: 102 },
  ];

  const formandos = [
    { id: 501, usuario_id: 9001, nome: "Ana Beatriz Souza", turma_id: 101 },
    { id: 502, usuario_id: 9002, nome: "João Pedro Martins", turma_id: 101 },
    { id: 503, usuario_id: 9003, nome: "Larissa Nogueira", turma_id: 102 },
    { id: 504, usuario_id: 9004, nome: "Thiago Ribeiro", turma_id: 103 },
  ];

  const galleryDefs = [
    {
      id: 201,
      nome: "Colação de Grau — Medicina UFMG",
      categoria: "fotos",
      tipo: "graduation",
      turma: 101,
      fotos: 12,
      criada: iso(2024, 3, 5),
      usuario: "Ana Beatriz Souza",
    },
    {
      id: 202,
      nome: "Baile de Formatura — Direito PUC-Rio",
      categoria: "selecao-pedido",
      tipo: "party",
      turma: 102,
      fotos: 8,
      criada: iso(2024, 4, 12),
      planos: [3],
    },
    {
      id: 203,
      nome: "Ensaio Externo — Engenharia Civil USP",
      categoria: "facial-formandos",
      tipo: "photoshoot",
      turma: 103,
      fotos: 6,
      criada: iso(2025, 1, 20),
      facial: true,
      publica: false,
    },
    {
      id: 204,
      nome: "Vídeo do Baile — Medicina UFMG",
      categoria: "video",
      tipo: "party",
      turma: 101,
      fotos: 0,
      criada: iso(2024, 5, 2),
    },
    {
      id: 205,
      nome: "Culto Ecumênico — Direito PUC-Rio",
      categoria: "video-local",
      tipo: "ceremony",
      turma: 102,
      fotos: 0,
      criada: iso(2024, 6, 9),
      publica: false,
    },
  ];

  let photoId = 7000;
  const photos = [];
  const galerias = galleryDefs.map((g) => {
    const turma = turmas.find((t) => t.id === g.turma);
    for (let n = 1; n <= g.fotos; n++) photos.push(samplePhoto(++photoId, g.id, g.criada, n));
    return sampleGallery({
      id: g.id,
      nome: g.nome,
      descricao: null,
      tipo: g.tipo,
      categoria: g.categoria,
      codigo_turma_id: turma.id,
      turma_nome: turma.nome,
      usuario_nome: g.usuario ?? null,
      foto_capa_url: g.fotos ? `/objects/galerias/${g.id}/${photoId - g.fotos + 1}-thumb.png` : null,
      qtd_fotos: g.fotos,
      qtd_faces: g.facial ? g.fotos * 2 : 0,
      created_at: g.criada,
      reconhecimento_facial_ativo: g.facial ?? false,
      restricao_plano_ativa: Boolean(g.planos),
      restricao_extra_ativa: false,
      is_publica: g.publica ?? true,
      planos: g.planos ?? [],
      extras: [],
    });
  });

  // orders placed by graduates in the "selecao-pedido" gallery
  const galeriaPedidos = galerias.find((g) => g.id === 202);
  const fotosPedido = photos.filter((p) => p.galeria_id === 202);
  const pedidoDefs = [
    {
      id: 801,
      numero: "A17",
      status: "pendente",
      formando: formandos[2],
      fotos: [0, 1, 2],
      extras: 1,
      valor: 189.9,
      obs: "Quero a foto da entrada em preto e branco.",
      criado: iso(2024, 7, 2),
    },
    {
      id: 802,
      numero: "A18",
      status: "confirmado",
      formando: formandos[0],
      fotos: [3, 4],
      extras: 0,
      valor: 150,
      obs: null,
      criado: iso(2024, 7, 4),
    },
    {
      id: 803,
      numero: "A19",
      status: "em_producao",
      formando: formandos[1],
      fotos: [5],
      extras: 0,
      valor: "99.90",
      obs: null,
      criado: iso(2024, 7, 8),
    },
    {
      id: 804,
      numero: "A20",
      status: "entregue",
      formando: formandos[3],
      fotos: [6, 7],
      extras: 2,
      valor: 320,
      obs: null,
      criado: iso(2024, 7, 11),
    },
    {
      id: 805,
      numero: null,
      status: "cancelado",
      formando: null,
      fotos: [],
      extras: 0,
      valor: 0,
      obs: null,
      criado: iso(2024, 7, 15),
    },
  ];
  const pedidos = pedidoDefs.map((d) => ({
    id: d.id,
    numero_pedido: d.numero,
    status: d.status,
    formando_nome: d.formando?.nome ?? null,
    formando_email: d.formando ? `${d.formando.nome.split(" ")[0].toLowerCase()}@formandos.test` : null,
    galeria_id: galeriaPedidos.id,
    galeria_nome: galeriaPedidos.nome,
    total_fotos: d.fotos.length,
    fotos_inclusas: d.fotos.length - d.extras,
    fotos_extras: d.extras,
    valor_total: d.valor,
    observacoes: d.obs,
    created_at: d.criado,
    fotos: d.fotos.map((i, n) => ({ foto_id: fotosPedido[i].id, is_extra: n >= d.fotos.length - d.extras })),
  }));

  const fotografos = [
    { id: 31, nome: "Rafael Lima", tipo: "Fotógrafo", cor: "#2563eb", ativo: 1 },
    { id: 32, nome: "Mariana Costa", tipo: "Fotógrafa", cor: "#db2777", ativo: true },
    { id: 33, nome: "Paulo Mendes", tipo: "Fotógrafo", cor: "#0d9488", ativo: 0 },
  ];
  const vendedores = [
    { id: 41, nome: "Beatriz Alves", ativo: 1 },
    { id: 42, nome: "Carlos Souto", ativo: true },
    { id: 43, nome: "Denise Prado", ativo: false },
  ];

  // appointments dated relative to today (local time of this process)
  const day = (offset) => {
    const d = new Date();
    d.setDate(d.getDate() + offset);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  };
  const fotografo = (id) => {
    const f = fotografos.find((x) => x.id === id);
    return f
      ? { fotografo_id: f.id, fotografo_nome: f.nome, fotografo_cor: f.cor }
      : { fotografo_id: null, fotografo_nome: null, fotografo_cor: null };
  };
  const formando = (id) => {
    const f = formandos.find((x) => x.id === id);
    if (!f)
      return {
        formando_id: null,
        formando_nome: null,
        formando_avatar: null,
        formando_telefone: null,
        formando_email: null,
        turma_nome: null,
      };
    return {
      formando_id: f.id,
      formando_nome: f.nome,
      formando_avatar: null,
      formando_telefone: "(31) 99876-5432",
      formando_email: `${f.nome.split(" ")[0].toLowerCase()}@formandos.test`,
      turma_nome: turmas.find((t) => t.id === f.turma_id)?.nome ?? null,
    };
  };
  const appointment = (a) => ({
    id: a.id,
    data_agendamento: day(a.dia),
    hora_inicio: a.inicio ?? null,
    hora_fim: a.fim ?? null,
    status: a.status,
    ...fotografo(a.fotografo),
    vendedor_id: a.vendedor ?? null,
    ...formando(a.formando),
    nome_externo: a.externo ?? null,
    telefone_externo: a.externo ? "(21) 3333-4444" : null,
    email_externo: a.externo ? "contato@carvalho.test" : null,
    servico_nome: a.servico ?? "Ensaio de Formatura",
    tipo_sessao: "Estúdio",
    local: a.local ?? null,
    endereco_estudio: "Rua das Acácias, 120 — Belo Horizonte",
    qtd_participantes: a.pessoas ?? 1,
    qtd_pets: a.pets ?? 0,
    possui_pcd: a.pcd ?? 0,
    observacoes: a.obs ?? null,
    observacoes_internas: null,
    selecao_id: a.selecao ?? null,
  });
  const agendamentos = [
    {
      id: 601,
      dia: 0,
      inicio: "09:00",
      fim: "10:00",
      status: "Pendente",
      fotografo: 31,
      vendedor: 41,
      formando: 501,
      pessoas: 3,
      pets: 1,
      pcd: 1,
      obs: "Trazer a beca.",
    },
    {
      id: 602,
      dia: 0,
      inicio: "09:30",
      fim: "10:30",
      status: "Confirmado",
      fotografo: 31,
      externo: "Família Carvalho",
      servico: "Ensaio de Família",
      pessoas: 4,
    },
    { id: 603, dia: 0, inicio: "14:00", status: "Realizado", fotografo: 32, vendedor: 42, formando: 504 },
    { id: 604, dia: 0, inicio: "15:00", fim: "16:00", status: "Cancelado", fotografo: 32, formando: 502 },
    { id: 605, dia: 0, inicio: "11:00", fim: "12:00", status: "Pendente", formando: 503, vendedor: 43 },
    { id: 606, dia: 0, inicio: "10:00", fim: "11:00", status: "Confirmado", fotografo: 33, formando: 502 },
    { id: 607, dia: 0, inicio: "16:30", fim: "17:30", status: "Reagendado", fotografo: 31, formando: 504 },
    { id: 608, dia: 1, inicio: "10:00", fim: "11:00", status: "Pendente", fotografo: 32, vendedor: 41, formando: 502 },
    {
      id: 609,
      dia: -1,
      inicio: "13:00",
      fim: "14:00",
      status: "Realizado",
      fotografo: 31,
      formando: 501,
      selecao: 301,
    },
    {
      id: 610,
      dia: -1,
      inicio: "15:00",
      fim: "16:00",
      status: "Realizado",
      fotografo: 32,
      formando: 503,
      selecao: 302,
    },
  ].map(appointment);

  // the financial situation of each graduate: instalment summaries
  const parcelas = {
    501: { total: 12, pagas: 12, atrasadas: 0, valor_atrasado: 0, proximo_vencimento: null },
    502: { total: 10, pagas: 6, atrasadas: 2, valor_atrasado: 540.5, proximo_vencimento: day(10) },
    503: { total: 8, pagas: 4, atrasadas: 0, valor_atrasado: 0, proximo_vencimento: day(12) },
    504: { total: 0, pagas: 0, atrasadas: 0, valor_atrasado: 0, proximo_vencimento: null },
  };

  const selecoes = [
    {
      id: 301,
      agendamento_id: 609,
      formando_id: 501,
      formando_nome: "Ana Beatriz Souza",
      formando_avatar: null,
      servico_nome: "Ensaio de Formatura",
      turma_nome: "Medicina UFMG 2024",
      status: "EmSelecao",
      em_producao: 0,
      total_fotos: 2,
      fotos_selecionadas: 1,
      liberado_app: 1,
      data_limite: day(20),
      fotografo_id: 31,
      vendedor_id: null,
      valor_total: 1890.0,
      created_at: iso(2024, 5, 2),
      fotos: [
        {
          id: 8001,
          nome: "ANA_001.jpg",
          nome_arquivo: "ANA_001.jpg",
          url_original: "/objects/selecoes/301/8001-original.png",
          url_thumbnail: "/objects/selecoes/301/8001-thumb.png",
          tamanho_bytes: 412_300,
          selecionada: 1,
        },
        {
          id: 8002,
          nome: "ANA_002.jpg",
          nome_arquivo: "ANA_002.jpg",
          url_original: "/objects/selecoes/301/8002-original.png",
          url_thumbnail: "",
          tamanho_bytes: 398_750,
          selecionada: 0,
        },
      ],
    },
    {
      id: 302,
      agendamento_id: 610,
      formando_id: 503,
      formando_nome: "Larissa Nogueira",
      formando_avatar: "/avatars/larissa.png",
      servico_nome: "Ensaio de Formatura",
      turma_nome: "Direito PUC-Rio 2024",
      status: "Concluida",
      em_producao: 1,
      total_fotos: 1,
      fotos_selecionadas: 1,
      liberado_app: 0,
      data_limite: day(5),
      fotografo_id: 32,
      vendedor_id: null,
      valor_total: 2450.5,
      created_at: iso(2024, 6, 18),
      fotos: [
        {
          id: 8003,
          nome: "LAR_001.jpg",
          nome_arquivo: "LAR_001.jpg",
          url_original: "/objects/selecoes/302/8003-original.png",
          url_thumbnail: "/objects/selecoes/302/8003-thumb.png",
          tamanho_bytes: 405_120,
          selecionada: 1,
        },
      ],
    },
    // a finished selection for the Esteira, named after the files its tests make: EST_001..003 on
    // disk (EST_002 as a DNG, EST_003 under an "_original" name), EST_004 only on the NAS, and one
    // photo the graduate did not select
    {
      id: 303,
      agendamento_id: null,
      formando_id: 502,
      formando_nome: "Bruno Esteves",
      formando_avatar: null,
      servico_nome: "Ensaio de Formatura",
      turma_nome: "Engenharia UFRJ 2025",
      status: "Concluida",
      em_producao: 0,
      total_fotos: 5,
      fotos_selecionadas: 4,
      liberado_app: 1,
      data_limite: day(15),
      fotografo_id: 31,
      vendedor_id: null,
      valor_total: 1200.0,
      created_at: iso(2025, 3, 10),
      fotos: ["EST_001.JPG", "EST_002.JPG", "EST_003.JPG", "EST_004.JPG", "EST_005.JPG"].map((nome, i) => ({
        id: 8101 + i,
        nome,
        nome_arquivo: nome,
        url_original: `/objects/selecoes/303/${8101 + i}-original.png`,
        url_thumbnail: `/objects/selecoes/303/${8101 + i}-thumb.png`,
        selecionada: i < 4 ? 1 : 0,
      })),
    },
  ];

  const entregas = [
    {
      id: 401,
      selecao_id: 302,
      formando_nome: "Larissa Nogueira",
      status: "pendente",
      token_publico: "entrega-larissa-7f3a",
      total_fotos: 0,
      fotos: [],
      created_at: iso(2024, 7, 1),
    },
    {
      id: 403,
      selecao_id: 303,
      formando_nome: "Bruno Esteves",
      status: "pendente",
      token_publico: "entrega-bruno-5c2d",
      total_fotos: 0,
      fotos: [],
      created_at: iso(2025, 3, 20),
    },
    {
      id: 402,
      selecao_id: null,
      formando_nome: "Thiago Ribeiro",
      status: "entregue",
      token_publico: "entrega-thiago-91bc",
      total_fotos: 0,
      fotos: [],
      created_at: iso(2025, 2, 14),
    },
  ];

  return {
    tenant,
    modules: { possui_lumivarda_tv: true },
    users,
    turmas,
    planos,
    extras,
    formandos,
    galerias,
    photos,
    pedidos,
    selecoes,
    entregas,
    agendamentos,
    fotografos,
    vendedores,
    parcelas,
    nextId: 10000,
  };
}

/** The user record as the backend sends it (no password, no test-only fields). */
export function publicUser(u) {
  const { password: _p, twoFactor: _t, channels: _c, phone: _ph, ...rest } = u;
  return rest;
}

/** A gallery record with every field the page reads (defaults for the ones not given). */
export function sampleGallery(fields) {
  return {
    descricao: null,
    tipo: "photoshoot",
    categoria: "fotos",
    codigo_turma_id: null,
    turma_nome: null,
    usuario_nome: null,
    foto_capa_url: null,
    qtd_fotos: 0,
    qtd_faces: 0,
    created_at: new Date().toISOString(),
    reconhecimento_facial_ativo: true,
    restricao_plano_ativa: false,
    restricao_extra_ativa: false,
    is_publica: true,
    planos: [],
    extras: [],
    ...fields,
  };
}

/**
 * A stored gallery photo; its addresses are object-storage paths made absolute when sent. Every
 * fourth photo of a gallery lives on the backend's own storage ("local") instead of the object
 * store; face_count is the number of faces its last reading indexed.
 */
export function samplePhoto(id, galeriaId, createdAt, n = 1) {
  const nome = `IMG_${String(4000 + id).padStart(4, "0")}.jpg`;
  return {
    id,
    galeria_id: galeriaId,
    nome_original: nome,
    nome_arquivo: `${id}-${nome}`,
    url_original: `/objects/galerias/${galeriaId}/${id}-original.png`,
    url_medium: `/objects/galerias/${galeriaId}/${id}-original.png`,
    url_thumbnail: `/objects/galerias/${galeriaId}/${id}-thumb.png`,
    largura: 640,
    altura: 427,
    tamanho: 180000 + n * 1024,
    storage_provider: n % 4 === 0 ? "local" : "s3",
    face_count: n % 3,
    created_at: createdAt,
  };
}
