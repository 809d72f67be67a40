import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Galeria } from "../api";
import { Pagination, paginationItems } from "../Pagination";
import {
  activeFilterCount,
  classOptions,
  defaultFilters,
  filterGalleries,
  searchHome,
  type SidebarFilters,
} from "./filters";
import { GaleriasSidebar } from "./GaleriasSidebar";

const g = (id: number, f: Partial<Galeria> = {}): Galeria => ({ id, nome: `Galeria ${id}`, ...f });
const filters = (f: Partial<SidebarFilters>): SidebarFilters => ({ ...defaultFilters, ...f });
const ids = (list: Galeria[]) => list.map((x) => x.id);

describe("Pagination", () => {
  it.each([
    [1, 8, [1, 2, "…", 8]],
    [4, 8, [1, "…", 3, 4, 5, "…", 8]],
    [8, 8, [1, "…", 7, 8]],
    [3, 7, [1, 2, 3, 4, 5, 6, 7]],
    [1, 1, []],
  ])("page %i of %i", (p, n, items) => {
    expect(paginationItems(p, n)).toEqual(items);
  });

  it("marks the current page, frames the numbers and reports the page asked for", () => {
    const onPage = vi.fn();
    const { rerender } = render(<Pagination page={1} pageCount={8} onPage={onPage} />);
    expect(screen.getByTitle("Página anterior")).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "1" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "8" }));
    fireEvent.click(screen.getByTitle("Próxima página"));
    expect(onPage.mock.calls).toEqual([[8], [2]]);
    rerender(<Pagination page={8} pageCount={8} onPage={onPage} disabled />);
    expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe("gallery filters", () => {
  const list = [
    g(1, { categoria: "video", qtd_fotos: 3, is_publica: true, created_at: "2024-01-02" }),
    g(2, { categoria: "video-local", qtd_fotos: 0, is_publica: 1, created_at: "2024-01-03" }),
    g(3, {
      categoria: undefined,
      qtd_fotos: 0,
      is_publica: false,
      created_at: "2024-01-01",
      usuario_nome: "Ana Souza",
    }),
    g(4, {
      categoria: "fotos",
      is_publica: "true",
      restricao_extra_ativa: 1,
      created_at: "2024-01-03",
      turma_nome: "Medicina",
      codigo_turma_id: 7,
    }),
    g(5, {
      categoria: "selecao-pedido",
      qtd_fotos: 10,
      reconhecimento_facial_ativo: "1",
      codigo_turma_id: "7",
      turma_nome: "Medicina 2024",
    }),
  ];

  it("the video chip takes every video category; a gallery without category is a photo gallery", () => {
    expect(ids(filterGalleries(list, filters({ category: "video" })))).toEqual([2, 1]);
    expect(ids(filterGalleries(list, filters({ category: "fotos" })))).toEqual([4, 3]);
  });

  it("every active attribute must hold", () => {
    expect(ids(filterGalleries(list, filters({ attributes: new Set(["vazias", "publicas"]) })))).toEqual([2, 4]);
    expect(ids(filterGalleries(list, filters({ attributes: new Set(["restritas"]) })))).toEqual([4]);
    expect(ids(filterGalleries(list, filters({ attributes: new Set(["facial"]) })))).toEqual([5]);
  });

  it("sorts keep equal galleries in the loaded order", () => {
    expect(ids(filterGalleries(list, filters({ sort: "recentes" })))).toEqual([2, 4, 1, 3, 5]);
    expect(ids(filterGalleries(list, filters({ sort: "antigas" })))).toEqual([5, 3, 1, 2, 4]);
    expect(ids(filterGalleries(list, filters({ sort: "mais-fotos" })))).toEqual([5, 1, 2, 3, 4]);
    expect(ids(filterGalleries(list, filters({ sort: "menos-fotos" })))).toEqual([2, 3, 4, 1, 5]);
  });

  it("the sidebar search finds a graduate, the home search does not; classes compare as text", () => {
    expect(ids(filterGalleries(list, filters({ search: "  ANA " })))).toEqual([3]);
    expect(searchHome(list, "ana")).toEqual([]);
    expect(ids(filterGalleries(list, filters({ classId: "7" })))).toEqual([4, 5]);
    expect(classOptions(list)).toEqual([{ id: "7", nome: "Medicina 2024" }]);
  });

  it("counts a sort other than the default as a filter", () => {
    expect(activeFilterCount(filters({ sort: "nome" }))).toBe(1);
    expect(
      activeFilterCount(filters({ category: "video", classId: "7", attributes: new Set(["facial", "vazias"]) })),
    ).toBe(4);
    expect(activeFilterCount(filters({ search: "x" }))).toBe(0);
  });
});

describe("GaleriasSidebar", () => {
  const many = Array.from({ length: 95 }, (_, i) =>
    g(i + 1, {
      nome: `Turma ${String(i + 1).padStart(3, "0")}`,
      created_at: `2024-01-${String(i + 1).padStart(3, "0")}`,
    }),
  );
  const renderSidebar = (galleries = many) =>
    render(
      <GaleriasSidebar
        galleries={galleries}
        loading={false}
        selectedId={null}
        onSelect={() => {}}
        onNew={() => {}}
        onHome={() => {}}
      />,
    );
  const rowNames = () => screen.getAllByRole("listitem").map((r) => within(r).getByText(/^Turma/).textContent);

  it("shows 30 rows a page; a search goes back to page 1", () => {
    renderSidebar();
    expect(screen.getAllByRole("listitem")).toHaveLength(30);
    fireEvent.click(screen.getByRole("button", { name: "3" }));
    expect(rowNames()[0]).toBe("Turma 035");
    fireEvent.change(screen.getByPlaceholderText("Buscar galeria, turma ou formando…"), {
      target: { value: "Turma 0" },
    });
    expect(rowNames()[0]).toBe("Turma 095");
    expect(screen.getByRole("button", { name: "1" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByTestId("galerias-count").textContent).toBe("95");
    fireEvent.change(screen.getByPlaceholderText("Buscar galeria, turma ou formando…"), {
      target: { value: "Turma 01" },
    });
    expect(screen.getByTestId("galerias-count").textContent).toBe("10/95");
  });

  it("a list that shrinks below the page lowers it to the last page", () => {
    const props = { loading: false, selectedId: null, onSelect: () => {}, onNew: () => {}, onHome: () => {} };
    const { rerender } = render(<GaleriasSidebar galleries={many} {...props} />);
    fireEvent.click(screen.getByRole("button", { name: "4" }));
    expect(screen.getAllByRole("listitem")).toHaveLength(5);
    rerender(<GaleriasSidebar galleries={many.slice(0, 40)} {...props} />);
    expect(screen.getAllByRole("listitem")).toHaveLength(10);
    expect(screen.getByRole("button", { name: "2" }).getAttribute("aria-current")).toBe("page");
  });

  it("a sort alone shows the badge 1 and offers to clear the filters", () => {
    renderSidebar();
    fireEvent.click(screen.getByTitle("Filtros"));
    expect(screen.queryByTestId("filtros-badge")).toBeNull();
    fireEvent.change(screen.getByDisplayValue("Mais recentes"), { target: { value: "nome" } });
    expect(screen.getByTestId("filtros-badge").textContent).toBe("1");
    expect(rowNames()[0]).toBe("Turma 001");
    fireEvent.click(screen.getByText("Limpar filtros"));
    expect(screen.queryByTestId("filtros-badge")).toBeNull();
    expect(rowNames()[0]).toBe("Turma 095");
  });

  it("says when nothing passes and offers no classes when no gallery has one", () => {
    renderSidebar([g(1, { qtd_fotos: 2 })]);
    fireEvent.click(screen.getByTitle("Filtros"));
    expect(screen.getByPlaceholderText("Sem turmas")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Vazias" }));
    expect(screen.getByText("Nenhuma galeria encontrada")).toBeTruthy();
  });
});
