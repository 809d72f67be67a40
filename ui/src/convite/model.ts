// The invitation model: layouts with their page, art and elements, batch items, ready sizes and
// fonts, the text variables and the text operations. Pure functions over plain records.

export type Encaixe = "cover" | "contain" | "esticar";
export type FormaRecorte = "retangulo" | "arredondado" | "circulo" | "elipse" | "losango" | "arco";
export type Caixa = "normal" | "maiusculas" | "minusculas" | "capitalizado";

export interface ConviteSombra {
  ativa: boolean;
  x: number;
  y: number;
  desfoque: number;
  cor: string;
}
export interface ConviteBorda {
  largura: number;
  cor: string;
}
export interface ConviteFiltro {
  brilho: number;
  contraste: number;
  saturacao: number;
  sepia: number;
  desfoque: number;
}
export interface ConviteCampo {
  chave: string;
  label: string;
  valor: string;
}

interface ElementoBase {
  id: string;
  nome: string;
  x: number;
  y: number;
  largura: number;
  altura: number;
  rotacao: number;
  opacidade: number;
  visivel: boolean;
  travado: boolean;
}
export interface ConviteFotoElemento extends ElementoBase {
  tipo: "foto";
  indiceFoto: number;
  encaixe: Encaixe;
  forma: FormaRecorte;
  raio: number;
  borda: ConviteBorda;
  sombra: ConviteSombra;
  filtro: ConviteFiltro;
  espelhar: boolean;
  zoom: number;
  offsetX: number;
  offsetY: number;
  mascaraUrl: string | null;
}
export interface ConviteTextoElemento extends ElementoBase {
  tipo: "texto";
  texto: string;
  fonte: string;
  tamanho: number;
  peso: number;
  italico: boolean;
  sublinhado: boolean;
  cor: string;
  alinhamento: "esquerda" | "centro" | "direita";
  alinhamentoVertical: "topo" | "meio" | "base";
  alturaLinha: number;
  espacamento: number;
  caixa: Caixa;
  autoAjuste: boolean;
  quebrar: boolean;
  contorno: ConviteBorda;
  sombra: ConviteSombra;
  fundo: string | null;
  fundoRaio: number;
}
export interface ConviteImagemElemento extends ElementoBase {
  tipo: "imagem";
  fonte: string | null;
  encaixe: Encaixe;
  forma: FormaRecorte;
  raio: number;
  filtro: ConviteFiltro;
  sombra: ConviteSombra;
}
export interface ConviteFormaElemento extends ElementoBase {
  tipo: "forma";
  forma: FormaRecorte | "linha";
  cor: string;
  raio: number;
  borda: ConviteBorda;
  sombra: ConviteSombra;
}
export type ConviteElemento = ConviteFotoElemento | ConviteTextoElemento | ConviteImagemElemento | ConviteFormaElemento;

export interface ConvitePagina {
  largura: number;
  altura: number;
  dpi: number;
  sangria: number;
  fundo: string;
  marcasCorte: boolean;
}
export interface ConviteArte {
  url: string | null;
  dataUrl: string | null;
  s3Key: string | null;
  largura: number | null;
  altura: number | null;
  encaixe: Encaixe;
  opacidade: number;
  camada: "fundo" | "frente";
  ordem: number | null;
}
export interface ConviteLayout {
  version: number;
  id: string;
  serverId: number | null;
  nome: string;
  descricao: string;
  codigoTurmaId: number | null;
  turmaNome: string | null;
  pagina: ConvitePagina;
  arte: ConviteArte;
  elementos: ConviteElemento[];
  campos: ConviteCampo[];
  padraoNomeArquivo: string;
  atualizadoEm: string;
}

export interface ConviteFoto {
  fotoId: number;
  nomeArquivo: string;
  url: string;
  thumbUrl: string;
  origem: "convite" | "selecao" | "galeria" | "local";
  localPath?: string;
}
export interface ConviteEnquadramento {
  zoom: number;
  offsetX: number;
  offsetY: number;
}
export interface ConviteItem {
  id: string;
  formandoId: number | null;
  formandoNome: string;
  nomeConvite: string | null;
  email: string | null;
  turmaNome: string | null;
  turmaCodigo: string | null;
  selecaoId: number | null;
  fotos: ConviteFoto[];
  enquadramento: Record<string, ConviteEnquadramento>;
  overrides: Record<string, string>;
  incluir: boolean;
}

