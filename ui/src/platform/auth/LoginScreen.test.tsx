import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AuthProvider } from "./AuthProvider";
import { LoginScreen } from "./LoginScreen";

afterEach(() => {
  vi.useRealTimers();
});

describe("the e-mail field's late refocus", () => {
  // what holds the focus when the refocus 1200 ms after mount comes, and where the focus ends
  it.each([
    ["nothing (the window took it)", "E-mail", () => (document.activeElement as HTMLElement | null)?.blur()],
    ["the password field", "Senha", () => screen.getByLabelText("Senha", { selector: "input" }).focus()],
    ["the keep-signed-in box", "Manter conectado", () => screen.getByLabelText("Manter conectado").focus()],
  ])("with %s focused, the focus ends on %s", async (_what, expected, move) => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    render(
      <AuthProvider>
        <LoginScreen />
      </AuthProvider>,
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "E-mail" }));
    act(() => move());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1200);
    });
    const target =
      expected === "E-mail"
        ? screen.getByRole("textbox", { name: "E-mail" })
        : screen.getByLabelText(expected, { selector: "input" });
    expect(document.activeElement).toBe(target);
  });
});
