// The window's NAS session over a recording shell: what each command receives, the single
// re-login after a session error, disconnect that never fails, and the password's place.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { esteiraPrefsKey, loadEsteiraPrefs, saveEsteiraPrefs } from "../settings/esteiraPrefs";
import {
  addSynologyFolder,
  getSynologyConfig,
  isSynologyConnected,
  isSynologySessionError,
  loadSynologyConfig,
  newSynologyConfig,
  removeSynologyFolder,
  resetSynologySessionForTests,
  storeSynologyPassword,
  synoConnect,
  synoDisconnect,
  synoFetchOriginal,
  synoFindByStems,
  synoListFolders,
  type SynologyConfig,
} from "./synology";

const EXPIRED = "Sessão expirada. Reconecte ao Synology.";
const CERT_CHANGED =
  "O certificado do Synology mudou desde a primeira conexão, e a conexão foi recusada por segurança. Se o certificado foi trocado de propósito, desconecte e conecte de novo ao Synology para confiar no novo certificado.";

const cfg = (over: Partial<SynologyConfig> = {}): SynologyConfig => ({
  ...newSynologyConfig(),
  host: "nas.local",
  port: 5001,
  account: "estudio",
  password: "s3gredo",
  folders: ["/photo/a", "/photo/b"],
  ...over,
});

let shell: FakeShell;
let sids: number;
let secrets: Map<string, string>;

beforeEach(() => {
  resetSynologySessionForTests();
  shell = installFakeShell();
  sids = 0;
  secrets = new Map();
  shell.commands.set("syno_login", () => `sid-${++sids}`);
  shell.commands.set("syno_logout", () => null);
  shell.commands.set("syno_clear_cache", () => null);
  shell.commands.set("secret_get", (a) => secrets.get(a.key as string) ?? null);
  shell.commands.set("secret_set", (a) => void secrets.set(a.key as string, a.value as string));
  shell.commands.set("secret_delete", (a) => void secrets.delete(a.key as string));
  localStorage.clear();
});
afterEach(() => shell.uninstall());

const cmds = () => shell.calls.map((c) => c.cmd);
const argsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

/** A command that fails with the given messages in turn, then answers `ok`. */
function failing(cmd: string, messages: string[], ok: unknown) {
  const queue = [...messages];
  shell.commands.set(cmd, () => {
    const m = queue.shift();
    if (m !== undefined) throw m;
    return ok;
  });
}

describe("connecting", () => {
  it("signs in with exactly the connection fields and holds the session", async () => {
    await synoConnect(cfg({ allowInvalidCert: 1 as unknown as boolean }));
    expect(argsOf("syno_login")).toEqual([
      { host: "nas.local", port: 5001, https: true, account: "estudio", password: "s3gredo", allowInvalidCert: true },
    ]);
    expect(isSynologyConnected()).toBe(true);
    expect(getSynologyConfig()?.host).toBe("nas.local");
  });

  it("a failed sign-in leaves the previous session in place", async () => {
    await synoConnect(cfg());
    shell.commands.set("syno_login", () => {
      throw "Conta ou senha inválida.";
    });
    await expect(synoConnect(cfg({ host: "outro" }))).rejects.toBe("Conta ou senha inválida.");
    expect(getSynologyConfig()?.host).toBe("nas.local");
  });

  it("outside the desktop shell refuses without calling anything", async () => {
    shell.uninstall();
    await expect(synoConnect(cfg())).rejects.toThrow("Synology disponível apenas no app desktop.");
    expect(isSynologyConnected()).toBe(false);
    shell = installFakeShell();
  });
});

