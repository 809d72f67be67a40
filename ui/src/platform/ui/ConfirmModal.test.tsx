import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmModal, isConfirmTextOk } from "./ConfirmModal";
import { ToastProvider } from "./Toast";

afterEach(() => vi.useRealTimers());

function renderModal(props: Partial<Parameters<typeof ConfirmModal>[0]> = {}) {
  const onConfirm = props.onConfirm ?? vi.fn(() => new Promise(() => {}));
  const onClose = props.onClose ?? vi.fn();
  const utils = render(
    <ToastProvider>
      <ConfirmModal
        title="Excluir galeria"
        message="Tem certeza?"
        confirmLabel="Excluir"
        danger
        {...props}
        onConfirm={onConfirm}
        onClose={onClose}
      />
    </ToastProvider>,
  );
  const confirmBtn = () => screen.getByRole("button", { name: "Excluir" }) as HTMLButtonElement;
  return { ...utils, onConfirm, onClose, confirmBtn };
}

describe("typed confirmation", () => {
  it.each<[string, string | undefined, boolean]>([
    [" excluir ", "EXCLUIR", true],
    ["EXCLUIR", "EXCLUIR", true],
    ["Excluir", "excluir", true],
    ["excluir!", "EXCLUIR", false],
    ["exclui", "EXCLUIR", false],
    ["", "EXCLUIR", false],
    ["", undefined, true],
    ["qualquer", undefined, true],
  ])("%j against %j → %s", (typed, required, ok) => {
    expect(isConfirmTextOk(typed, required)).toBe(ok);
  });

  it("the confirm button follows the typed text", () => {
    const { confirmBtn, onConfirm } = renderModal({ requireText: "EXCLUIR" });
    const input = screen.getByPlaceholderText("EXCLUIR") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(screen.getByText("EXCLUIR", { selector: "b" }).parentElement!.textContent).toBe(
      "Digite EXCLUIR para confirmar",
    );
    expect(confirmBtn().disabled).toBe(true);
    fireEvent.change(input, { target: { value: "excluir!" } });
    expect(confirmBtn().disabled).toBe(true);
    fireEvent.click(confirmBtn());
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: " excluir " } });
    expect(confirmBtn().disabled).toBe(false);
    fireEvent.click(confirmBtn());
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});

describe("confirming", () => {
  it("stays busy after success: buttons disabled, overlay and close hidden", async () => {
    const { confirmBtn, onClose, onConfirm } = renderModal({ onConfirm: vi.fn(async () => {}) });
    await act(async () => {
      fireEvent.click(confirmBtn());
    });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Fechar" })).toBeNull();
    expect(document.querySelector(".modal__foot .spinner")).not.toBeNull();
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, string]>([
    ["an Error", new Error("Galeria em uso"), "Galeria em uso"],
    ["an object with a message", { message: "Sem permissão" }, "Sem permissão"],
    ["a bare value", 42, "Erro ao executar a ação"],
    ["an Error without text", new Error(""), "Erro ao executar a ação"],
  ])("a failure with %s shows an error toast and re-enables the buttons", async (_, failure, text) => {
    const { confirmBtn } = renderModal({ onConfirm: () => Promise.reject(failure) });
    await act(async () => {
      fireEvent.click(confirmBtn());
    });
    const toast = document.querySelector(".toast--error");
    expect(toast?.textContent).toBe(text);
    expect(confirmBtn().disabled).toBe(false);
    expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("a click on the overlay closes, a click inside the dialog does not", () => {
    const { onClose } = renderModal();
    fireEvent.click(screen.getByText("Tem certeza?"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("renders at the end of the body with the top overlay classes", () => {
    renderModal();
    const overlay = document.body.lastElementChild!;
    expect(overlay.className).toBe("modal-overlay modal-overlay--top");
    expect(screen.getByRole("button", { name: "Excluir" }).className).toBe("btn btn--danger");
  });
});

describe("has-confirm on the body", () => {
  it("stays while any dialog is open", () => {
    function Two() {
      const [a, setA] = useState(true);
      const [b, setB] = useState(true);
      return (
        <ToastProvider>
          {a && (
            <ConfirmModal title="A" message="a" confirmLabel="Sim A" onConfirm={() => {}} onClose={() => setA(false)} />
          )}
          {b && (
            <ConfirmModal title="B" message="b" confirmLabel="Sim B" onConfirm={() => {}} onClose={() => setB(false)} />
          )}
        </ToastProvider>
      );
    }
    const { unmount } = render(<Two />);
    expect(document.body.classList.contains("has-confirm")).toBe(true);
    fireEvent.click(screen.getAllByRole("button", { name: "Cancelar" })[0]);
    expect(screen.queryByText("Sim A")).toBeNull();
    expect(document.body.classList.contains("has-confirm")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(document.body.classList.contains("has-confirm")).toBe(false);
    unmount();
    expect(document.body.classList.contains("has-confirm")).toBe(false);
  });
});
