import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../platform/api";
import * as openers from "../../platform/childwindows/openers";
import * as events from "../../platform/events";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "../api";
import { DuplicadasModal } from "./DuplicadasModal";
import * as engine from "./engine";
import { GalleryView, INDEX_FAILED_TEXT } from "./GalleryView";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  findDuplicatePhotos: vi.fn(),
  getGallery: vi.fn(),
  listGalleryPhotos: vi.fn(),
  getGalleryPhotoIndex: vi.fn(),
  getStorageStatus: vi.fn(),
  listClasses: vi.fn(),
  listAvailablePlans: vi.fn(),
  listAvailableExtras: vi.fn(),
}));
vi.mock("./engine", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./engine")>()),
  deletePhotoByProvider: vi.fn(),
  saveTextFile: vi.fn(),
  useGalleryUploads: vi.fn(),
  UploadDropzone: vi.fn(),
}));
vi.mock("../../platform/events", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../platform/events")>()),
  onGalleryUpdated: vi.fn(),
  onPhotoRemoved: vi.fn(),
}));
vi.mock("../../platform/childwindows/openers", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../platform/childwindows/openers")>()),
  openEditGalleryWindow: vi.fn(),
  openLtvUploadWindow: vi.fn(),
}));
const m = vi.mocked(api);
const ev = vi.mocked(events);
const op = vi.mocked(openers);
const e = vi.mocked(engine);

const photo = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  nome_original: `IMG_${id}.jpg`,
  nome_arquivo: `${id}-IMG_${id}.jpg`,
  url_thumbnail: `http://x/${id}.png`,
  created_at: `2024-01-01T10:${String(id % 60).padStart(2, "0")}:00Z`,
  storage_provider: "s3",
  tamanho_arquivo: 2048,
  ...extra,
});

describe("DuplicadasModal", () => {
  beforeEach(() => vi.resetAllMocks());
  const groups = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      chave: `g${i}.jpg`,
      nome: `G${i}.jpg`,
      fotos: [photo(i * 10 + 1), photo(i * 10 + 2)],
    }));
  const mount = (onChanged = vi.fn()) =>
    render(
      <ToastProvider>
        <DuplicadasModal
          galeriaId={5}
          galeriaNome="Baile"
          fallbackProvider="local"
          onClose={vi.fn()}
          onChanged={onChanged}
        />
      </ToastProvider>,
    );

  it("shows 40 of 45 groups with the rest offered; marks all but the oldest; a kept photo marked warns in the foot", async () => {
    m.findDuplicatePhotos.mockResolvedValue(groups(45));
    mount();
    await screen.findByText("45 grupos · 45 removíveis · 45 selecionada(s)");
    expect(screen.getAllByTestId("dups-grupo")).toHaveLength(40);
    fireEvent.click(screen.getByText("Mostrar mais 5 de 5 grupos"));
    expect(screen.getAllByTestId("dups-grupo")).toHaveLength(45);
    expect(screen.queryByText(/sem nenhuma cópia mantida/)).toBeNull();
    const first = [...screen.getAllByTestId("dups-grupo")[0].querySelectorAll("button")];
    expect(first.map((b) => b.getAttribute("title"))).toEqual([
      "Mais antiga (mantida por padrão)",
      "Clique para marcar/desmarcar",
    ]);
    expect(first.map((b) => b.querySelector(".dups__badge")?.textContent)).toEqual(["Manter", "Excluir"]);
    fireEvent.click(first[0]);
    expect(screen.getByText("1 grupo(s) sem nenhuma cópia mantida.")).toBeTruthy();
    expect(screen.getByText("Excluir selecionadas (46)")).toBeTruthy();
    fireEvent.click(screen.getByText("Desmarcar todas"));
    expect((screen.getByText("Excluir selecionadas (0)") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText("Manter 1 por grupo"));
    expect(screen.getByText("Excluir selecionadas (45)")).toBeTruthy();
  }, 20_000);

  it("locks marks and closing while deleting, goes on after a failure and reports both counts", async () => {
    m.findDuplicatePhotos.mockResolvedValueOnce(groups(2)).mockResolvedValue([]);
    let release!: () => void;
    e.deletePhotoByProvider
      .mockImplementationOnce(() => new Promise((r) => (release = () => r({}))))
      .mockRejectedValueOnce(new ApiError("x", 500));
    const onChanged = vi.fn();
    mount(onChanged);
    fireEvent.click(await screen.findByRole("button", { name: "Excluir selecionadas (2)" }));
    await screen.findByRole("button", { name: "Excluir selecionadas (2) 0/2" });
    expect(screen.getAllByRole("button", { name: /IMG_/ }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.getAllByRole("button", { name: "Fechar" }).map((b) => (b as HTMLButtonElement).disabled)).toEqual([
      true,
      true,
    ]);
    await act(async () => release());
    await screen.findByText("1 foto duplicada excluída");
    expect(screen.getByText("1 não puderam ser excluídas")).toBeTruthy();
    expect(e.deletePhotoByProvider.mock.calls).toEqual([
      [{ id: 2, storage_provider: "s3" }, "local"],
      [{ id: 12, storage_provider: "s3" }, "local"],
    ]);
    expect(onChanged).toHaveBeenCalledTimes(1);
    await screen.findByText("Nenhuma duplicada");
  });
});

