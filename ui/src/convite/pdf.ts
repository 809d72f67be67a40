// The print PDF of an invitation batch, written byte by byte: each invitation is a JPEG file
// embedded unchanged and placed on pages, one per page or several per printer sheet with crop
// marks. Millimetres in, points out (pt = mm × 72 / 25.4, origin bottom-left).

export interface ConviteSheet {
  nome: string;
  /** mm */
  largura: number;
  altura: number;
}

export const conviteSheets: readonly ConviteSheet[] = [
  { nome: "A4 retrato", largura: 210, altura: 297 },
  { nome: "A4 paisagem", largura: 297, altura: 210 },
  { nome: "A3 retrato", largura: 297, altura: 420 },
  { nome: "A3 paisagem", largura: 420, altura: 297 },
  { nome: "Carta", largura: 216, altura: 279 },
];

/** The sheet of that name; the first one for an unknown name. */
export function conviteSheet(nome: string): ConviteSheet {
  return conviteSheets.find((s) => s.nome === nome) ?? conviteSheets[0];
}

export interface PdfImage {
  jpeg: Uint8Array;
  larguraPx: number;
  alturaPx: number;
}

export interface PdfFolha {
  largura: number;
  altura: number;
  margem: number;
  espacamento: number;
  colunas: number;
  linhas: number;
  marcasCorte: boolean;
}

export interface PdfOptions {
  modo: "pagina" | "folha";
  /** One invitation, bleed included, in mm. */
  conviteLargura: number;
  conviteAltura: number;
  titulo?: string;
  folha?: PdfFolha;
}

export interface PdfPlacement {
  imagemIdx: number;
  /** Bottom-left corner and size, pt. */
  x: number;
  y: number;
  largura: number;
  altura: number;
}

export interface PdfPage {
  largura: number;
  altura: number;
  marcas: boolean;
  itens: PdfPlacement[];
}

export const EMPTY_BATCH_MESSAGE = "Nenhum convite para gerar o PDF.";
const DEFAULT_TITLE = "Convites de formatura";
const PRODUCER = "Kestro Lumivarda - app_movrinel";

const pt = (mm: number) => (mm * 72) / 25.4;
const f2 = (v: number) => v.toFixed(2);

/** How many invitations fit a sheet, at least one each way. */
export function computeSheetGrid(
  sheet: { largura: number; altura: number; margem: number; espacamento: number },
  itemLargura: number,
  itemAltura: number,
): { colunas: number; linhas: number } {
  const usableW = sheet.largura - 2 * sheet.margem;
  const usableH = sheet.altura - 2 * sheet.margem;
  const g = sheet.espacamento;
  return {
    colunas: Math.max(1, Math.floor((usableW + g) / (itemLargura + g))),
    linhas: Math.max(1, Math.floor((usableH + g) / (itemAltura + g))),
  };
}

/** The pages of the batch: one per invitation, or a centred grid per sheet. */
export function imposeConvites(images: readonly unknown[], options: PdfOptions): PdfPage[] {
  const iw = pt(options.conviteLargura);
  const ih = pt(options.conviteAltura);
  const folha = options.folha;
  if (options.modo === "pagina" || !folha) {
    return images.map((_, i) => ({
      largura: iw,
      altura: ih,
      marcas: false,
      itens: [{ imagemIdx: i, x: 0, y: 0, largura: iw, altura: ih }],
    }));
  }
  const W = pt(folha.largura);
  const H = pt(folha.altura);
  const m = pt(folha.margem);
  const g = pt(folha.espacamento);
  const c = Math.max(1, folha.colunas);
  const r = Math.max(1, folha.linhas);
  const perSheet = c * r;
  const gw = c * iw + (c - 1) * g;
  const gh = r * ih + (r - 1) * g;
  const left = Math.max(m, (W - gw) / 2);
  const top = Math.min(H - m, (H + gh) / 2);
  const pages: PdfPage[] = [];
  for (let i = 0; i < images.length; i++) {
    const slot = i % perSheet;
    if (slot === 0) pages.push({ largura: W, altura: H, marcas: folha.marcasCorte, itens: [] });
    const col = slot % c;
    const row = Math.floor(slot / c);
    pages[pages.length - 1].itens.push({
      imagemIdx: i,
      x: left + col * (iw + g),
      y: top - (row + 1) * ih - row * g,
      largura: iw,
      altura: ih,
    });
  }
  return pages;
}

/** Eight 3 mm strokes 1 mm outside each image's corners, black, 0.5 pt wide. */
export function cropMarkOps(placements: readonly PdfPlacement[]): string {
  const len = pt(3);
  const off = pt(1);
  const lines = ["q", "0.5 w", "0 G"];
  const stroke = (x1: number, y1: number, x2: number, y2: number) =>
    lines.push(`${f2(x1)} ${f2(y1)} m ${f2(x2)} ${f2(y2)} l S`);
  for (const p of placements) {
    const L = p.x;
    const R = p.x + p.largura;
    const B = p.y;
    const T = p.y + p.altura;
    stroke(L - off - len, B, L - off, B);
    stroke(L - off - len, T, L - off, T);
    stroke(R + off, B, R + off + len, B);
    stroke(R + off, T, R + off + len, T);
    stroke(L, B - off - len, L, B - off);
    stroke(R, B - off - len, R, B - off);
    stroke(L, T + off, L, T + off + len);
    stroke(R, T + off, R, T + off + len);
  }
  lines.push("Q");
  return lines.join("\n");
}

