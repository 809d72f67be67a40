// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { newConviteLayout, type ConviteItem, type ConviteLayout } from "../model";
import { jpegSize } from "../pdf";
import { defaultConvitePrefs } from "../store";
import { runConviteSaida, type SaidaDeps, type SaidaOptions } from "./runSaida";

// a JPEG head with a start-of-frame of 40 × 24 pixels: enough for the PDF writer
const JPEG = new Uint8Array([
  0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x18, 0x00, 0x28, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 0xff, 0xd9,
]);

const item = (id: string, nome: string, over: Partial<ConviteItem> = {}): ConviteItem => ({
  id,
  formandoId: Number(id.slice(1)),
  formandoNome: nome,
  nomeConvite: null,
  email: `${id}@example.com`,
  turmaNome: "Medicina 2026",
  turmaCodigo: "MED26",
  selecaoId: 300 + Number(id.slice(1)),
  fotos: [
    {
      fotoId: 8000 + Number(id.slice(1)),
      nomeArquivo: `${nome}.jpg`,
      url: `https://x/${id}.jpg`,
      thumbUrl: "",
      origem: "selecao",
    },
  ],
  enquadramento: {},
  overrides: {},
  incluir: true,
  ...over,
});

const layout: ConviteLayout = { ...newConviteLayout(101, "Medicina 2026"), serverId: 42, padraoNomeArquivo: "{nome}" };
const batch = (itens: ConviteItem[]) => ({ layout, itens, turmaNome: "Medicina 2026", codigoTurmaId: 101 });

const options = (over: Partial<SaidaOptions> = {}): SaidaOptions => ({
  ...defaultConvitePrefs,
  pasta: false,
  pdf: false,
  galeria: false,
  entrega: false,
  aprovacao: false,
  pastaDestino: "/tmp/saida",
  galeriaNome: "",
  aprovacaoForm: { titulo: "Convite de formatura · Medicina 2026", instrucoes: "", prazo: "", push: true },
  ...over,
});

function fakeDeps(over: Partial<SaidaDeps> = {}) {
  const base = {
    renderFile: vi.fn(
      async (
        _l: ConviteLayout,
        it: ConviteItem,
        o: { formato: string; onFalha: (f: { tipo: "foto"; elemento: string; mensagem: string }) => void },
      ) => {
        if (it.fotos[0]?.url.includes("quebrada"))
          o.onFalha({ tipo: "foto", elemento: "foto", mensagem: "Não foi possível carregar a imagem." });
        return o.formato === "png"
          ? new Blob([`png:${it.id}`], { type: "image/png" })
          : new Blob([JPEG], { type: "image/jpeg" });
      },
    ),
    toBase64: vi.fn(async (b: Blob) => Buffer.from(await b.arrayBuffer()).toString("base64")),
    savePrintFile: vi.fn(async (_dir: string, _name: string, _data: Blob | Uint8Array) => "ok"),
    saveDialog: vi.fn(async (name: string): Promise<string | null> => `/tmp/pdfs/${name}`),
    createGallery: vi.fn(async (_b: Record<string, unknown>) => ({ id: 77, nome: "Convites Medicina 2026" })),
    createDelivery: vi.fn(async (b: { selecao_id: number }): Promise<Record<string, unknown>> =>
      b.selecao_id % 2 ? { Id: b.selecao_id + 1000 } : { id: b.selecao_id + 1000 },
    ),
    addFiles: vi.fn(async () => {}),
    requestApproval: vi.fn(async (b: { itens: unknown[] }) => ({
      aprovacao_id: 9,
      enviados: b.itens.length,
      notificados: b.itens.length,
      falhas: [],
    })),
    registerGenerated: vi.fn(async () => {}),
  };
  return Object.assign(base, over) as typeof base;
}