export const conviteSizePresets: readonly { nome: string; largura: number; altura: number }[] = [
  { nome: "Convite 10×15", largura: 100, altura: 150 },
  { nome: "Convite 13×18", largura: 130, altura: 180 },
  { nome: "Convite 15×21 (A5)", largura: 148, altura: 210 },
  { nome: "Quadrado 15×15", largura: 150, altura: 150 },
  { nome: "Cartão 9×5", largura: 90, altura: 50 },
  { nome: "A4", largura: 210, altura: 297 },
  { nome: "A6", largura: 105, altura: 148 },
];

export const conviteFonts: readonly { label: string; fonte: string }[] = [
  { label: "Georgia (serifada)", fonte: "Georgia, 'Times New Roman', serif" },
  { label: "Times New Roman", fonte: "'Times New Roman', Times, serif" },
  { label: "Playfair / Didot", fonte: "'Playfair Display', Didot, 'Bodoni MT', serif" },
  { label: "Garamond", fonte: "Garamond, 'EB Garamond', serif" },
  { label: "Helvetica / Arial", fonte: "Helvetica, Arial, sans-serif" },
  { label: "Avenir / Futura", fonte: "Avenir, 'Avenir Next', Futura, sans-serif" },
  { label: "Verdana", fonte: "Verdana, Geneva, sans-serif" },
  { label: "Courier (máquina)", fonte: "'Courier New', Courier, monospace" },
  { label: "Cursiva (script)", fonte: "'Snell Roundhand', 'Brush Script MT', cursive" },
];

export const conviteVariables: readonly { chave: string; label: string }[] = [
  { chave: "nome", label: "Nome do formando" },
  { chave: "primeiro_nome", label: "Primeiro nome" },
  { chave: "ultimo_nome", label: "Último sobrenome" },
  { chave: "nome_convite", label: "Nome escolhido para o convite" },
  { chave: "turma", label: "Nome da turma" },
  { chave: "codigo_turma", label: "Código da turma" },
  { chave: "curso", label: "Curso (parte do nome da turma)" },
  { chave: "ano", label: "Ano (parte do nome da turma)" },
  { chave: "email", label: "E-mail do formando" },
  { chave: "indice", label: "Posição na lista" },
  { chave: "total", label: "Total de convites do lote" },
];

export const mmToPx = (mm: number, dpi: number) => (mm * dpi) / 25.4;
export const ptToPx = (pt: number, dpi: number) => (pt * dpi) / 72;

/** prefix, "_", the time in base 36 and six random base-36 characters. */
export function newConviteId(prefix = "el"): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `${prefix}_${Date.now().toString(36)}${tail}`;
}

// ---- defaults -------------------------------------------------------------------------------

const sombraPadrao = (): ConviteSombra => ({ ativa: false, x: 0, y: 1, desfoque: 2, cor: "rgba(0,0,0,0.35)" });
const filtroPadrao = (): ConviteFiltro => ({ brilho: 1, contraste: 1, saturacao: 1, sepia: 0, desfoque: 0 });
const base = (tipo: string, nome: string): ElementoBase => ({
  id: newConviteId(tipo),
  nome,
  x: 10,
  y: 10,
  largura: 50,
  altura: 50,
  rotacao: 0,
  opacidade: 1,
  visivel: true,
  travado: false,
});

export function newPhotoElement(slot = 0): ConviteFotoElemento {
  return {
    ...base("foto", slot === 0 ? "Foto do formando" : `Foto ${slot + 1}`),
    tipo: "foto",
    indiceFoto: slot,
    encaixe: "cover",
    forma: "retangulo",
    raio: 0,
    borda: { largura: 0, cor: "#ffffff" },
    sombra: sombraPadrao(),
    filtro: filtroPadrao(),
    espelhar: false,
    zoom: 1,
    offsetX: 0,
    offsetY: 0,
    mascaraUrl: null,
  };
}

export function newTextElement(texto = "{nome}"): ConviteTextoElemento {
  return {
    ...base("texto", "Texto"),
    largura: 70,
    altura: 12,
    tipo: "texto",
    texto,
    fonte: "Georgia, 'Times New Roman', serif",
    tamanho: 14,
    peso: 400,
    italico: false,
    sublinhado: false,
    cor: "#1a1a1a",
    alinhamento: "centro",
    alinhamentoVertical: "meio",
    alturaLinha: 1.2,
    espacamento: 0,
    caixa: "normal",
    autoAjuste: true,
    quebrar: true,
    contorno: { largura: 0, cor: "#000000" },
    sombra: sombraPadrao(),
    fundo: null,
    fundoRaio: 0,
  };
}

