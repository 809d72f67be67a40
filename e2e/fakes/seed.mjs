// Sample data of the fake backend: one studio tenant with its people, classes, galleries,
// selections, deliveries and appointments. Every call returns a fresh copy.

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
    { id: 101, nome: "Medicina UFMG 2024", codigo: "MED-UFMG-24", instituicao: "UFMG", ano: 2024 },
    { id: 102, nome: "Direito PUC-Rio 2024", codigo: "DIR-PUCRIO-24", instituicao: "PUC-Rio", ano: 2024 },
    { id: 103, nome: "Engenharia Civil USP 2025", codigo: "ECV-USP-25", instituicao: "USP", ano: 2025 },
  ];

  const formandos = [
    { id: 501, usuario_id: 9001, nome: "Ana Beatriz Souza", turma_id: 101 },
    { id: 502, usuario_id: 9002, nome: "João Pedro Martins", turma_id: 101 },
    { id: 503, usuario_id: 9003, nome: "Larissa Nogueira", turma_id: 102 },
    { id: 504, usuario_id: 9004, nome: "Thiago Ribeiro", turma_id: 103 },
  ];

  const galleryDefs = [
    { id: 201, nome: "Colação de Grau — Medicina UFMG", categoria: "fotos", turma: 101, fotos: 12, criada: iso(2024, 3, 5) },
    { id: 202, nome: "Baile de Formatura — Direito PUC-Rio", categoria: "selecao-pedido", turma: 102, fotos: 8, criada: iso(2024, 4, 12) },
    { id: 203, nome: "Ensaio Externo — Engenharia Civil USP", categoria: "facial-formandos", turma: 103, fotos: 6, criada: iso(2025, 1, 20) },
  ];

  let photoId = 7000;
  const photos = [];
  const galerias = galleryDefs.map((g) => {
    const turma = turmas.find((t) => t.id === g.turma);
    for (let n = 1; n <= g.fotos; n++) {
      const id = ++photoId;
      const nome = `IMG_${String(4000 + id).padStart(4, "0")}.jpg`;
      photos.push({
        id,
        galeria_id: g.id,
        nome,
        filename: nome,
        url_original: `/objects/galerias/${g.id}/${id}-original.png`,
        url_thumbnail: `/objects/galerias/${g.id}/${id}-thumb.png`,
        largura: 640,
        altura: 427,
        tamanho: 180000 + n * 1024,
        storage_provider: "s3",
        faces: n % 3,
        created_at: g.criada,
      });
    }
    return {
      id: g.id,
      nome: g.nome,
      categoria: g.categoria,
      codigo_turma_id: turma.id,
      turma_nome: turma.nome,
      status: "ativa",
      publica: true,
      total_fotos: g.fotos,
      capa_url: `/objects/galerias/${g.id}/${photoId - g.fotos + 1}-thumb.png`,
      created_at: g.criada,
      updated_at: g.criada,
    };
  });

  const selecoes = [
    {
      id: 301,
      formando_id: 501,
      formando_nome: "Ana Beatriz Souza",
      turma_nome: "Medicina UFMG 2024",
      status: "em_selecao",
      em_producao: 0,
      total_fotos: 2,
      valor_total: 1890.0,
      created_at: iso(2024, 5, 2),
      fotos: [
        { id: 8001, nome: "ANA_001.jpg", url_original: "/objects/selecoes/301/8001-original.png", url_thumbnail: "/objects/selecoes/301/8001-thumb.png" },
        { id: 8002, nome: "ANA_002.jpg", url_original: "/objects/selecoes/301/8002-original.png", url_thumbnail: "" },
      ],
    },
    {
      id: 302,
      formando_id: 503,
      formando_nome: "Larissa Nogueira",
      turma_nome: "Direito PUC-Rio 2024",
      status: "em_producao",
      em_producao: 1,
      total_fotos: 1,
      valor_total: 2450.5,
      created_at: iso(2024, 6, 18),
      fotos: [{ id: 8003, nome: "LAR_001.jpg", url_original: "/objects/selecoes/302/8003-original.png", url_thumbnail: "/objects/selecoes/302/8003-thumb.png" }],
    },
  ];

  const entregas = [
    { id: 401, selecao_id: 302, formando_nome: "Larissa Nogueira", status: "pendente", token_publico: "entrega-larissa-7f3a", total_fotos: 0, fotos: [], created_at: iso(2024, 7, 1) },
    { id: 402, selecao_id: null, formando_nome: "Thiago Ribeiro", status: "entregue", token_publico: "entrega-thiago-91bc", total_fotos: 0, fotos: [], created_at: iso(2025, 2, 14) },
  ];

  const agendamentos = [
    { id: 601, formando_id: 501, formando_nome: "Ana Beatriz Souza", nome_externo: "", tipo: "Sessão de estúdio", data: "2024-03-05", hora_inicio: "09:00", hora_fim: "10:00", fotografo_nome: "Rafael Lima", status: "confirmado" },
    { id: 602, formando_id: null, formando_nome: "", nome_externo: "Família Carvalho", tipo: "Ensaio externo", data: "2024-03-07", hora_inicio: "15:30", hora_fim: "17:00", fotografo_nome: "Rafael Lima", status: "pendente" },
    { id: 603, formando_id: 504, formando_nome: "Thiago Ribeiro", nome_externo: "", tipo: "Escolha de fotos", data: "2024-03-12", hora_inicio: "14:00", hora_fim: "15:00", fotografo_nome: "Mariana Costa", status: "confirmado" },
  ];

  return {
    tenant,
    modules: { possui_lumivarda_tv: true },
    users,
    turmas,
    formandos,
    galerias,
    photos,
    selecoes,
    entregas,
    agendamentos,
    nextId: 10000,
  };
}

/** The user record as the backend sends it (no password, no test-only fields). */
export function publicUser(u) {
  const { password: _p, twoFactor: _t, channels: _c, phone: _ph, ...rest } = u;
  return rest;
}
