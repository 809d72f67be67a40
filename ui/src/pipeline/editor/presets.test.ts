// The company-preset calls against the loopback fake backend (started here on free ports), and
// the Lightroom file picker against the in-memory shell.
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { installFakeShell } from "../../test/fakeShell";
import { ApiError, setApiCredentials } from "../../platform/api";
import { apiTierBases } from "../../platform/config";
import { createFotoPreset, deleteFotoPreset, importLightroomPresets, listFotoPresets, pickLightroomPresets } from "./presets";

interface Fakes {
  urls(): { api: string[] };
  reset(): Promise<void>;
  close(): Promise<void>;
}

let fakes: Fakes;
const pageFetch = window.fetch;

beforeAll(async () => {
  // the test runner starts in ui/
  const server = pathToFileURL(resolve(process.cwd(), "../e2e/fakes/server.mjs")).href;
  const { startFakes } = (await import(/* @vite-ignore */ server)) as { startFakes(o: object): Promise<Fakes> };
  fakes = await startFakes({ random: true });
  // the page's built-in addresses are the fakes' default ports: send them to this run's ports
  window.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
    let url = String(input);
    apiTierBases.forEach((base, i) => {
      if (url.startsWith(base)) url = fakes.urls().api[i] + url.slice(base.length);
    });
    return pageFetch(url, init);
  }) as typeof window.fetch;
});

afterAll(async () => {
  window.fetch = pageFetch;
  setApiCredentials(null);
  await fakes?.close();
});

async function signIn(email: string) {
  const res = await pageFetch(`${fakes.urls().api[0]}/api/membership/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username: email, password: "senha123" }),
  });
  const body = (await res.json()) as { data: { access_token: string; tenant: { id: number } } };
  setApiCredentials({ token: body.data.access_token, tenantId: body.data.tenant.id });
}

describe("company presets", () => {
  afterEach(async () => {
    await fakes.reset();
  });

  it("lists personal presets to their owner only and says who may delete", async () => {
    await signIn("mariana@aurora.test"); // admin
    const mine = await listFotoPresets();
    expect(mine.map((p) => [p.nome, p.escopo, p.origem ?? null, p.pode_editar])).toEqual([
      ["Retrato da Mariana", "usuario", null, true],
      ["Padrão do estúdio", "tenant", null, true],
      ["Lightroom Suave", "usuario", "lightroom", true],
    ]);
    await signIn("beatriz@aurora.test");
    expect((await listFotoPresets()).map((p) => [p.nome, p.pode_editar])).toEqual([["Padrão do estúdio", false]]);
  });

  it("creates, imports and deletes; deleting another's preset is refused with 403", async () => {
    await signIn("beatriz@aurora.test");
    const made = await createFotoPreset({ nome: "Meu P&B", escopo: "usuario", ajustes: { saturation: -100 } });
    expect(made).toMatchObject({ nome: "Meu P&B", escopo: "usuario", ajustes: { saturation: -100 }, pode_editar: true });
    const imported = await importLightroomPresets(
      [
        { nome: "LR 1", ajustes: { exposure: 10 } },
        { nome: "LR 2", ajustes: { contrast: -5 } },
      ],
      "tenant",
    );
    expect(imported.importados).toBe(2);
    expect(imported.presets.map((p) => [p.nome, p.escopo, p.origem])).toEqual([
      ["LR 1", "tenant", "lightroom"],
      ["LR 2", "tenant", "lightroom"],
    ]);

    const shared = (await listFotoPresets()).find((p) => p.nome === "Padrão do estúdio");
    const refused = await deleteFotoPreset(shared?.id ?? -1).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ApiError);
    expect((refused as ApiError).status).toBe(403);

    await deleteFotoPreset(made.id);
    expect((await listFotoPresets()).map((p) => p.nome)).toEqual(["Padrão do estúdio", "LR 1", "LR 2"]);

    await signIn("mariana@aurora.test"); // an admin may delete a shared preset of someone else
    await deleteFotoPreset(imported.presets[0].id);
    expect((await listFotoPresets()).map((p) => p.nome)).not.toContain("LR 1");
  });
});

describe("pickLightroomPresets", () => {
  it("is empty outside the desktop shell", async () => {
    expect(await pickLightroomPresets()).toEqual([]);
  });

  it("reads and parses each chosen file, skipping unreadable and unknown ones", async () => {
    const shell = installFakeShell();
    try {
      const files: Record<string, string> = {
        "/p/Dourado.xmp": '<x crs:Exposure2012="+0.25" />',
        "C:\\presets\\Frio.lrtemplate": "s = { settings = { Temperature = 4300 } }",
        "/p/vazio.xmp": "<x />",
      };
      shell.commands.set("plugin:dialog|open", () => ["/p/Dourado.xmp", "/p/faltando.xmp", "C:\\presets\\Frio.lrtemplate", "/p/vazio.xmp"]);
      shell.commands.set("read_text_file", ({ path }) => {
        const text = files[String(path)];
        if (text === undefined) throw "Não foi possível ler o arquivo.";
        return text;
      });
      const picked = await pickLightroomPresets();
      expect(picked.map((p) => [p.name, p.adj.exposure, p.adj.temperature])).toEqual([
        ["Dourado", 25, 0],
        ["Frio", 0, -40],
      ]);
      expect(shell.calls[0]).toEqual({
        cmd: "plugin:dialog|open",
        args: {
          options: {
            multiple: true,
            title: "Selecione presets do Lightroom",
            filters: [{ name: "Preset Lightroom", extensions: ["xmp", "lrtemplate"] }],
          },
        },
      });
      shell.commands.set("plugin:dialog|open", () => null);
      expect(await pickLightroomPresets()).toEqual([]);
    } finally {
      shell.uninstall();
    }
  });
});