export function newImageElement(): ConviteImagemElemento {
  return {
    ...base("imagem", "Imagem"),
    tipo: "imagem",
    fonte: null,
    encaixe: "contain",
    forma: "retangulo",
    raio: 0,
    filtro: filtroPadrao(),
    sombra: sombraPadrao(),
  };
}

export function newShapeElement(): ConviteFormaElemento {
  return {
    ...base("forma", "Forma"),
    tipo: "forma",
    forma: "retangulo",
    cor: "#d4af37",
    raio: 0,
    borda: { largura: 0, cor: "#000000" },
    sombra: sombraPadrao(),
  };
}

const defaultCampos = (): ConviteCampo[] => [
  { chave: "data_evento", label: "Data do evento", valor: "" },
  { chave: "local", label: "Local", valor: "" },
  { chave: "horario", label: "Horário", valor: "" },
];

function defaultElementos(): ConviteElemento[] {
  const foto = {
    ...newPhotoElement(0),
    x: 10,
    y: 10,
    largura: 80,
    altura: 100,
    forma: "arredondado" as const,
    raio: 3,
  };
  const nome = {
    ...newTextElement("{nome_convite}"),
    nome: "Nome",
    x: 10,
    y: 116,
    largura: 80,
    altura: 14,
    tamanho: 18,
    caixa: "capitalizado" as const,
  };
  const turma = {
    ...newTextElement("{turma}"),
    nome: "Turma",
    x: 10,
    y: 131,
    largura: 80,
    altura: 8,
    tamanho: 10,
    cor: "#6b6b6b",
    caixa: "maiusculas" as const,
    espacamento: 1.5,
  };
  return [foto, nome, turma];
}

export function newConviteLayout(codigoTurmaId: number | null = null, turmaNome: string | null = null): ConviteLayout {
  return {
    version: 1,
    id: newConviteId("tpl"),
    serverId: null,
    nome: codigoTurmaId !== null && turmaNome ? `Convite ${turmaNome}` : "Novo layout de convite",
    descricao: "",
    codigoTurmaId,
    turmaNome,
    pagina: { largura: 100, altura: 150, dpi: 300, sangria: 0, fundo: "#ffffff", marcasCorte: false },
    arte: {
      url: null,
      dataUrl: null,
      s3Key: null,
      largura: null,
      altura: null,
      encaixe: "cover",
      opacidade: 1,
      camada: "fundo",
      ordem: null,
    },
    elementos: defaultElementos(),
    campos: defaultCampos(),
    padraoNomeArquivo: "{indice}-{nome}",
    atualizadoEm: new Date().toISOString(),
  };
}

// ---- normalisation --------------------------------------------------------------------------

type Raw = Record<string, unknown>;
const isObject = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const numOrNull = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
const name = (v: unknown, d: string) => (typeof v === "string" && v !== "" ? v : d);
const textOrNull = (v: unknown) => (typeof v === "string" ? v : null);
function choice<T extends string>(v: unknown, allowed: readonly T[], d: T): T {
  return typeof v === "string" && (allowed as readonly string[]).includes(v) ? (v as T) : d;
}

const ENCAIXES = ["cover", "contain", "esticar"] as const;
const FORMAS = ["retangulo", "arredondado", "circulo", "elipse", "losango", "arco"] as const;

function normSombra(v: unknown): ConviteSombra {
  const s = isObject(v) ? v : {};
  const d = sombraPadrao();
  return {
    ativa: bool(s.ativa, d.ativa),
    x: num(s.x, d.x),
    y: num(s.y, d.y),
    desfoque: num(s.desfoque, d.desfoque),
    cor: name(s.cor, d.cor),
  };
}
function normBorda(v: unknown, cor: string): ConviteBorda {
  const b = isObject(v) ? v : {};
  return { largura: num(b.largura, 0), cor: name(b.cor, cor) };
}
function normFiltro(v: unknown): ConviteFiltro {
  const f = isObject(v) ? v : {};
  const d = filtroPadrao();
  return {
    brilho: num(f.brilho, d.brilho),
    contraste: num(f.contraste, d.contraste),
    saturacao: num(f.saturacao, d.saturacao),
    sepia: num(f.sepia, d.sepia),
    desfoque: num(f.desfoque, d.desfoque),
  };
}