describe("the output run", () => {
  it("writes PNG files with unique names, renders a JPEG per invitation for the PDF and records both", async () => {
    const deps = fakeDeps();
    const phases: string[] = [];
    const itens = [item("u1", "Ana Souza"), item("u2", "Ana Souza"), item("u3", "Bia Lima")];
    const r = await runConviteSaida(
      batch(itens),
      options({ pasta: true, pdf: true, formato: "png", pdfModo: "pagina" }),
      deps,
      (p, t) => phases.push(`${p}:${t}`),
    );

    expect(deps.renderFile.mock.calls.map((c) => `${c[1].id}:${c[2].formato}`)).toEqual([
      "u1:png",
      "u1:jpg",
      "u2:png",
      "u2:jpg",
      "u3:png",
      "u3:jpg",
    ]);
    expect(deps.savePrintFile.mock.calls.map((c) => [c[0], c[1]])).toEqual([
      ["/tmp/saida", "Ana-Souza.png"],
      ["/tmp/saida", "Ana-Souza-2.png"],
      ["/tmp/saida", "Bia-Lima.png"],
      ["/tmp/pdfs", "convites-Medicina-2026.pdf"],
    ]);
    const saved = async (i: number) => {
      const data = deps.savePrintFile.mock.calls[i][2];
      const bytes = data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data;
      return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    };
    expect((await saved(1)).toString()).toBe("png:u2");
    const pdf = await saved(3);
    expect(pdf.subarray(0, 8).toString("latin1")).toBe("%PDF-1.4");
    expect(pdf.toString("latin1")).toContain("/Width 40 /Height 24");
    expect(jpegSize(JPEG)).toEqual({ largura: 40, altura: 24 });
    expect(r.linhas).toEqual(["3 arquivo(s) em saida", "PDF com 3 convite(s) salvo"]);
    expect(r.records.map((x) => `${x.destino}:${x.arquivo}`)).toEqual([
      "pasta:Ana-Souza.png",
      "pasta:Ana-Souza-2.png",
      "pasta:Bia-Lima.png",
      "pdf:convites-Medicina-2026.pdf",
    ]);
    expect(r.records[3]).toEqual({
      template_id: 42,
      codigo_turma_id: 101,
      destino: "pdf",
      arquivo: "convites-Medicina-2026.pdf",
    });
    expect(deps.registerGenerated).toHaveBeenCalledWith(r.records);
    expect(phases).toContain("render:Montando os convites em alta 3/3…");
    expect(phases).toContain("gravando:Gravando na pasta 3/3…");
    expect(phases).toContain("pdf:Montando o PDF…");
  });

  it("a cancelled PDF dialog is a summary line, not a failure", async () => {
    const deps = fakeDeps({ saveDialog: vi.fn(async () => null) });
    const r = await runConviteSaida(batch([item("u1", "Ana")]), options({ pdf: true }), deps);
    expect(r.linhas).toEqual(["PDF cancelado no diálogo de salvar"]);
    expect(deps.savePrintFile).not.toHaveBeenCalled();
    expect(deps.registerGenerated).not.toHaveBeenCalled();
  });

  it("creates a private class gallery and queues every rendered file on it", async () => {
    const deps = fakeDeps();
    const r = await runConviteSaida(batch([item("u1", "Ana"), item("u2", "Bia")]), options({ galeria: true }), deps);
    expect(deps.createGallery).toHaveBeenCalledWith({
      nome: "Convites Medicina 2026",
      descricao: `Convites gerados pela Esteira de Convite (layout ${layout.nome}).`,
      tipo: "photoshoot",
      categoria: "fotos",
      codigo_turma_id: 101,
      is_publica: false,
      reconhecimento_facial_ativo: false,
    });
    const [target, files] = deps.addFiles.mock.calls[0] as unknown as [unknown, File[]];
    expect(target).toEqual({ kind: "gallery", id: 77, nome: "Convites Medicina 2026" });
    expect(files.map((f) => [f.name, f.type])).toEqual([
      ["Ana.jpg", "image/jpeg"],
      ["Bia.jpg", "image/jpeg"],
    ]);
    expect(r.linhas).toEqual(['Galeria "Convites Medicina 2026" criada — 2 envio(s) na fila']);
    expect(r.records.map((x) => x.destino)).toEqual(["galeria", "galeria"]);
  });

  it("three graduates, one without a selection: two deliveries; one without an id counts as a failure", async () => {
    const itens = [item("u1", "Ana"), item("u2", "Bia", { selecaoId: null }), item("u3", "Caio")];
    const deps = fakeDeps();
    const r = await runConviteSaida(batch(itens), options({ entrega: true, formato: "png" }), deps);
    expect(deps.createDelivery.mock.calls.map((c) => c[0])).toEqual([{ selecao_id: 301 }, { selecao_id: 303 }]);
    const calls = deps.addFiles.mock.calls as unknown as [{ kind: string; id: number; nome: string }, File[]][];
    expect(calls.map(([t, f]) => [t, f[0].name, f[0].type])).toEqual([
      [{ kind: "entrega", id: 1301, nome: "Entrega #1301" }, "Ana.jpg", "image/jpeg"],
      [{ kind: "entrega", id: 1303, nome: "Entrega #1303" }, "Caio.jpg", "image/jpeg"],
    ]);
    expect(r.linhas).toEqual(["2 convite(s) na fila das entregas · 1 sem seleção vinculada"]);
    expect(r.records.map((x) => `${x.destino}:${x.arquivo}`)).toEqual(["entrega:Ana.jpg", "entrega:Caio.jpg"]);

    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const noId = fakeDeps({
      createDelivery: vi.fn(async (b: { selecao_id: number }) =>
        b.selecao_id === 301 ? { message: "ok" } : { id: 5 },
      ),
    });
    const r2 = await runConviteSaida(batch(itens), options({ entrega: true }), noId);
    expect(r2.linhas).toEqual(["1 convite(s) na fila das entregas · 1 sem seleção vinculada · 1 falha(s)"]);
    expect(warn.mock.calls.some((c) => c[0] === "[convite] falha ao preparar a entrega" && c[1] === "Ana")).toBe(true);
    warn.mockRestore();
  });

  it("the approval goes out once with the JPEGs of the graduates only; none linked sends nothing", async () => {
    const itens = [item("u1", "Ana"), item("u2", "Convidado", { formandoId: null, email: null })];
    const deps = fakeDeps();
    const r = await runConviteSaida(
      batch(itens),
      options({
        aprovacao: true,
        formato: "png",
        aprovacaoForm: { titulo: "T", instrucoes: "", prazo: "2026-05-02", push: false },
      }),
      deps,
    );
    expect(deps.requestApproval).toHaveBeenCalledTimes(1);
    const body = deps.requestApproval.mock.calls[0][0] as unknown as {
      itens: { arquivo: string; nome_arquivo: string }[];
      data_limite: string;
      instrucoes: null;
    };
    expect(body.itens).toHaveLength(1);
    expect(body.itens[0].nome_arquivo).toBe("Ana.jpg");
    expect(Buffer.from(body.itens[0].arquivo, "base64").subarray(0, 3)).toEqual(Buffer.from([0xff, 0xd8, 0xff]));
    expect([body.data_limite, body.instrucoes]).toEqual(["2026-05-02", null]);
    expect(r.linhas).toEqual([
      "Aprovação #9 enviada a 1 formando(s) · 1 notificado(s)",
      "1 convite(s) sem formando ficaram fora da aprovação",
    ]);

    const none = fakeDeps();
    const r2 = await runConviteSaida(batch([itens[1]]), options({ aprovacao: true, galeria: true }), none);
    expect(none.requestApproval).not.toHaveBeenCalled();
    expect(r2.linhas).toEqual([
      'Galeria "Convites Medicina 2026" criada — 1 envio(s) na fila',
      "Aprovação não enviada: nenhum convite tem formando vinculado",
    ]);

    const refused = fakeDeps({ requestApproval: vi.fn(async () => Promise.reject(new Error("Turma sem app."))) });
    const r3 = await runConviteSaida(batch([itens[0]]), options({ aprovacao: true }), refused);
    expect(r3.linhas).toEqual(["Aprovação não enviada: Turma sem app."]);
    expect(r3.records).toEqual([]);
  });

  it("a folder write failure stops the run before the other destinations and records nothing", async () => {
    const deps = fakeDeps({
      savePrintFile: vi.fn(async () => Promise.reject(new Error("Pasta de destino não encontrada."))),
    });
    await expect(
      runConviteSaida(batch([item("u1", "Ana")]), options({ pasta: true, galeria: true }), deps),
    ).rejects.toThrow("Pasta de destino não encontrada.");
    expect(deps.createGallery).not.toHaveBeenCalled();
    expect(deps.registerGenerated).not.toHaveBeenCalled();
  });

  it("pictures that failed to load are reported by name, and the files are still produced", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const itens = [
      item("u1", "Ana"),
      item("u2", "Bia", {
        fotos: [{ fotoId: 1, nomeArquivo: "b.jpg", url: "https://x/quebrada.jpg", thumbUrl: "", origem: "selecao" }],
      }),
      item("u3", "Caio", { fotos: [] }),
    ];
    const deps = fakeDeps();
    const r = await runConviteSaida(
      batch(itens),
      options({ pasta: true, pdf: true, formato: "png", pdfModo: "pagina" }),
      deps,
    );
    expect(deps.savePrintFile).toHaveBeenCalledTimes(4);
    expect(r.falhasCarga).toEqual(["Bia"]);
    expect(r.linhas.slice(-2)).toEqual([
      "⚠ 1 convite(s) sem foto em alta (impressos da miniatura)",
      "⚠ 1 convite(s) sem foto ou arte (falha ao carregar): Bia",
    ]);
    warn.mockRestore();
  });
});
