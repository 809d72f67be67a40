// Texts of failures as users read them. Native commands answer "Portuguese phrase: underlying
// error", and the underlying error of a network call, an image decoder or ffprobe is the
// library's English text; the page's own image decoding fails with the engine's English text.
// Here the Portuguese phrase is kept, the common causes (unreachable or unknown host, refused
// connection, timeout, certificate, TLS, unreadable image or video) become Portuguese, and the
// original text goes to the application log, where support still finds the technical detail.
import { invokeCommand, isDesktopShell } from "../shell/core";

const IMAGE_UNREADABLE = "Não foi possível ler a imagem: o arquivo está danificado ou em um formato não suportado.";

// Where the HTTP client's English text begins: its top-level texts and its causes.
const TRANSPORT_STARTS = [
  "error sending request",
  "error reading response body",
  "error trying to connect",
  "error connecting through the proxy",
  "dns error",
  "operation timed out",
  "tls handshake failed",
  "invalid peer certificate",
  "connection refused",
  "connection reset",
  "connection closed before message completed",
  "could not resolve",
];

// The cause of a transport failure, first match wins: a timeout during the handshake is a
// timeout, a refused certificate is not a generic TLS failure.
const TRANSPORT_CAUSES: ReadonlyArray<[RegExp, string]> = [
  [/certificate|self[- ]signed/i, "o certificado de segurança do servidor não é válido ou não é confiável"],
  [/timed out|timeout/i, "o servidor não respondeu a tempo"],
  [
    /dns error|could not resolve|failed to lookup/i,
    "o endereço do servidor não foi encontrado; confira o nome ou o IP",
  ],
  [/connection refused/i, "o servidor recusou a conexão; confira o endereço e a porta"],
  [/network is unreachable|no route to host/i, "o servidor não pode ser alcançado a partir desta rede"],
  [/\btls\b|\bssl\b/i, "a conexão segura (HTTPS) com o servidor falhou"],
  [/proxy/i, "a conexão pelo proxy falhou"],
  [/connection reset|connection closed|stream closed/i, "a conexão caiu antes de a resposta chegar"],
];
const TRANSPORT_OTHER = "não foi possível falar com o servidor";

// The engine's texts for an image it cannot decode (createImageBitmap, <img>, canvas).
const PAGE_DECODE = /createImageBitmap|could not be decoded|cannot decode|decoding failed|unable to decode/i;

// The JPEG decoder's phrases and what its English texts say.
const JPEG_PREFIX = /^(JPEG inválido|Falha ao decodificar JPEG): (.*)$/s;
const JPEG_CAUSES: ReadonlyArray<[RegExp, string]> = [
  [/^Not a JPEG file/i, "o arquivo não é um JPEG"],
  [/^Empty input file/i, "o arquivo está vazio"],
  [
    /^Premature end|^Corrupt JPEG|^Bogus|^Invalid JPEG|^Huffman|^Unsupported marker/i,
    "a imagem está danificada ou incompleta",
  ],
  [/^Unsupported|^Maximum supported|^Sampling factors/i, "esta variante de JPEG não é suportada"],
];
const JPEG_OTHER = "a imagem está danificada ou em um formato não suportado";

function sentence(phrase: string, cause: string): string {
  return phrase ? `${phrase}: ${cause}.` : `${cause.charAt(0).toUpperCase()}${cause.slice(1)}.`;
}

function transportText(text: string): string | null {
  const lower = text.toLowerCase();
  let start = -1;
  for (const marker of TRANSPORT_STARTS) {
    const at = lower.indexOf(marker);
    if (at >= 0 && (start < 0 || at < start)) start = at;
  }
  if (start < 0) return null;
  const phrase = text
    .slice(0, start)
    .replace(/[\s:]+$/, "")
    .trim();
  const detail = text.slice(start);
  const cause = TRANSPORT_CAUSES.find(([re]) => re.test(detail))?.[1] ?? TRANSPORT_OTHER;
  return sentence(phrase, cause);
}

function jpegText(text: string): string | null {
  const m = JPEG_PREFIX.exec(text);
  if (!m) return null;
  const [, phrase, detail] = m;
  // the decoder's own Portuguese text (a size it refuses) stays as it is
  if (/^imagem\b/i.test(detail)) return null;
  const cause = JPEG_CAUSES.find(([re]) => re.test(detail.trim()))?.[1] ?? JPEG_OTHER;
  return sentence(phrase, cause);
}

// The video probe's phrase, then what ffprobe printed for each attempt.
const VIDEO_PROBE = /^(Não foi possível analisar o MP4)\. tentativa normal: (.*)$/s;
const VIDEO_CAUSES: ReadonlyArray<[RegExp, string]> = [
  [
    /Invalid data found|moov atom not found|End of file|could not find codec parameters/i,
    "o arquivo está vazio, danificado ou não é um vídeo",
  ],
  [/No such file or directory/i, "o arquivo não foi encontrado"],
  [/Permission denied/i, "sem permissão para ler o arquivo"],
];
const VIDEO_OTHER = "o arquivo não pôde ser lido como vídeo";

function videoProbeText(text: string): string | null {
  const m = VIDEO_PROBE.exec(text);
  if (!m) return null;
  const [, phrase, detail] = m;
  const cause = VIDEO_CAUSES.find(([re]) => re.test(detail))?.[1] ?? VIDEO_OTHER;
  return sentence(phrase, cause);
}

/** The text users read for a failure's text: Portuguese causes in place of the libraries' English. */
export function portugueseErrorText(text: string): string {
  if (!text) return text;
  const transport = transportText(text);
  if (transport) return transport;
  const jpeg = jpegText(text);
  if (jpeg) return jpeg;
  const video = videoProbeText(text);
  if (video) return video;
  if (PAGE_DECODE.test(text)) return IMAGE_UNREADABLE;
  return text;
}

function rawText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return "";
}

function logOriginal(original: string, shown: string): void {
  if (original === shown || !isDesktopShell()) return;
  invokeCommand("log_line", { escopo: "erro", mensagem: `${shown} | ${original}` }).catch(() => {});
}

/**
 * The message to show for a failure (a command's rejection text, an Error, or anything with a
 * message), translated as above; `fallback` when it has no text. The original text is logged.
 */
export function userMessage(error: unknown, fallback = ""): string {
  const original = rawText(error);
  if (!original) return fallback;
  const shown = portugueseErrorText(original);
  logOriginal(original, shown);
  return shown;
}

/**
 * The same failure with the text users read, in the shape it came in: a command's rejection
 * text stays a string, a plain Error stays a plain Error; errors of a class of their own (the
 * API's, with a status and a code) are passed on untouched. For promises: `.catch(rethrowForUser)`.
 */
export function forUser(error: unknown): unknown {
  if (typeof error !== "string" && !(error instanceof Error && error.constructor === Error)) return error;
  const original = rawText(error);
  if (!original) return error;
  const shown = userMessage(error);
  return shown === original ? error : typeof error === "string" ? shown : new Error(shown);
}

export function rethrowForUser(error: unknown): never {
  throw forUser(error);
}
