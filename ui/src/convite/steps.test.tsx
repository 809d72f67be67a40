// The invitation batch steps inside the Esteira, against the fake backend started here: the
// origin chips, the class cards, the batch they load and the work on each graduate.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../platform/ui/Toast";
import { startFakeBackend, type FakeBackend } from "../test/fakeBackend";
import { newEsteiraState, stateKey, type EsteiraState } from "../pipeline/esteira/state";
import type { ConviteItem } from "./model";
import { nameOverrides } from "./ConviteNomeModal";

vi.mock("../platform/auth/AuthProvider", () => ({
  useAuth: () => ({ session: { token: "t", user: {}, tenant: { id: 7 } } }),
}));
const files = vi.hoisted(() => ({ pickImageFile: vi.fn(async (_title?: string): Promise<string | null> => null) }));
vi.mock("../platform/files/nativeFiles", async (orig) => ({
  ...(await orig<object>()),
  pickImageFile: files.pickImageFile,
  localPreviewUrl: (p: string) => `asset://${p}`,
}));

const { EsteiraView } = await import("../pipeline/esteira/EsteiraView");
vi.setConfig({ testTimeout: 20_000 });

let backend: FakeBackend;
const key = stateKey("7");
const stored = () => JSON.parse(localStorage.getItem(key) ?? "null") as EsteiraState;
const last = <T,>(list: T[]): T | undefined => list[list.length - 1];
const turmaCalls = () =>
  backend.fakes.requests({ path: "/api/admin/estudio/convites/turmas" }) as unknown as { query: string }[];
const rowCalls = () =>
  backend.fakes.requests({ path: "/api/admin/estudio/convites" }) as unknown as { query: string }[];
