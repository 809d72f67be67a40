import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../test/fakeShell";
import { FolderImageIcon, GraduatedIcon } from "../platform/ui/icons";
import { categoriaGradient, ltvLog, ltvStatusBadge, turmaLabel } from "./catalog";
import { categoriaIcon, LtvCategoryChips, LtvFrame, LtvRatingPicker, TurmaCombo } from "./FormPieces";

describe("labels and looks", () => {
  it.each([
    [{ nome: "Medicina", curso: "Medicina", anoFormatura: 2026 }, "Medicina · Medicina · 2026"],
    [{ nome: "", curso: "Direito", anoFormatura: "2025" }, "Turma · Direito · 2025"],
    [{ nome: null, curso: null, anoFormatura: null }, "Turma"],
    [{ nome: " MED 24 ", curso: "  ", anoFormatura: 2024 }, "MED 24 · 2024"],
  ])("turmaLabel(%j) = %s", (t, want) => expect(turmaLabel(t)).toBe(want));

  it.each([
    [{ gradient: ["#111111"] }, ["#111111", "#f97316"]],
    [{ gradient: ["", "#222222"] }, ["#ea580c", "#222222"]],
    [{ gradient: "#333333" }, ["#ea580c", "#f97316"]],
    [{}, ["#ea580c", "#f97316"]],
  ])("categoriaGradient(%j)", (c, want) => expect(categoriaGradient(c)).toEqual(want));

  it("icons by trimmed name, folder-with-image otherwise", () => {
    expect(categoriaIcon(" school ")).toBe(GraduatedIcon);
    expect([categoriaIcon("rocket"), categoriaIcon(""), categoriaIcon(null)]).toEqual([
      FolderImageIcon,
      FolderImageIcon,
      FolderImageIcon,
    ]);
  });

  it.each([
    [{ status: "processando" }, undefined, "Processando", "warning"],
    [{ status: "processando" }, 42.6, "Processando 43%", "warning"],
    [{ status: "falha" }, undefined, "Falha", "error"],
    [{ status: "ativo", is_publica: "1" }, undefined, "Publicado", "ok"],
    [{ status: "ativo", is_publica: 0 }, undefined, "Oculto", null],
    [{ status: "inativo" }, undefined, "Rascunho", null],
  ])("ltvStatusBadge(%j, %s)", (v, p, label, tone) => expect(ltvStatusBadge(v, p)).toEqual({ label, tone }));
});

describe("ltvLog", () => {
  afterEach(() => vi.restoreAllMocks());

  it("in a plain browser only writes to the console", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    ltvLog("ltv:x", { a: 1 });
    expect(info).toHaveBeenCalledWith("[ltv:x]", { a: 1 });
  });

  it("inside the shell also calls log_line with text or indented JSON, ignoring its failure", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const shell = installFakeShell();
    shell.commands.set("log_line", () => {
      throw "falhou";
    });
    try {
      ltvLog("ltv:a", "texto");
      ltvLog("ltv:b", { id: 1 });
      await Promise.resolve();
      expect(shell.calls.map((c) => c.args)).toEqual([
        { escopo: "ltv:a", mensagem: "texto" },
        { escopo: "ltv:b", mensagem: '{\n  "id": 1\n}' },
      ]);
    } finally {
      shell.uninstall();
    }
  });
});

describe("form pieces", () => {
  const turmas = [
    { id: 1, nome: "Medicina UFMG", curso: "Medicina", codigo: "MED-24", anoFormatura: 2024 },
    { id: 2, nome: "Direito PUC", curso: "Direito", codigo: "DIR-25", anoFormatura: 2025 },
  ];

  it("TurmaCombo searches any field, picks with the label and clears", () => {
    const onSelecionar = vi.fn();
    const { rerender } = render(
      <TurmaCombo turmas={turmas} carregando={false} valorId={null} onSelecionar={onSelecionar} />,
    );
    const input = screen.getByPlaceholderText("Buscar turma…");
    fireEvent.change(input, { target: { value: "dir-2" } });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Direito PUC · Direito · 2025"]);
    fireEvent.change(input, { target: { value: "nada" } });
    screen.getByText("Nenhuma turma encontrada");
    fireEvent.change(input, { target: { value: "2024" } });
    fireEvent.click(screen.getByRole("option"));
    expect(onSelecionar).toHaveBeenLastCalledWith({ id: 1, nome: "Medicina UFMG · Medicina · 2024" });

    rerender(<TurmaCombo turmas={turmas} carregando={false} valorId={9} valorNome="" onSelecionar={onSelecionar} />);
    expect((screen.getByPlaceholderText("Buscar turma…") as HTMLInputElement).value).toBe("Turma #9");
    rerender(
      <TurmaCombo turmas={turmas} carregando={false} valorId={9} valorNome="Antiga" onSelecionar={onSelecionar} />,
    );
    expect((screen.getByPlaceholderText("Buscar turma…") as HTMLInputElement).value).toBe("Antiga");
    fireEvent.click(screen.getByRole("button", { name: "Remover turma" }));
    expect(onSelecionar).toHaveBeenLastCalledWith(null);
  });

  it("TurmaCombo is disabled while loading", () => {
    render(<TurmaCombo turmas={[]} carregando valorId={null} onSelecionar={() => {}} />);
    expect((screen.getByPlaceholderText("Carregando…") as HTMLInputElement).disabled).toBe(true);
  });

  it("rating picker shows L for free and the current label", () => {
    const onSelecionar = vi.fn();
    const { rerender } = render(<LtvRatingPicker valor="" onSelecionar={onSelecionar} />);
    expect(screen.getAllByRole("radio").map((r) => r.textContent)).toEqual(["L", "10", "12", "14", "16", "18"]);
    screen.getByText("Livre");
    fireEvent.click(screen.getByRole("radio", { name: "14 anos" }));
    expect(onSelecionar).toHaveBeenCalledWith("14");
    rerender(<LtvRatingPicker valor="99" onSelecionar={onSelecionar} />);
    screen.getByText("Livre");
  });

  it("category chips toggle by id and vanish without categories", () => {
    const onToggle = vi.fn();
    const { container, rerender } = render(
      <LtvCategoryChips cats={[{ id: 4, nome: "Bailes" }]} selected={[4]} onToggle={onToggle} />,
    );
    const chip = screen.getByRole("button", { name: "Bailes" });
    expect(chip.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(chip);
    expect(onToggle).toHaveBeenCalledWith(4);
    rerender(<LtvCategoryChips cats={[]} selected={[]} onToggle={onToggle} />);
    expect(container.textContent).toBe("");
  });

  it("the overlay frame closes from its backdrop, not from inside", () => {
    const onClose = vi.fn();
    render(
      <LtvFrame title="Enviar vídeo" subtitle="sub" onClose={onClose}>
        <p>corpo</p>
      </LtvFrame>,
    );
    fireEvent.mouseDown(screen.getByText("corpo"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