export function normalizeConviteElemento(value: unknown): ConviteElemento {
  const v = isObject(value) ? value : {};
  const tipo = choice(v.tipo, ["foto", "texto", "imagem", "forma"] as const, "forma");
  const common: ElementoBase = {
    id: name(v.id, newConviteId("el")),
    nome: name(v.nome, "Elemento"),
    x: num(v.x, 0),
    y: num(v.y, 0),
    largura: num(v.largura, 20),
    altura: num(v.altura, 20),
    rotacao: num(v.rotacao, 0),
    opacidade: num(v.opacidade, 1),
    visivel: bool(v.visivel, true),
    travado: bool(v.travado, false),
  };
  if (tipo === "foto") {
    const slot = num(v.indiceFoto, 0);
    return {
      ...common,
      tipo,
      indiceFoto: slot,
      encaixe: choice(v.encaixe, ENCAIXES, "cover"),
      forma: choice(v.forma, FORMAS, "retangulo"),
      raio: num(v.raio, 0),
      borda: normBorda(v.borda, "#ffffff"),
      sombra: normSombra(v.sombra),
      filtro: normFiltro(v.filtro),
      espelhar: bool(v.espelhar, false),
      zoom: num(v.zoom, 1),
      offsetX: num(v.offsetX, 0),
      offsetY: num(v.offsetY, 0),
      mascaraUrl: textOrNull(v.mascaraUrl),
    };
  }
  if (tipo === "texto") {
    const d = newTextElement();
    return {
      ...common,
      tipo,
      texto: typeof v.texto === "string" ? v.texto : "{nome}",
      fonte: name(v.fonte, d.fonte),
      tamanho: num(v.tamanho, d.tamanho),
      peso: num(v.peso, d.peso),
      italico: bool(v.italico, false),
      sublinhado: bool(v.sublinhado, false),
      cor: name(v.cor, d.cor),
      alinhamento: choice(v.alinhamento, ["esquerda", "centro", "direita"] as const, "centro"),
      alinhamentoVertical: choice(v.alinhamentoVertical, ["topo", "meio", "base"] as const, "meio"),
      alturaLinha: num(v.alturaLinha, d.alturaLinha),
      espacamento: num(v.espacamento, 0),
      caixa: choice(v.caixa, ["normal", "maiusculas", "minusculas", "capitalizado"] as const, "normal"),
      autoAjuste: bool(v.autoAjuste, true),
      quebrar: bool(v.quebrar, true),
      contorno: normBorda(v.contorno, "#000000"),
      sombra: normSombra(v.sombra),
      fundo: textOrNull(v.fundo),
      fundoRaio: num(v.fundoRaio, 0),
    };
  }
  if (tipo === "imagem") {
    return {
      ...common,
      tipo,
      fonte: textOrNull(v.fonte),
      encaixe: choice(v.encaixe, ENCAIXES, "contain"),
      forma: choice(v.forma, FORMAS, "retangulo"),
      raio: num(v.raio, 0),
      filtro: normFiltro(v.filtro),
      sombra: normSombra(v.sombra),
    };
  }
  return {
    ...common,
    tipo: "forma",
    forma: choice(v.forma, [...FORMAS, "linha"] as const, "retangulo"),
    cor: name(v.cor, "#d4af37"),
    raio: num(v.raio, 0),
    borda: normBorda(v.borda, "#000000"),
    sombra: normSombra(v.sombra),
  };
}

const campoKey = (k: string) => k.toLowerCase().replace(/[^a-z0-9_]/g, "_");