const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const card = (turma: number) => document.querySelector(`.convite-turma[data-turma="${turma}"]`) as HTMLButtonElement;
const itemCard = (id: string) => document.querySelector(`.convite-formando[data-item="${id}"]`) as HTMLElement;

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(async () => {
  await backend?.stop();
});
beforeEach(async () => {
  localStorage.clear();
  await backend.fakes.reset();
  await backend.signIn("mariana@aurora.test");
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

function openConvite(state?: Partial<EsteiraState>) {
  localStorage.setItem(key, JSON.stringify({ ...newEsteiraState(), mode: "convite", step: "turma", ...state }));
  render(
    <ToastProvider>
      <EsteiraView />
    </ToastProvider>,
  );
}

async function chooseClass(turma: number) {
  await waitFor(() => expect(card(turma)).toBeTruthy());
  fireEvent.click(card(turma));
  await screen.findByRole("heading", { name: "Formandos do lote" });
}

describe("step turma", () => {
  it("loads the classes of each origin chip, filters them and shows the card facts", async () => {
    openConvite();
    await waitFor(() => expect(card(101)).toBeTruthy());
    expect(card(101).textContent).toContain("4 foto(s) · 2 formando(s)");
    expect(within(card(101)).getByTitle("Esta turma já tem um layout de convite salvo").textContent).toContain(
      "com layout",
    );
    // no batch yet: no header action
    expect(screen.queryByRole("button", { name: /Continuar com/ })).toBeNull();

    for (const [label, origem] of [
      ["Seleções do Estúdio", "selecao"],
      ["Galerias", "galeria"],
      ["Todas as turmas", "turma"],
      ["Fotos de convite", "convite"],
    ] as const) {
      fireEvent.click(button(label));
      await waitFor(() => expect(last(turmaCalls())?.query).toBe(`?origem=${origem}`));
      await waitFor(() => expect(card(101)).toBeTruthy());
    }
    fireEvent.click(button("Todas as turmas"));
    await waitFor(() => expect(card(102)).toBeTruthy());
    expect(card(102).textContent).toContain("sem fotos ainda");
    expect(card(102).textContent).toContain("sem layout");
    fireEvent.change(screen.getByPlaceholderText("Buscar turma pelo nome ou código…"), {
      target: { value: "  dir-PUC " },
    });
    expect(card(101)).toBeNull();
    expect(card(102)).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Buscar turma pelo nome ou código…"), { target: { value: "xyz" } });
    screen.getByRole("heading", { name: "Nenhuma turma nesta origem" });
    screen.getByText("Nenhuma turma com formando ativo.");
  });

  it("a class loads its batch grouped by graduate and moves on; an empty answer leaves the batch unchanged", async () => {
    openConvite();
    await chooseClass(101);
    const s = stored();
    expect(s.step).toBe("formandos");
    expect(s.convite).toMatchObject({
      codigoTurmaId: 101,
      turmaNome: "Medicina UFMG 2024",
      turmaCodigo: "MED-UFMG-24",
      layoutId: null,
    });
    expect(s.convite.itens.map((i) => [i.id, i.formandoNome, i.fotos.map((f) => f.fotoId)])).toEqual([
      ["u501", "Ana Beatriz Souza", [8001]],
      ["s307", "Convidado sem cadastro", [8401]],
      ["u502", "João Pedro Martins", [8201, 8301]],
    ]);
    expect(last(rowCalls())?.query).toBe("?codigo_turma_id=101&origem=convite");
    // "Todas as turmas" for the other class answers rows; the galeria origin of class 102 answers none
    fireEvent.click(screen.getByRole("button", { name: /Turma$/ }));
    await screen.findByRole("heading", { name: "Turma do convite" });
    screen.getByRole("button", { name: "Continuar com 3 formando(s)" });
    fireEvent.click(button("Galerias"));
    await chooseClassExpectToast(102, "Nenhuma foto encontrada nesta turma para a origem escolhida.");
    expect(stored().convite.codigoTurmaId).toBe(101);
    expect(stored().convite.itens).toHaveLength(3);
  });

  it("backend failures end in a toast with the server's message and leave the batch as it was", async () => {
    backend.fakes.addRule({
      service: "api",
      method: "GET",
      path: "/api/admin/estudio/convites/turmas",
      status: 500,
      body: { message: "Turmas fora do ar." },
      times: 1,
    });
    openConvite();
    await screen.findByText("Turmas fora do ar.");
    screen.getByRole("heading", { name: "Nenhuma turma nesta origem" });
    fireEvent.click(button("Seleções do Estúdio"));
    await waitFor(() => expect(card(101)).toBeTruthy());
    backend.fakes.addRule({
      service: "api",
      method: "GET",
      path: "/api/admin/estudio/convites",
      status: 500,
      body: { message: "Convites indisponíveis." },
      times: 1,
    });
    fireEvent.click(card(101));
    await screen.findByText("Convites indisponíveis.");
    await waitFor(() => expect(card(101).disabled).toBe(false));
    expect(stored().convite).toMatchObject({ codigoTurmaId: null, itens: [] });
    expect(stored().step).toBe("turma");
  });

  it("a chosen gallery goes only with its own class", async () => {
    openConvite();
    fireEvent.click(await screen.findByRole("button", { name: "Galerias" }));
    await waitFor(() => expect(last(turmaCalls())?.query).toBe("?origem=galeria"));
    await waitFor(() => expect(card(101)).toBeTruthy());
    fireEvent.mouseEnter(card(101));
    const select = (await screen.findByRole("combobox")) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      "Todas as galerias da turma",
      "Baile de Gala · 2 foto(s) com formando",
      "Galeria 202 · 1 foto(s) com formando",
    ]);
    fireEvent.change(select, { target: { value: "202" } });
    // the pointer passes over the other class: its (empty) list replaces the select
    fireEvent.mouseEnter(card(102));
    await waitFor(() => expect(screen.queryByRole("combobox")).toBeNull());
    await chooseClassExpectToast(102, "Nenhuma foto encontrada nesta turma para a origem escolhida.");
    expect(last(rowCalls())?.query).toBe("?codigo_turma_id=102&origem=galeria");

    fireEvent.mouseEnter(card(101));
    fireEvent.change(await screen.findByRole("combobox"), { target: { value: "202" } });
    await chooseClass(101);
    expect(last(rowCalls())?.query).toBe("?codigo_turma_id=101&origem=galeria&galeria_id=202");
    expect(stored().convite.itens.map((i) => [i.id, i.fotos.map((f) => [f.nomeArquivo, f.origem])])).toEqual([
      ["u502", [["COLACAO_001.jpg", "galeria"]]],
    ]);
  });
});

async function chooseClassExpectToast(turma: number, text: string) {
  await waitFor(() => expect(card(turma)).toBeTruthy());
  fireEvent.click(card(turma));
  await screen.findByText(text);
  await waitFor(() => expect(card(turma).disabled).toBe(false));
}

