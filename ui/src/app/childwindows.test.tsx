import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../test/fakeShell";
import { installFakeWindows, type FakeWindows } from "../test/fakeWindows";
import { SESSION_SECRET_KEY } from "../platform/auth/session";
import { ChildWindowRoot, SESSION_EXPIRED_MESSAGE } from "./ChildWindowRoot";
import * as o from "../platform/childwindows/openers";

let fw: FakeWindows;
const realFetch = window.fetch;
beforeEach(() => {
  fw = installFakeWindows();
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => fw.uninstall());

describe("openers", () => {
  // [opener call, label, title, url, size, frame]
  const table: Array<[string, () => Promise<boolean>, string, string, string, [number, number], boolean]> = [
    [
      "graduate photos",
      () =>
        o.openGraduatePhotosWindow({
          galeriaId: 201,
          usuarioId: 9001,
          formandoId: 501,
          nome: "Ana & João",
          leiturasRestantes: 3,
          leiturasLimite: null,
        }),
      "child-formando-201-9001",
      "Fotos · Ana & João",
      "index.html?view=formando-fotos&galeriaId=201&usuarioId=9001&formandoId=501&nome=Ana+%26+Jo%C3%A3o&leiturasRestantes=3",
      [1040, 780],
      true,
    ],
    [
      "production, no name",
      () => o.openProductionDetailWindow({ selecaoId: 7, tab: "entrega" }),
      "child-producao-7",
      "Seleção #7",
      "index.html?view=producao-detalhe&selecaoId=7&tab=entrega",
      [1120, 820],
      true,
    ],
    [
      "appointment with empty names",
      () => o.openAppointmentWindow({ id: 601, formando_nome: "", nome_externo: "" }),
      "child-agenda-601",
      "Agendamento · Agendamento",
      "index.html?view=agenda-detalhe&id=601",
      [760, 820],
      true,
    ],
    [
      "selection",
      () => o.openSelectionWindow({ id: 3, nome: "Turma A" }),
      "child-selecao-3",
      "Seleção · Turma A",
      "index.html?view=selecao-detalhe&id=3",
      [900, 840],
      true,
    ],
    [
      "new gallery",
      () => o.openNewGalleryWindow(),
      "child-nova-galeria",
      "Nova Galeria",
      "index.html?view=nova-galeria",
      [860, 880],
      true,
    ],
    [
      "edit gallery",
      () => o.openEditGalleryWindow({ id: 4 }),
      "child-editar-galeria-4",
      "Editar Galeria",
      "index.html?view=editar-galeria&id=4",
      [860, 880],
      true,
    ],
    [
      "new selection",
      () => o.openNewSelectionWindow(),
      "child-nova-selecao",
      "Nova Seleção",
      "index.html?view=nova-selecao",
      [1120, 820],
      true,
    ],
    [
      "new delivery",
      () => o.openNewDeliveryWindow(),
      "child-nova-entrega",
      "Nova Entrega",
      "index.html?view=nova-entrega",
      [1120, 820],
      true,
    ],
    [
      "video upload",
      () => o.openLtvUploadWindow(),
      "child-ltv-upload",
      "Enviar vídeo",
      "index.html?view=ltv-upload",
      [1080, 820],
      false,
    ],
    [
      "video",
      () => o.openLtvVideoWindow({ id: 5, titulo: "Baile" }),
      "child-ltv-video-5",
      "Vídeo · Baile",
      "index.html?view=ltv-video&id=5",
      [1180, 800],
      false,
    ],
    [
      "new category",
      () => o.openLtvCategoryWindow({ proximaOrdem: 4 }),
      "child-ltv-categoria-nova",
      "Nova categoria",
      "index.html?view=ltv-categoria&proximaOrdem=4",
      [720, 860],
      false,
    ],
    [
      "category without name",
      () => o.openLtvCategoryWindow({ id: 8 }),
      "child-ltv-categoria-8",
      "Editar categoria",
      "index.html?view=ltv-categoria&id=8",
      [720, 860],
      false,
    ],
    [
      "settings",
      () => o.openSettingsWindow(),
      "child-settings",
      "Configurações",
      "index.html?view=settings",
      [900, 820],
      true,
    ],
    [
      "deadlines",
      () => o.openDeadlinesWindow(),
      "child-prazos",
      "Sinalização de prazos",
      "index.html?view=prazos",
      [560, 640],
      true,
    ],
    [
      "photo links",
      () => o.openPhotoLinksWindow({ galeriaId: 1, usuarioId: 2, nome: "Léo" }),
      "child-vinculos-1-2",
      "Editar vínculos · Léo",
      "index.html?view=editar-vinculos&galeriaId=1&usuarioId=2&nome=L%C3%A9o",
      [980, 760],
      true,
    ],
    [
      "photo editor",
      () => o.openPhotoEditorWindow({ fotoId: 70, url: "http://h/f.jpg?a=1&b=2" }),
      "child-editor-70",
      "Edição rápida",
      "index.html?view=foto-editor&url=http%3A%2F%2Fh%2Ff.jpg%3Fa%3D1%26b%3D2",
      [1180, 820],
      true,
    ],
  ];
  it.each(table)("%s", async (_name, open, label, title, url, [width, height], decorations) => {
    expect(await open()).toBe(true);
    expect(fw.created).toEqual([
      {
        label,
        options: {
          url,
          title,
          width,
          height,
          minWidth: 720,
          minHeight: 520,
          center: true,
          resizable: true,
          decorations,
          focus: true,
        },
      },
    ]);
    // the parameters read back unchanged
    const params = new URLSearchParams(url.slice(url.indexOf("?")));
    expect(params.get("view")).toBeTruthy();
  });

  it("opening a label again focuses the window instead of creating a second one", async () => {
    const req = { galeriaId: 1, usuarioId: 2, nome: "Ana" };
    expect(await o.openGraduatePhotosWindow(req)).toBe(true);
    expect(await o.openGraduatePhotosWindow(req)).toBe(true);
    expect(fw.created).toHaveLength(1);
    expect(fw.ops).toEqual(["child-formando-1-2.setFocus()"]);
  });

  it("a creation error answers false; outside the shell no window opens", async () => {
    fw.failCreate = true;
    expect(await o.openSettingsWindow()).toBe(false);
    fw.uninstall();
    expect(await o.openSettingsWindow()).toBe(false);
  });

  it("the appointment record goes to local storage for its window", async () => {
    await o.openAppointmentWindow({
      id: 602,
      formando_nome: "",
      nome_externo: "Família Carvalho",
      hora_inicio: "15:30",
    });
    expect(JSON.parse(localStorage.getItem("agenda-detalhe-602")!)).toMatchObject({
      nome_externo: "Família Carvalho",
      hora_inicio: "15:30",
    });
    expect(fw.created[0].options.title).toBe("Agendamento · Família Carvalho");
  });
});

describe("ChildWindowRoot", () => {
  let shell: FakeShell;
  let secrets: Map<string, string>;
  beforeEach(() => {
    shell = installFakeShell();
    secrets = new Map();
    shell.commands.set("secret_get", (a) => secrets.get(String(a.key)) ?? null);
    shell.commands.set("secret_set", (a) => void secrets.set(String(a.key), String(a.value)));
    shell.commands.set("secret_delete", (a) => void secrets.delete(String(a.key)));
    shell.commands.set("install_window_fixes", () => null);
    window.fetch = vi.fn(() => new Promise<Response>(() => {})) as typeof window.fetch;
  });
  afterEach(() => {
    shell.uninstall();
    window.fetch = realFetch;
  });

  const session = JSON.stringify({ token: "k", user: { name: "Ana" }, tenant: { id: 1 } });

  it("without a stored session shows the session message", async () => {
    render(<ChildWindowRoot view="nova-galeria" search="?view=nova-galeria" />);
    const msg = await screen.findByText(SESSION_EXPIRED_MESSAGE);
    expect(msg.className).toBe("win-center win-msg");
  });

  it("a child window restores the kept session from the credential store", async () => {
    secrets.set(SESSION_SECRET_KEY, session);
    render(<ChildWindowRoot view="nova-entrega" search="?view=nova-entrega" />);
    await screen.findByRole("dialog", { name: "Nova Entrega" });
    expect(screen.queryByText(SESSION_EXPIRED_MESSAGE)).toBeNull();
  });

  it("an unknown view shows its fixed message", async () => {
    render(<ChildWindowRoot view="nao-existe" search="?view=nao-existe" />);
    expect((await screen.findByText("Tela desconhecida.")).className).toBe("win-center win-msg");
  });

  it("an appointment window without its record says so", async () => {
    secrets.set(SESSION_SECRET_KEY, session);
    render(<ChildWindowRoot view="agenda-detalhe" search="?view=agenda-detalhe&id=999" />);
    await screen.findByText("Agendamento não encontrado. Feche e abra novamente.");
  });

  it("the photo editor needs no session, titles its window and asks for a photo", async () => {
    render(<ChildWindowRoot view="foto-editor" search="?view=foto-editor" />);
    await screen.findByText("Foto não informada. Feche e abra novamente.");
    await waitFor(() => expect(fw.ops).toContain('main.setTitle("Edição · Foto")'));
  });

  it("frameless video windows install the window fixes once", async () => {
    secrets.set(SESSION_SECRET_KEY, session);
    render(<ChildWindowRoot view="ltv-video" search="?view=ltv-video&id=0" />);
    await screen.findByText("Vídeo não informado. Feche esta janela e abra novamente pela lista.");
    expect(shell.calls.filter((c) => c.cmd === "install_window_fixes")).toHaveLength(1);
  });
});