describe("calls with one re-login", () => {
  it("a listing that fails with an expired session signs in once and lists again", async () => {
    await synoConnect(cfg());
    failing("syno_list_folders", [EXPIRED], [{ path: "/photo", name: "photo" }]);
    expect(await synoListFolders(null)).toEqual([{ path: "/photo", name: "photo" }]);
    expect(cmds()).toEqual(["syno_login", "syno_list_folders", "syno_login", "syno_list_folders"]);
    const [first, second] = argsOf("syno_list_folders");
    expect(first).toEqual({
      host: "nas.local",
      port: 5001,
      https: true,
      allowInvalidCert: false,
      sid: "sid-1",
      path: "",
    });
    expect(second.sid).toBe("sid-2");
  });

  it("a second session error reaches the caller without a third attempt", async () => {
    await synoConnect(cfg());
    failing("syno_list_folders", [EXPIRED, EXPIRED], []);
    await expect(synoListFolders("/photo")).rejects.toBe(EXPIRED);
    expect(argsOf("syno_list_folders")).toHaveLength(2);
    expect(argsOf("syno_login")).toHaveLength(2);
  });

  it.each(["Conta ou senha inválida.", CERT_CHANGED, "Falha ao conectar ao Synology: recusado"])(
    "%s is passed on and not retried",
    async (message) => {
      await synoConnect(cfg());
      failing("syno_fetch_original", [message], "/cache/x.cr2");
      await expect(synoFetchOriginal("/photo/a/x.cr2")).rejects.toBe(message);
      expect(cmds()).toEqual(["syno_login", "syno_fetch_original"]);
    },
  );

  it("a transport failure of any NAS call reaches the caller in Portuguese, the original in the log", async () => {
    const chain =
      "error sending request for url (https://nas.local:5001/webapi/entry.cgi) ↳ dns error: failed to lookup address information for nas.local ↳ Could not resolve host: nas.local";
    const shown = "o endereço do servidor não foi encontrado; confira o nome ou o IP.";
    shell.commands.set("log_line", () => null);
    failing("syno_login", [`Não foi possível conectar ao Synology: ${chain}`], "sid-x");
    await expect(synoConnect(cfg())).rejects.toBe(`Não foi possível conectar ao Synology: ${shown}`);
    expect(argsOf("log_line")[0]).toEqual({
      escopo: "erro",
      mensagem: `Não foi possível conectar ao Synology: ${shown} | Não foi possível conectar ao Synology: ${chain}`,
    });
    await synoConnect(cfg());
    failing("syno_list_folders", [`Falha ao listar pastas do Synology: ${chain}`], []);
    await expect(synoListFolders()).rejects.toBe(`Falha ao listar pastas do Synology: ${shown}`);
    failing("syno_find_by_stems", [`Falha ao buscar no Synology: ${chain}`], []);
    await expect(synoFindByStems(["img_1"])).rejects.toBe(`Falha ao buscar no Synology: ${shown}`);
    failing("syno_fetch_original", [`Falha ao baixar do Synology: ${chain}`], "/c/x");
    await expect(synoFetchOriginal("/photo/a/x.cr2")).rejects.toBe(`Falha ao baixar do Synology: ${shown}`);
  });

  it("a failing re-login passes its message and keeps the old session id", async () => {
    await synoConnect(cfg());
    failing("syno_list_folders", [EXPIRED], []);
    shell.commands.set("syno_login", () => {
      throw "Falha ao conectar ao Synology: tempo esgotado";
    });
    await expect(synoListFolders()).rejects.toBe("Falha ao conectar ao Synology: tempo esgotado");
    expect(isSynologyConnected()).toBe(true);
  });

  it("a disconnect during the re-login wins: the call fails and the module stays disconnected", async () => {
    await synoConnect(cfg());
    failing("syno_list_folders", [EXPIRED], []);
    let release!: () => void;
    shell.commands.set("syno_login", () => new Promise((r) => (release = () => r("sid-late"))));
    const listing = synoListFolders();
    await new Promise((r) => setTimeout(r, 0));
    await synoDisconnect();
    release();
    await expect(listing).rejects.toThrow("Synology não conectado.");
    expect(isSynologyConnected()).toBe(false);
  });

  it("search and fetch send exactly their fields", async () => {
    await synoConnect(cfg());
    shell.commands.set("syno_find_by_stems", () => [
      { path: "/photo/a/IMG_1.CR2", stem: "img_1", ext: "cr2", isRaw: true, size: 10 },
    ]);
    shell.commands.set("syno_fetch_original", () => "/cache/IMG_1.CR2");
    expect(await synoFindByStems(["IMG_1"])).toHaveLength(1);
    expect(await synoFetchOriginal("/photo/a/IMG_1.CR2")).toBe("/cache/IMG_1.CR2");
    expect(argsOf("syno_find_by_stems")[0]).toEqual({
      host: "nas.local",
      port: 5001,
      https: true,
      sid: "sid-1",
      allowInvalidCert: false,
      folders: ["/photo/a", "/photo/b"],
      stems: ["IMG_1"],
    });
    expect(argsOf("syno_fetch_original")[0]).toEqual({
      host: "nas.local",
      port: 5001,
      https: true,
      sid: "sid-1",
      allowInvalidCert: false,
      account: "estudio",
      path: "/photo/a/IMG_1.CR2",
    });
  });

  it("a search without session, stems or folders answers [] and calls nothing", async () => {
    expect(await synoFindByStems(["a"])).toEqual([]);
    await synoConnect(cfg({ folders: [] }));
    expect(await synoFindByStems(["a"])).toEqual([]);
    await synoConnect(cfg());
    expect(await synoFindByStems([])).toEqual([]);
    expect(cmds()).toEqual(["syno_login", "syno_login"]);
  });

  it("listing and fetching without a session reject with the module's message", async () => {
    await expect(synoListFolders()).rejects.toThrow("Synology não conectado.");
    await expect(synoFetchOriginal("/x")).rejects.toThrow("Synology não conectado.");
    expect(cmds()).toEqual([]);
  });

  it.each<[unknown, boolean]>([
    [EXPIRED, true],
    [new Error("SESSÃO inválida"), true],
    [{ message: "Token expirado" }, true],
    ["Conta ou senha inválida.", false],
    [CERT_CHANGED, false],
    [null, false],
  ])("isSynologySessionError(%j) = %s", (error, expected) => {
    expect(isSynologySessionError(error)).toBe(expected);
  });
});