/** Every field present and of its type; unusable values take their defaults. */
export function normalizeConviteLayout(
  value: unknown,
  turma?: { codigoTurmaId: number | null; turmaNome: string | null },
): ConviteLayout {
  const d = newConviteLayout(turma?.codigoTurmaId ?? null, turma?.turmaNome ?? null);
  if (!isObject(value)) return d;
  const p = isObject(value.pagina) ? value.pagina : {};
  const a = isObject(value.arte) ? value.arte : {};
  return {
    version: num(value.version, 1),
    id: name(value.id, d.id),
    serverId: numOrNull(value.serverId),
    nome: name(value.nome, d.nome),
    descricao: typeof value.descricao === "string" ? value.descricao : "",
    codigoTurmaId: numOrNull(value.codigoTurmaId) ?? turma?.codigoTurmaId ?? null,
    turmaNome: typeof value.turmaNome === "string" ? value.turmaNome : (turma?.turmaNome ?? null),
    pagina: {
      largura: num(p.largura, d.pagina.largura),
      altura: num(p.altura, d.pagina.altura),
      dpi: num(p.dpi, d.pagina.dpi),
      sangria: num(p.sangria, d.pagina.sangria),
      fundo: name(p.fundo, d.pagina.fundo),
      marcasCorte: bool(p.marcasCorte, false),
    },
    arte: {
      url: textOrNull(a.url),
      dataUrl: textOrNull(a.dataUrl),
      s3Key: textOrNull(a.s3Key),
      largura: numOrNull(a.largura),
      altura: numOrNull(a.altura),
      encaixe: choice(a.encaixe, ENCAIXES, "cover"),
      opacidade: num(a.opacidade, 1),
      camada: choice(a.camada, ["fundo", "frente"] as const, "fundo"),
      ordem: numOrNull(a.ordem),
    },
    elementos: Array.isArray(value.elementos)
      ? value.elementos.filter(isObject).map(normalizeConviteElemento)
      : d.elementos,
    campos: Array.isArray(value.campos)
      ? value.campos
          .filter((c): c is Raw => isObject(c) && typeof c.chave === "string")
          .map((c) => {
            const chave = campoKey(c.chave as string);
            return { chave, label: name(c.label, chave), valor: typeof c.valor === "string" ? c.valor : "" };
          })
      : d.campos,
    padraoNomeArquivo: name(value.padraoNomeArquivo, d.padraoNomeArquivo),
    atualizadoEm: name(value.atualizadoEm, d.atualizadoEm),
  };
}

// ---- page orientation and the art layer -------------------------------------------------------

export function pageOrientation(pagina: { largura: number; altura: number }): "retrato" | "paisagem" {
  return pagina.largura > pagina.altura ? "paisagem" : "retrato";
}

const round1 = (v: number) => Math.round(v * 10) / 10;
const clampTo = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function setPageOrientation(layout: ConviteLayout, o: "retrato" | "paisagem"): ConviteLayout {
  if (pageOrientation(layout.pagina) === o) return layout;
  const largura = layout.pagina.altura;
  const altura = layout.pagina.largura;
  return {
    ...layout,
    pagina: { ...layout.pagina, largura, altura },
    elementos: layout.elementos.map((e) => ({
      ...e,
      x: round1(clampTo(e.x, 0, Math.max(0, largura - e.largura))),
      y: round1(clampTo(e.y, 0, Math.max(0, altura - e.altura))),
    })),
  };
}

export function artLayerIndex(layout: ConviteLayout): number {
  const n = layout.elementos.length;
  const raw = typeof layout.arte.ordem === "number" ? layout.arte.ordem : layout.arte.camada === "frente" ? n : 0;
  return clampTo(raw, 0, n);
}

export function moveArtLayer(layout: ConviteLayout, delta: number): ConviteLayout {
  const n = layout.elementos.length;
  const ordem = clampTo(artLayerIndex(layout) + delta, 0, n);
  return { ...layout, arte: { ...layout.arte, ordem, camada: ordem >= n ? "frente" : "fundo" } };
}

export function setArtLayer(layout: ConviteLayout, camada: "fundo" | "frente"): ConviteLayout {
  return { ...layout, arte: { ...layout.arte, camada, ordem: camada === "frente" ? layout.elementos.length : 0 } };
}

/** New element list; an art above every element stays on top. */
export function replaceElements(layout: ConviteLayout, elementos: ConviteElemento[]): ConviteLayout {
  const oldN = layout.elementos.length;
  const index = artLayerIndex(layout);
  const moved = index >= oldN ? index + (elementos.length - oldN) : index;
  return { ...layout, elementos, arte: { ...layout.arte, ordem: clampTo(moved, 0, elementos.length) } };
}

// ---- text ---------------------------------------------------------------------------------------

const LOWER_PARTICLES = new Set(["de", "da", "do", "das", "dos", "e", "di", "du", "del", "la"]);

const upperFirst = (w: string) => w.charAt(0).toLocaleUpperCase("pt-BR") + w.slice(1);