describe("GalleryView", () => {
  const galeria = {
    id: 5,
    nome: "Turma 3ºA / 2024",
    categoria: "fotos",
    qtd_fotos: 41,
    reconhecimento_facial_ativo: false,
  };
  const addFiles = vi.fn();
  let dropzoneProps: engine.DropzoneProps | null = null;
  beforeEach(() => {
    vi.resetAllMocks();
    dropzoneProps = null;
    m.getGallery.mockResolvedValue(galeria as api.Galeria);
    ev.onGalleryUpdated.mockResolvedValue(() => {});
    ev.onPhotoRemoved.mockResolvedValue(() => {});
    m.listClasses.mockResolvedValue([]);
    m.listAvailablePlans.mockResolvedValue([]);
    m.listAvailableExtras.mockResolvedValue([]);
    m.getStorageStatus.mockResolvedValue({ activeProvider: "local" });
    e.useGalleryUploads.mockReturnValue({ addFiles, lastUploaded: null });
    vi.mocked(e.UploadDropzone as (p: engine.DropzoneProps) => JSX.Element).mockImplementation(((
      p: engine.DropzoneProps,
    ) => {
      dropzoneProps = p;
      return <div data-testid="dropzone" />;
    }) as never);
  });
  const mount = () =>
    render(
      <ToastProvider>
        <GalleryView galeriaId={5} onChanged={vi.fn()} onDeleted={vi.fn()} />
      </ToastProvider>,
    );

  it("keeps the upload area shut after a failed name index, retries it, and the export reports the failure", async () => {
    m.listGalleryPhotos.mockResolvedValue({ fotos: [photo(1)], pagination: { page: 1, totalPages: 1, total: 1 } });
    m.getGalleryPhotoIndex
      .mockRejectedValueOnce(new ApiError("Erro 500 ao chamar a API", 500))
      .mockResolvedValue([{ id: 1, nome_original: "IMG_1.JPG", nome_arquivo: "1-a.jpg", storage_provider: "s3" }]);
    mount();
    await screen.findByText(INDEX_FAILED_TEXT);
    // the failure's own text may show a render after the notice
    expect((await screen.findAllByText("Erro 500 ao chamar a API")).length).toBeGreaterThan(0);
    expect(screen.queryByTestId("dropzone")).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: "Exportar Excel" }));
    expect(e.saveTextFile).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Tentar novamente" }));
    await screen.findByTestId("dropzone");
    expect([...(dropzoneProps!.existingNames ?? [])].sort()).toEqual(["1-a.jpg", "img_1.jpg"]);
    expect(dropzoneProps!.target).toEqual({ kind: "gallery", id: 5, nome: "Turma 3ºA / 2024" });
  });

  it.each(["video", "Video-Local"])(
    "a %s gallery offers the video upload window, not the photo drop area",
    async (categoria) => {
      m.getGallery.mockResolvedValue({ ...galeria, categoria } as api.Galeria);
      m.listGalleryPhotos.mockResolvedValue({ fotos: [], pagination: { page: 1, totalPages: 1, total: 0 } });
      m.getGalleryPhotoIndex.mockResolvedValue([]);
      op.openLtvUploadWindow.mockResolvedValue(false);
      mount();
      fireEvent.click(await screen.findByRole("button", { name: "Enviar vídeo" }));
      expect(screen.queryByTestId("dropzone")).toBeNull();
      expect(op.openLtvUploadWindow).toHaveBeenCalledTimes(1);
      await screen.findByText("O envio de vídeo exige o aplicativo instalado.");
    },
  );

  it("holds clashing files in the same-name dialog; Substituir queues them with the photos they replace", async () => {
    m.listGalleryPhotos.mockResolvedValue({ fotos: [photo(1)], pagination: { page: 1, totalPages: 1, total: 1 } });
    m.getGalleryPhotoIndex.mockResolvedValue([
      { id: 1, nome_original: "img_1.jpg", nome_arquivo: "1-img_1.jpg", storage_provider: "s3" },
    ]);
    mount();
    await screen.findByTestId("dropzone");
    act(() => dropzoneProps!.onDuplicates!([{ name: "IMG_1.JPG", path: "/f/IMG_1.JPG", meta: { a: 1 } }], 10));
    const dialog = await screen.findByRole("dialog", { name: "1 de 10 arquivos está duplicado" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Substituir arquivo" }));
    expect(addFiles).toHaveBeenCalledWith({ kind: "gallery", id: 5, nome: "Turma 3ºA / 2024" }, [
      { name: "IMG_1.JPG", path: "/f/IMG_1.JPG", meta: { a: 1, replaceFotos: [{ id: 1, storage_provider: "s3" }] } },
    ]);
    act(() => dropzoneProps!.onDuplicates!([{ name: "IMG_1.JPG", path: "/f/IMG_1.JPG" }], 1));
    fireEvent.click(await screen.findByRole("button", { name: "Ignorar (não enviar)" }));
    expect(addFiles).toHaveBeenCalledTimes(1);
  });

  it("asks inline before deleting one photo; deleting the only photo of the last page loads the new last page", async () => {
    m.getGalleryPhotoIndex.mockResolvedValue([]);
    const deleted = () => e.deletePhotoByProvider.mock.calls.length > 0;
    m.listGalleryPhotos.mockImplementation(async (_id, page) =>
      page === 1
        ? {
            fotos: Array.from({ length: 40 }, (_, i) => photo(100 + i)),
            pagination: { page: 1, totalPages: deleted() ? 1 : 2, total: deleted() ? 40 : 41 },
          }
        : !deleted()
          ? { fotos: [photo(41, { storage_provider: null })], pagination: { page: 2, totalPages: 2, total: 41 } }
          : { fotos: [], pagination: { page: 2, totalPages: 1, total: 40 } },
    );
    mount();
    await screen.findAllByTestId("galeria-foto");
    fireEvent.click(screen.getByRole("button", { name: "2" }));
    await waitFor(() => expect(screen.getAllByTestId("galeria-foto")).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Excluir foto" }));
    expect(e.deletePhotoByProvider).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Não" }));
    fireEvent.click(screen.getByRole("button", { name: "Excluir foto" }));
    e.deletePhotoByProvider.mockResolvedValue({});
    fireEvent.click(screen.getByRole("button", { name: "Sim" }));
    await screen.findByText("Página 1 de 1 · 40 fotos");
    expect(screen.getAllByTestId("galeria-foto")).toHaveLength(40);
    expect(e.deletePhotoByProvider).toHaveBeenCalledWith(expect.objectContaining({ id: 41 }), "local");
    expect(m.listGalleryPhotos.mock.calls.map((c) => c[1])).toEqual([1, 2, 2, 1]);
  });

  it("exports the index as CSV with the proposed name and reports the count; a cancel says nothing", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2024-06-01T12:00:00Z"));
    m.listGalleryPhotos.mockResolvedValue({ fotos: [photo(1)], pagination: { page: 1, totalPages: 1, total: 2 } });
    m.getGalleryPhotoIndex.mockResolvedValue([
      { id: 1, nome_original: "a;b.jpg", nome_arquivo: "1-a.jpg" },
      { id: 2, nome_original: null, nome_arquivo: "2-b.jpg" },
    ]);
    e.saveTextFile.mockResolvedValueOnce(true).mockResolvedValueOnce(false);
    mount();
    await screen.findByTestId("dropzone");
    fireEvent.click(screen.getByRole("button", { name: "Exportar Excel" }));
    await screen.findByText("2 foto(s) exportada(s) para planilha.");
    expect(e.saveTextFile).toHaveBeenCalledWith(
      "fotos_Turma_3_A_2024_2024-06-01.csv",
      '\uFEFF#;Nome do Arquivo;Nome Original\r\n1;1-a.jpg;"a;b.jpg"\r\n2;2-b.jpg;2-b.jpg',
      "csv",
    );
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Exportar Excel" }) as HTMLButtonElement).disabled).toBe(false),
    );
    fireEvent.click(screen.getByRole("button", { name: "Exportar Excel" }));
    await waitFor(() => expect(e.saveTextFile).toHaveBeenCalledTimes(2));
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Exportar Excel" }) as HTMLButtonElement).disabled).toBe(false),
    );
    expect(screen.getAllByText(/exportada/)).toHaveLength(1);
    vi.useRealTimers();
  });
  it("reloads on a change from another window of this gallery only, and edits in the overlay outside the shell", async () => {
    const subs: Record<string, (p: never) => void> = {};
    ev.onGalleryUpdated.mockImplementation(async (cb) => ((subs.updated = cb as never), () => {}));
    ev.onPhotoRemoved.mockImplementation(async (cb) => ((subs.removed = cb as never), () => {}));
    op.openEditGalleryWindow.mockResolvedValue(false);
    m.getGalleryPhotoIndex.mockResolvedValue([]);
    m.listGalleryPhotos.mockResolvedValue({ fotos: [photo(1)], pagination: { page: 1, totalPages: 1, total: 1 } });
    const onChanged = vi.fn();
    render(
      <ToastProvider>
        <GalleryView galeriaId={5} onChanged={onChanged} onDeleted={vi.fn()} />
      </ToastProvider>,
    );
    await screen.findAllByTestId("galeria-foto");
    await waitFor(() => expect(subs.updated && subs.removed).toBeTruthy());
    const [gets, pages] = [m.getGallery.mock.calls.length, m.listGalleryPhotos.mock.calls.length];
    act(() => subs.updated({ id: 6 } as never));
    act(() => subs.removed({ galeriaId: 6, fotoId: 1 } as never));
    expect([m.getGallery.mock.calls.length, onChanged.mock.calls.length]).toEqual([gets, 0]);
    act(() => subs.updated({ id: 5 } as never));
    await waitFor(() => expect(m.getGallery.mock.calls.length).toBe(gets + 1));
    act(() => subs.removed({ galeriaId: "5", fotoId: 1 } as never));
    await waitFor(() => expect(m.listGalleryPhotos.mock.calls.length).toBe(pages + 1));
    expect(m.getGallery.mock.calls.length).toBe(gets + 2);
    expect(onChanged).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole("button", { name: "Editar galeria" }));
    await screen.findByRole("dialog", { name: "Editar galeria" });
    expect(op.openEditGalleryWindow).toHaveBeenCalledWith({ id: 5, nome: "Turma 3ºA / 2024" });
  });
});