describe("disconnecting and folders", () => {
  it("drops the session at once, even when the NAS does not answer, and clears its cache", async () => {
    await synoConnect(cfg({ allowInvalidCert: true }));
    shell.commands.set("syno_logout", () => {
      throw "Falha ao conectar ao Synology: sem rota";
    });
    shell.commands.set("syno_clear_cache", () => {
      throw "falhou";
    });
    await expect(synoDisconnect()).resolves.toBeUndefined();
    expect(isSynologyConnected()).toBe(false);
    expect(argsOf("syno_logout")).toEqual([
      { host: "nas.local", port: 5001, https: true, allowInvalidCert: true, sid: "sid-1" },
    ]);
    expect(argsOf("syno_clear_cache")).toEqual([{ host: "nas.local", account: "estudio" }]);
    await synoDisconnect();
    expect(argsOf("syno_logout")).toHaveLength(1);
  });

  it("adds and removes folders of the held configuration only", async () => {
    expect(addSynologyFolder("/x")).toEqual([]);
    expect(removeSynologyFolder("/x")).toEqual([]);
    await synoConnect(cfg());
    expect(addSynologyFolder("/photo/a")).toEqual(["/photo/a", "/photo/b"]);
    expect(addSynologyFolder("/photo/c")).toEqual(["/photo/a", "/photo/b", "/photo/c"]);
    expect(removeSynologyFolder("/nao/existe")).toEqual(["/photo/a", "/photo/b", "/photo/c"]);
    expect(removeSynologyFolder("/photo/a")).toEqual(["/photo/b", "/photo/c"]);
    expect(getSynologyConfig()?.folders).toEqual(["/photo/b", "/photo/c"]);
  });
});

describe("the password's place", () => {
  it("a password standing in the configuration moves to the secret store", async () => {
    const loaded = await loadSynologyConfig("t1", cfg({ password: "antiga" }));
    expect(loaded.password).toBe("antiga");
    expect(secrets.get("synology.password.t1")).toBe("antiga");
  });

  it("a blank password is read from the store, or stays blank when none is stored", async () => {
    secrets.set("synology.password.t1", "guardada");
    expect((await loadSynologyConfig("t1", cfg({ password: "" }))).password).toBe("guardada");
    expect((await loadSynologyConfig("t2", cfg({ password: "" }))).password).toBe("");
  });

  it("storing an empty password deletes the secret", async () => {
    await storeSynologyPassword("t1", "x");
    expect(secrets.get("synology.password.t1")).toBe("x");
    await storeSynologyPassword("t1", "");
    expect(secrets.has("synology.password.t1")).toBe(false);
  });

  it("the pipeline preferences never keep the password", () => {
    saveEsteiraPrefs("t1", { synology: cfg(), outra: 1 });
    const raw = localStorage.getItem(esteiraPrefsKey("t1"))!;
    expect(raw).not.toContain("s3gredo");
    expect(loadEsteiraPrefs("t1")).toEqual({ synology: { ...cfg(), password: "" }, outra: 1 });
    localStorage.setItem(esteiraPrefsKey("t2"), "{quebrado");
    expect(loadEsteiraPrefs("t2")).toEqual({});
    expect(loadEsteiraPrefs("nenhum")).toEqual({});
  });
});