// A name joined by an apostrophe or a hyphen is capitalised part by part: O'Neill, D'Ávila, Ana-Maria.
const capitalizeWord = (w: string) =>
  w
    .split(/(?<=['’-])/)
    .map(upperFirst)
    .join("");

export function capitalizeName(text: string): string {
  return text
    .toLocaleLowerCase("pt-BR")
    .split(/\s+/)
    .filter(Boolean)
    .map((w, i) => (i > 0 && LOWER_PARTICLES.has(w) ? w : capitalizeWord(w)))
    .join(" ");
}

export function applyTextCase(text: string, caixa: string): string {
  if (caixa === "maiusculas") return text.toLocaleUpperCase("pt-BR");
  if (caixa === "minusculas") return text.toLocaleLowerCase("pt-BR");
  if (caixa === "capitalizado") return capitalizeName(text);
  return text;
}

export function splitClassName(nome: string): { curso: string; ano: string } {
  const t = (nome ?? "").trim();
  const m = /^(.*?)[\s-]*((?:19|20)\d{2})\s*$/.exec(t);
  return m ? { curso: m[1].trim(), ano: m[2] } : { curso: t, ano: "" };
}

export function substituteVariables(
  text: string,
  variables: Record<string, string | number | null | undefined>,
): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (_m, key: string) => {
    const v = variables[key.toLowerCase()];
    return v === null || v === undefined ? "" : String(v);
  });
}

export function buildVariables(
  layout: ConviteLayout,
  item: ConviteItem,
  index: number,
  total: number,
): Record<string, string> {
  const words = (item.formandoNome ?? "").trim().split(/\s+/).filter(Boolean);
  const turma = item.turmaNome || layout.turmaNome || "";
  const { curso, ano } = splitClassName(item.turmaNome || layout.turmaNome || "");
  const vars: Record<string, string> = {
    nome: item.formandoNome ?? "",
    primeiro_nome: words[0] ?? "",
    ultimo_nome: words.length >= 2 ? words[words.length - 1] : "",
    nome_convite: item.nomeConvite || item.formandoNome || "",
    turma,
    codigo_turma: item.turmaCodigo ?? "",
    curso,
    ano,
    email: item.email ?? "",
    indice: String(index + 1).padStart(String(total).length, "0"),
    total: String(total),
  };
  for (const c of layout.campos) vars[c.chave] = c.valor;
  for (const [k, v] of Object.entries(item.overrides ?? {})) vars[k.toLowerCase()] = v;
  return vars;
}

export function sampleVariables(layout: ConviteLayout): Record<string, string> {
  const vars: Record<string, string> = {
    nome: "Ana Beatriz Souza Lima",
    primeiro_nome: "Ana",
    ultimo_nome: "Lima",
    nome_convite: "Ana Beatriz",
    turma: layout.turmaNome || "Medicina 2026",
    codigo_turma: "MED26",
    curso: "Medicina",
    ano: "2026",
    email: "ana.lima@exemplo.com.br",
    indice: "01",
    total: "48",
  };
  for (const c of layout.campos) vars[c.chave] = c.valor || c.label;
  return vars;
}

// Latin letters that no decomposition turns into ASCII, written as they are usually spelled without them.
const LATIN_LETTERS: Readonly<Record<string, string>> = {
  Æ: "AE",
  æ: "ae",
  Ø: "O",
  ø: "o",
  Œ: "OE",
  œ: "oe",
  ß: "ss",
  Ł: "L",
  ł: "l",
  Đ: "D",
  đ: "d",
  Ð: "D",
  ð: "d",
  Þ: "Th",
  þ: "th",
  ı: "i",
};

/** A file name of ASCII letters, digits, "_", "." and "-", at most 80 characters, plus the extension. */
export function conviteFileName(nome: string, extension: string): string {
  const stem =
    (nome || "convite")
      .replace(/[ÆæØøŒœßŁłĐđÐðÞþı]/g, (c) => LATIN_LETTERS[c])
      .normalize("NFD")
      .replace(/[\u0300-\u036f]/g, "")
      .replace(/[^A-Za-z0-9_ .-]/g, "")
      .replace(/ +/g, "-")
      .replace(/-+/g, "-")
      .replace(/^-+|-+$/g, "")
      .slice(0, 80) || "convite";
  return `${stem}.${extension}`;
}

/** The invitation part of the Esteira's state: the class, the layout and one item per graduate. */
export interface ConviteState {
  codigoTurmaId: number | null;
  turmaNome: string | null;
  turmaCodigo: string | null;
  layoutId: string | null;
  itens: ConviteItem[];
}

export function newConviteState(): ConviteState {
  return { codigoTurmaId: null, turmaNome: null, turmaCodigo: null, layoutId: null, itens: [] };
}