describe("step formandos", () => {
  it("include/exclude, main photo and names survive a reload of the same class; another class replaces the batch", async () => {
    // the class's layout was chosen in an earlier run: a reload of the same class keeps it
    openConvite({
      convite: {
        codigoTurmaId: 101,
        turmaNome: "Medicina UFMG 2024",
        turmaCodigo: null,
        layoutId: "tpl_med",
        itens: [],
      },
    });
    await chooseClass(101);
    expect(stored().convite.layoutId).toBe("tpl_med");
    screen.getByText("3 de 3 selecionado(s)");
    // printed name differs from the registered one
    expect(itemCard("u501").textContent).toContain("Ana Beatriz");
    expect(within(itemCard("u501")).getByTitle("Nome cadastrado").textContent).toBe("Ana Beatriz Souza");
    expect(itemCard("s307").textContent).toContain("1 foto(s) · seleção #307");
    // João: two photos, the second made the main one
    fireEvent.click(within(itemCard("u502")).getByTitle("Usar JOAO_101.jpg como principal"));
    within(itemCard("u502")).getByTitle("JOAO_101.jpg — foto principal");
    fireEvent.click(within(itemCard("s307")).getByTitle("Tirar do lote"));
    expect(itemCard("s307").className).toContain("is-excluded");
    screen.getByText("2 de 3 selecionado(s)");
    fireEvent.click(within(itemCard("u502")).getByRole("button", { name: /Nome/ }));
    const dialog = screen.getByRole("dialog", { name: "Nome no convite" });
    const [convite] = within(dialog).getAllByRole("textbox") as HTMLInputElement[];
    expect(convite.value).toBe("João Pedro Martins");
    fireEvent.change(convite, { target: { value: "João Pedro" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Salvar" }));
    expect(itemCard("u502").querySelector(".convite-formando__nome")?.textContent).toBe("João Pedro");

    // the same class again: choices kept
    fireEvent.click(screen.getByRole("button", { name: /Turma$/ }));
    await chooseClass(101);
    const kept = stored().convite.itens;
    expect(kept.find((i) => i.id === "s307")?.incluir).toBe(false);
    expect(kept.find((i) => i.id === "u502")).toMatchObject({ overrides: { nome_convite: "João Pedro" } });
    expect(kept.find((i) => i.id === "u502")?.fotos.map((f) => f.fotoId)).toEqual([8301, 8201]);
    expect(screen.getByRole("button", { name: "Continuar com 2 convite(s)" })).toBeTruthy();

    expect(stored().convite.layoutId).toBe("tpl_med");
    // another class: a fresh batch, layout cleared
    fireEvent.click(screen.getByRole("button", { name: /Turma$/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Seleções do Estúdio" }));
    await waitFor(() => expect(last(turmaCalls())?.query).toBe("?origem=selecao"));
    await chooseClass(102);
    expect(stored().convite).toMatchObject({ codigoTurmaId: 102, layoutId: null });
    expect(stored().convite.itens.map((i) => i.id)).toEqual(["u503"]);
  });

  it("'Desmarcar todos' while searching also excludes the hidden graduates and disables continuing", async () => {
    openConvite();
    await chooseClass(101);
    fireEvent.change(screen.getByPlaceholderText("Buscar formando…"), { target: { value: "JOÃO" } });
    expect(document.querySelectorAll(".convite-formando")).toHaveLength(1);
    fireEvent.click(button("Desmarcar todos"));
    screen.getByText("0 de 3 selecionado(s)");
    const next = button("Continuar com 0 convite(s)");
    expect(next.disabled).toBe(true);
    expect(next.title).toBe("Inclua pelo menos um formando");
    expect(stored().convite.itens.every((i) => !i.incluir)).toBe(true);
    // the search also matches the printed name
    fireEvent.change(screen.getByPlaceholderText("Buscar formando…"), { target: { value: "ana beatriz" } });
    expect(document.querySelectorAll(".convite-formando")).toHaveLength(1);
    fireEvent.click(button("Marcar todos"));
    expect(button("Continuar com 3 convite(s)").disabled).toBe(false);
  });

  it("a photo from the computer goes in front and includes the graduate; a reload with another photo count drops it", async () => {
    openConvite();
    await chooseClass(101);
    fireEvent.click(within(itemCard("u501")).getByTitle("Tirar do lote"));
    files.pickImageFile.mockResolvedValueOnce("/home/op/fotos/ANA FINAL.jpg");
    fireEvent.click(within(itemCard("u501")).getByTitle("Usar uma foto do computador para este formando"));
    await screen.findByText("Foto de Ana Beatriz Souza definida a partir do arquivo.");
    expect(files.pickImageFile).toHaveBeenCalledWith("Foto de Ana Beatriz Souza");
    const ana = stored().convite.itens.find((i) => i.id === "u501")!;
    expect(ana.incluir).toBe(true);
    expect(ana.fotos[0]).toMatchObject({
      nomeArquivo: "ANA FINAL.jpg",
      url: "asset:///home/op/fotos/ANA FINAL.jpg",
      localPath: "/home/op/fotos/ANA FINAL.jpg",
      origem: "local",
    });
    expect(ana.fotos[0].fotoId).toBeLessThan(0);
    expect(ana.fotos).toHaveLength(2);

    files.pickImageFile.mockRejectedValueOnce(new Error("Arquivo ilegível."));
    fireEvent.click(within(itemCard("u501")).getByTitle("Usar uma foto do computador para este formando"));
    await screen.findByText("Arquivo ilegível.");

    fireEvent.click(screen.getByRole("button", { name: /Turma$/ }));
    await chooseClass(101);
    expect(
      stored()
        .convite.itens.find((i) => i.id === "u501")
        ?.fotos.map((f) => f.fotoId),
    ).toEqual([8001]);
  });
});

describe("name dialog", () => {
  const item: ConviteItem = {
    id: "u1",
    formandoId: 1,
    formandoNome: "Maria Clara Dias",
    nomeConvite: "Maria Clara",
    email: null,
    turmaNome: null,
    turmaCodigo: null,
    selecaoId: 3,
    fotos: [],
    enquadramento: {},
    overrides: { nome: "Maria C. Dias", curso: "Direito" },
    incluir: true,
  };
  it.each([
    [
      "registered full name typed back drops the nome override",
      "Maria Clara",
      "Maria Clara Dias",
      { curso: "Direito" },
    ],
    ["both changed", "Mari", " Maria Clara D. ", { curso: "Direito", nome: "Maria Clara D.", nome_convite: "Mari" }],
    ["blank fields drop both", "  ", "", { curso: "Direito" }],
    [
      "invitation name equal to the registered printed name is not kept",
      "Maria Clara",
      "Outra",
      { curso: "Direito", nome: "Outra" },
    ],
  ])("%s", (_case, nomeConvite, nome, expected) => {
    expect(nameOverrides(item, nomeConvite, nome)).toEqual(expected);
  });
  it("without a printed name the registered name is the reference", () => {
    expect(
      nameOverrides({ ...item, nomeConvite: null, overrides: {} }, "Maria Clara Dias", "Maria Clara Dias"),
    ).toEqual({});
  });

  it("the dialog opens with the overrides, Cancel and a click outside discard the typing", async () => {
    openConvite();
    await chooseClass(101);
    const open = () => fireEvent.click(within(itemCard("u501")).getByRole("button", { name: /Nome/ }));
    open();
    let dialog = screen.getByRole("dialog", { name: "Nome no convite" });
    let [convite, nome] = within(dialog).getAllByRole("textbox") as HTMLInputElement[];
    expect([convite.value, nome.value]).toEqual(["Ana Beatriz", "Ana Beatriz Souza"]);
    fireEvent.change(nome, { target: { value: "Ana B. Souza" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    open();
    dialog = screen.getByRole("dialog", { name: "Nome no convite" });
    fireEvent.change(within(dialog).getAllByRole("textbox")[1], { target: { value: "Ana B. Souza" } });
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(stored().convite.itens.find((i) => i.id === "u501")?.overrides).toEqual({});
    // saved, then the registered name typed back removes it again
    open();
    dialog = screen.getByRole("dialog", { name: "Nome no convite" });
    [convite, nome] = within(dialog).getAllByRole("textbox") as HTMLInputElement[];
    fireEvent.change(nome, { target: { value: "Ana B. Souza" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Salvar" }));
    expect(stored().convite.itens.find((i) => i.id === "u501")?.overrides).toEqual({ nome: "Ana B. Souza" });
    open();
    dialog = screen.getByRole("dialog", { name: "Nome no convite" });
    fireEvent.change(within(dialog).getAllByRole("textbox")[1], { target: { value: "Ana Beatriz Souza" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Salvar" }));
    expect(stored().convite.itens.find((i) => i.id === "u501")?.overrides).toEqual({});
  });
});
