import { afterEach, describe, expect, it, vi } from "vitest";
import { forUser, portugueseErrorText, userMessage } from "./userMessage";

const URL_TEXT = "error sending request for url (https://nas.local:5001/webapi/auth.cgi)";
const NAS = "Não foi possível conectar ao Synology";

describe("failure texts users read", () => {
  it.each([
    [
      "unknown host",
      `${NAS}: ${URL_TEXT} ↳ dns error: failed to lookup address information for nas.local ↳ Could not resolve host: nas.local`,
      `${NAS}: o endereço do servidor não foi encontrado; confira o nome ou o IP.`,
    ],
    [
      "refused connection",
      `Falha ao listar pastas do Synology: ${URL_TEXT} ↳ error trying to connect: connection refused ↳ Failed to connect to 10.0.0.5 port 5001 after 0 ms: Couldn't connect to server ↳ Connection refused (os error 111)`,
      "Falha ao listar pastas do Synology: o servidor recusou a conexão; confira o endereço e a porta.",
    ],
    [
      "timeout while connecting",
      `${NAS}: ${URL_TEXT} ↳ operation timed out while connecting ↳ Connection timed out after 90001 milliseconds`,
      `${NAS}: o servidor não respondeu a tempo.`,
    ],
    [
      "silence while reading",
      "Falha ao baixar do Synology: error reading response body for url (https://nas:5001/webapi/entry.cgi) ↳ operation timed out: no data for 90000 ms",
      "Falha ao baixar do Synology: o servidor não respondeu a tempo.",
    ],
    [
      "certificate",
      `${NAS}: ${URL_TEXT} ↳ invalid peer certificate: the certificate could not be verified ↳ SSL certificate problem: self-signed certificate`,
      `${NAS}: o certificado de segurança do servidor não é válido ou não é confiável.`,
    ],
    [
      "TLS handshake",
      `${NAS}: ${URL_TEXT} ↳ tls handshake failed ↳ OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to nas.local:5001`,
      `${NAS}: a conexão segura (HTTPS) com o servidor falhou.`,
    ],
    [
      "no route",
      `${NAS}: ${URL_TEXT} ↳ error trying to connect: no route to host ↳ No route to host (os error 113)`,
      `${NAS}: o servidor não pode ser alcançado a partir desta rede.`,
    ],
    [
      "reset",
      `${NAS}: ${URL_TEXT} ↳ connection reset by peer ↳ Recv failure: Connection reset by peer`,
      `${NAS}: a conexão caiu antes de a resposta chegar.`,
    ],
    [
      "a cause of its own",
      `${NAS}: ${URL_TEXT} ↳ unsupported url scheme`,
      `${NAS}: não foi possível falar com o servidor.`,
    ],
    [
      "English alone",
      "error sending request for url (https://x/y) ↳ dns error: failed to lookup address information for x",
      "O endereço do servidor não foi encontrado; confira o nome ou o IP.",
    ],
    [
      "the page's decoder",
      "Cannot decode the data in the argument to createImageBitmap.",
      "Não foi possível ler a imagem: o arquivo está danificado ou em um formato não suportado.",
    ],
    [
      "the page's decoder, as an InvalidStateError",
      "InvalidStateError: The source image could not be decoded.",
      "Não foi possível ler a imagem: o arquivo está danificado ou em um formato não suportado.",
    ],
    ["not a JPEG", "JPEG inválido: Not a JPEG file: starts with 0x89 0x50", "JPEG inválido: o arquivo não é um JPEG."],
    [
      "a cut JPEG",
      "Falha ao decodificar JPEG: Premature end of JPEG file",
      "Falha ao decodificar JPEG: a imagem está danificada ou incompleta.",
    ],
    ["an empty JPEG", "JPEG inválido: Empty input file", "JPEG inválido: o arquivo está vazio."],
    [
      "an empty video",
      "Não foi possível analisar o MP4. tentativa normal: /usr/bin/ffprobe falhou: /v/vazio.mp4: Invalid data found when processing input || recuperação: /usr/bin/ffprobe falhou: /v/vazio.mp4: Invalid data found when processing input",
      "Não foi possível analisar o MP4: o arquivo está vazio, danificado ou não é um vídeo.",
    ],
    [
      "another decoder text",
      "JPEG inválido: Improper call to JPEG library in state 200",
      "JPEG inválido: a imagem está danificada ou em um formato não suportado.",
    ],
  ])("%s", (_case, raw, shown) => {
    expect(portugueseErrorText(raw)).toBe(shown);
  });

  it.each([
    "Falha ao decodificar JPEG: imagem grande demais para o decodificador (70000 x 70000)",
    "Sessão expirada. Reconecte ao Synology.",
    "O certificado do Synology mudou desde a primeira conexão, e a conexão foi recusada por segurança.",
    "HTTP 500 ao baixar do Synology",
    "Conta ou senha inválida.",
  ])("keeps a Portuguese text: %s", (text) => {
    expect(portugueseErrorText(text)).toBe(text);
  });
});

describe("the failure handed on", () => {
  afterEach(() => {
    delete window.__KESTRO_IPC__;
  });

  it("keeps its shape, logs the original in the shell, and leaves the API's own errors alone", () => {
    const invoke = vi.fn(async () => null);
    window.__KESTRO_IPC__ = { invoke, registerChannel: () => {}, unregisterChannel: () => {} };
    const raw = `${NAS}: ${URL_TEXT} ↳ dns error: failed to lookup address information for nas.local`;
    const shown = `${NAS}: o endereço do servidor não foi encontrado; confira o nome ou o IP.`;

    expect(forUser(raw)).toBe(shown);
    const wrapped = forUser(new Error(raw));
    expect(wrapped).toBeInstanceOf(Error);
    expect((wrapped as Error).message).toBe(shown);
    expect(invoke).toHaveBeenCalledWith("log_line", { escopo: "erro", mensagem: `${shown} | ${raw}` });

    class OwnError extends Error {
      readonly status = 0;
    }
    const own = new OwnError(raw);
    expect(forUser(own)).toBe(own);
    expect(forUser({ code: 1 })).toEqual({ code: 1 });
    expect(userMessage(null, "Falha.")).toBe("Falha.");
  });
});