/** Byte chunks of the file being written; JPEG bytes are kept by reference until `concluir`. */
export class PdfByteBuffer {
  partes: Uint8Array[] = [];
  tamanho = 0;

  get offset(): number {
    return this.tamanho;
  }

  /** One byte per character (its low 8 bits). */
  texto(s: string): void {
    const b = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i) & 0xff;
    this.bytes(b);
  }

  bytes(b: Uint8Array): void {
    this.partes.push(b);
    this.tamanho += b.length;
  }

  concluir(): Uint8Array {
    const out = new Uint8Array(this.tamanho);
    let at = 0;
    for (const p of this.partes) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
}

/** A PDF text string: printable ASCII as a literal string with "\", "(" and ")" escaped; any
 *  other text as UTF-16BE with the byte-order mark, in hexadecimal, so accents survive. */
export function pdfTextString(text: string): string {
  if (/^[\x20-\x7e]*$/.test(text)) return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
  let hex = "FEFF";
  for (let i = 0; i < text.length; i++) hex += text.charCodeAt(i).toString(16).toUpperCase().padStart(4, "0");
  return `<${hex}>`;
}

/** Pixel size from the first start-of-frame marker; 1 × 1 when there is none. */
export function jpegSize(bytes: Uint8Array): { largura: number; altura: number } {
  const u16 = (at: number) => (bytes[at] << 8) | bytes[at + 1];
  let pos = 2;
  while (pos < bytes.length - 9) {
    if (bytes[pos] !== 0xff) {
      pos++;
      continue;
    }
    const k = bytes[pos + 1];
    if (k >= 0xc0 && k <= 0xcf && k !== 0xc4 && k !== 0xc8 && k !== 0xcc)
      return { altura: u16(pos + 5), largura: u16(pos + 7) };
    pos += 2 + u16(pos + 2);
  }
  return { largura: 1, altura: 1 };
}

/** Base64 of the bytes, converted to text in slices of 32768 bytes. */
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += 32768) {
    parts.push(String.fromCharCode(...bytes.subarray(i, i + 32768)));
  }
  return btoa(parts.join(""));
}

/** The PDF file of the batch. */
export function buildConvitePdf(images: readonly PdfImage[], options: PdfOptions): Uint8Array {
  if (images.length === 0) throw new Error(EMPTY_BATCH_MESSAGE);
  const pages = imposeConvites(images, options);
  const n = images.length;
  const pageObj = (p: number) => 4 + n + 2 * p;
  const M = 3 + n + 2 * pages.length;
  const offsets: number[] = new Array(M + 1).fill(0);
  const out = new PdfByteBuffer();
  const obj = (num: number, dict: string) => {
    offsets[num] = out.offset;
    out.texto(`${num} 0 obj\n${dict}\n`);
  };
  const endobj = () => out.texto("endobj\n");

  out.texto("%PDF-1.4\n");
  out.bytes(new Uint8Array([0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a]));
  obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  endobj();
  const kids = pages.map((_, p) => `${pageObj(p)} 0 R`).join(" ");
  obj(2, `<< /Type /Pages /Count ${pages.length} /Kids [${kids}] >>`);
  endobj();
  obj(3, `<< /Title ${pdfTextString(options.titulo || DEFAULT_TITLE)} /Producer ${pdfTextString(PRODUCER)} >>`);
  endobj();
  images.forEach((img, i) => {
    obj(
      4 + i,
      `<< /Type /XObject /Subtype /Image /Name /Im${i} /Width ${img.larguraPx} /Height ${img.alturaPx} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${img.jpeg.length} >>`,
    );
    out.texto("stream\n");
    out.bytes(img.jpeg);
    out.texto("\nendstream\n");
    endobj();
  });
  pages.forEach((page, p) => {
    const num = pageObj(p);
    const used: number[] = [];
    for (const it of page.itens) if (!used.includes(it.imagemIdx)) used.push(it.imagemIdx);
    const resources = used.map((i) => `/Im${i} ${4 + i} 0 R`).join(" ");
    obj(
      num,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${f2(page.largura)} ${f2(page.altura)}] /Resources << /XObject << ${resources} >> >> /Contents ${num + 1} 0 R >>`,
    );
    endobj();
    let content = page.itens
      .map((it) => `q ${f2(it.largura)} 0 0 ${f2(it.altura)} ${f2(it.x)} ${f2(it.y)} cm /Im${it.imagemIdx} Do Q`)
      .join("\n");
    if (page.marcas) content += `\n${cropMarkOps(page.itens)}`;
    obj(num + 1, `<< /Length ${content.length} >>`);
    out.texto(`stream\n${content}\nendstream\n`);
    endobj();
  });
  const xref = out.offset;
  let table = `xref\n0 ${M + 1}\n0000000000 65535 f \n`;
  for (let i = 1; i <= M; i++) table += `${String(offsets[i]).padStart(10, "0")} 00000 n \n`;
  out.texto(table);
  out.texto(`trailer\n<< /Size ${M + 1} /Root 1 0 R /Info 3 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return out.concluir();
}
