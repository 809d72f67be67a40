import { render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../platform/api";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "../api";
import { EditarGaleriaWindow } from "./GaleriaWindows";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  getGallery: vi.fn(),
  listClasses: vi.fn(async () => []),
}));
const m = vi.mocked(api);

describe("edit-gallery window", () => {
  beforeEach(() => {
    m.getGallery.mockReset();
  });

  it("says so when the gallery cannot be loaded or no id is given", async () => {
    m.getGallery.mockImplementation(() => Promise.reject(new ApiError("x", 404)));
    const { unmount } = render(<EditarGaleriaWindow id="9" onSaved={() => {}} onClose={() => {}} />);
    await screen.findByText("Não foi possível carregar a galeria.");
    unmount();
    render(<EditarGaleriaWindow id={null} onSaved={() => {}} onClose={() => {}} />);
    await screen.findByText("Não foi possível carregar a galeria.");
  });
  it("shows a spinner, then the form of the loaded gallery", async () => {
    let answer: (g: api.Galeria) => void = () => {};
    m.getGallery.mockReturnValue(new Promise((r) => (answer = r)));
    const { container } = render(
      <ToastProvider>
        <EditarGaleriaWindow id="9" onSaved={() => {}} onClose={() => {}} />
      </ToastProvider>,
    );
    expect(container.querySelector(".spinner")).not.toBeNull();
    answer({ id: 9, nome: "Colação" });
    expect(((await screen.findByDisplayValue("Colação")) as HTMLInputElement).value).toBe("Colação");
    expect(screen.queryByText("Editar galeria")).toBeNull();
    expect(m.getGallery).toHaveBeenCalledWith("9");
  });
});
