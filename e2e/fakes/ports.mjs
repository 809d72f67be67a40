// The fixed loopback ports of the development services, from their one table (config/ports.json).
// The fakes, the fake NAS, scripts/run (through e2e/fakes/up.mjs) and the end-to-end harnesses
// take their numbers from here.
import { readFileSync } from "node:fs";
import path from "node:path";

export const PORTS_FILE = path.resolve(import.meta.dirname, "../../config/ports.json");

const table = JSON.parse(readFileSync(PORTS_FILE, "utf8"));

/** The ports of e2e/fakes/server.mjs, in the shape of its `ports` option. */
export const FAKES_PORTS = Object.freeze({
  control: table.control,
  api: Object.freeze([...table.api]),
  storage: table.storage,
  streaming: table.streaming,
  speedtest: table.speedtest,
  cdn: table.cdn,
  site: table.site,
  storageTls: table.storageTls,
  objectStoreTls: table.objectStoreTls,
});

/** The fake NAS's two listeners. */
export const NAS_PORTS = Object.freeze({ http: table.nasHttp, https: table.nasHttps });

/** Every fixed port with what answers on it (Portuguese, as scripts/run shows it). */
export const SERVICE_PORTS = Object.freeze([
  { name: "control", port: table.control, what: "controle dos serviços simulados" },
  ...table.api.map((port, i) => ({ name: `api${i + 1}`, port, what: `API, nível ${i + 1}` })),
  { name: "storage", port: table.storage, what: "armazenamento de objetos" },
  { name: "streaming", port: table.streaming, what: "serviço de streaming de vídeo" },
  { name: "speedtest", port: table.speedtest, what: "teste de velocidade" },
  { name: "cdn", port: table.cdn, what: "servidor de conteúdo (feed de atualização)" },
  { name: "site", port: table.site, what: "site público" },
  { name: "storageTls", port: table.storageTls, what: "armazenamento de objetos, HTTPS (pacotes de vídeo)" },
  { name: "objectStoreTls", port: table.objectStoreTls, what: "armazenamento de objetos, HTTPS (downloads)" },
  { name: "nasHttp", port: table.nasHttp, what: "NAS simulado, HTTP" },
  { name: "nasHttps", port: table.nasHttps, what: "NAS simulado, HTTPS" },
]);

const numbers = SERVICE_PORTS.map((s) => s.port);
if (new Set(numbers).size !== numbers.length) throw new Error(`${PORTS_FILE}: a port is listed twice`);
if (!numbers.every((p) => Number.isInteger(p) && p > 0 && p < 65536))
  throw new Error(`${PORTS_FILE}: a port is not a number of 1..65535`);
