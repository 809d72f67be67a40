// The company-preset calls against the loopback fake backend (started here on free ports), and
// the Lightroom file picker against the in-memory shell.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../test/fakeBackend";
import { installFakeShell } from "../../test/fakeShell";
import { ApiError } from "../../platform/api";
import {
  createFotoPreset,
  deleteFotoPreset,
  importLightroomPresets,
  listFotoPresets,
  pickLightroomPresets,
} from "./presets";

let backend: FakeBackend;
const signIn = (email: string) => backend.signIn(email);

beforeAll(async () => {
  backend = await startFakeBackend();
});

afterAll(async () => {
  await backend?.stop();
});

describe("company presets", () => {
  afterEach(async () => {
    await backend.fakes.reset();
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
    expect(made).toMatchObject({
      nome: "Meu P&B",
      escopo: "usuario",
      ajustes: { saturation: -100 },
      pode_editar: true,
    });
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
      shell.commands.set("plugin:dialog|open", () => [
        "/p/Dourado.xmp",
        "/p/faltando.xmp",
        "C:\\presets\\Frio.lrtemplate",
        "/p/vazio.xmp",
      ]);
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
