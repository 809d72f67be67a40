import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider, useToast, type ToastApi } from "./Toast";

let api: ToastApi;
function Grab() {
  api = useToast();
  return null;
}

const messages = () => [...document.querySelectorAll(".toast-stack .toast")].map((t) => t.textContent);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  it("each toast lives 4.2 s from when it was raised, in order", () => {
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    act(() => api.notify("primeiro"));
    act(() => vi.advanceTimersByTime(1000));
    act(() => api.notify("segundo", "success"));
    expect(messages()).toEqual(["primeiro", "segundo"]);

    act(() => vi.advanceTimersByTime(3199));
    expect(messages()).toEqual(["primeiro", "segundo"]);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()).toEqual(["segundo"]);
    act(() => vi.advanceTimersByTime(999));
    expect(messages()).toEqual(["segundo"]);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()).toEqual([]);
  });

  it("a click removes only the toast clicked", () => {
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    act(() => {
      api.notify("um");
      api.notify("dois", "error");
      api.notify("três", "success");
    });
    fireEvent.click(screen.getByText("dois"));
    expect(messages()).toEqual(["um", "três"]);
  });

  it.each([
    ["info", "toast toast--info"],
    ["success", "toast toast--success"],
    ["error", "toast toast--error"],
  ] as const)("kind %s renders %s with a 16 px icon", (kind, classes) => {
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    act(() => api.notify("msg", kind));
    const toast = document.querySelector(".toast")!;
    expect(toast.className).toBe(classes);
    const icon = toast.querySelector(".toast__icon")!;
    expect(icon.getAttribute("width") ?? (icon as HTMLElement).style.width).toMatch(/^16(px)?$/);
    // the error toast carries the cross of the set, the others the drawn check-in-square
    expect(icon.tagName.toLowerCase()).toBe(kind === "error" ? "span" : "svg");
  });

  it("the default kind is info", () => {
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    act(() => api.notify("sem tipo"));
    expect(document.querySelector(".toast")!.classList.contains("toast--info")).toBe(true);
  });

  it("useToast outside the provider throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Grab />)).toThrow("useToast deve ser usado dentro de ToastProvider");
  });
});
