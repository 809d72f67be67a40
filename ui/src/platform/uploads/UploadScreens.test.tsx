import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HeldUploadsDialog, UploadIndicator, uploadRowDetail } from "./UploadScreens";
import { idleUploadsApi, UploadsContext, type UploadItem, type UploadsApi } from "./UploadProvider";

function item(id: string, status: UploadItem["status"], over: Partial<UploadItem> = {}): UploadItem {
  return {
    id,
    clientUploadId: `c-${id}`,
    name: `${id}.jpg`,
    target: { kind: "gallery", id: 7, nome: "Formatura" },
    status,
    originalSize: 2048,
    hasBlob: false,
    ...over,
  };
}

function countsOf(items: UploadItem[]): UploadsApi["counts"] {
  const n = (s: UploadItem["status"]) => items.filter((i) => i.status === s).length;
  const c = { pending: n("pending"), resizing: n("resizing"), uploading: n("uploading"), error: n("error") };
  return { ...c, done: 0, held: 0, total: items.length, active: c.pending + c.resizing + c.uploading };
}

function Indicator({ api }: { api: UploadsApi }) {
  return (
    <UploadsContext.Provider value={api}>
      <UploadIndicator />
      <button type="button">fora</button>
    </UploadsContext.Provider>
  );
}

const names = () => [...document.querySelectorAll(".upload-row .upload-row__name")].map((e) => e.textContent);

describe("queue panel", () => {
  it("keeps every row in place while the pointer is over the list, so a press acts on the row pressed", () => {
    const removeItem = vi.fn(async () => {});
    const retryItem = vi.fn(async () => {});
    const base = { ...idleUploadsApi, removeItem, retryItem };
    const a = item("a", "uploading");
    const b = item("b", "pending");
    const c = item("c", "pending");
    const api = (items: UploadItem[]) => ({ ...base, items, counts: countsOf(items) });
    const view = render(<Indicator api={api([a, b, c])} />);
    fireEvent.click(screen.getByRole("button", { name: /Enviando/ }));
    fireEvent.mouseEnter(document.querySelector(".upload-panel__list")!);
    // a ends, c starts sending (the engine lists it first) and a new row d arrives
    view.rerender(<Indicator api={api([item("c", "uploading"), b, item("d", "pending")])} />);
    expect(names()).toEqual(["a.jpg", "b.jpg", "c.jpg", "d.jpg"]);
    const rows = document.querySelectorAll(".upload-row");
    // the row that ended stays, without actions
    expect(rows[0].classList.contains("is-gone")).toBe(true);
    expect(rows[0].querySelector("button")).toBeNull();
    // the second place still holds b: its remove button removes b
    fireEvent.mouseDown(rows[1].querySelector("button[title=Remover]")!);
    expect(removeItem).toHaveBeenLastCalledWith("b");
    // the third place holds c, now sending: its button cancels c
    fireEvent.mouseDown(rows[2].querySelector("button[title=Cancelar]")!);
    expect(removeItem).toHaveBeenLastCalledWith("c");
    // once the pointer leaves, the engine's order comes back
    fireEvent.mouseLeave(document.querySelector(".upload-panel__list")!);
    expect(names()).toEqual(["c.jpg", "b.jpg", "d.jpg"]);
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(screen.getByRole("button", { name: "fora" }))],
  ])("that opened by itself closes on %s", (_case, close) => {
    const items = [item("a", "pending")];
    const api = { ...idleUploadsApi, items, counts: countsOf(items) };
    const view = render(<Indicator api={api} />);
    expect(screen.queryByRole("dialog", { name: "Fila de upload" })).toBeNull();
    // files were added: the panel opens without the pill having the focus
    view.rerender(<Indicator api={{ ...api, lastAdded: 1 }} />);
    expect(screen.getByRole("dialog", { name: "Fila de upload" })).toBeTruthy();
    // a press inside leaves it open
    fireEvent.mouseDown(document.querySelector(".upload-panel__list")!);
    expect(screen.getByRole("dialog", { name: "Fila de upload" })).toBeTruthy();
    act(close);
    expect(screen.queryByRole("dialog", { name: "Fila de upload" })).toBeNull();
  });

  it.each<[string, Partial<UploadItem>, string]>([
    ["known size", {}, "Formatura · 2.0 KB"],
    ["unknown size", { originalSize: 0 }, "Formatura"],
    ["unknown size, retrying", { originalSize: 0, retrying: 2 }, "Formatura · Retentando (2)…"],
    ["unknown size, failed", { originalSize: 0, status: "error", error: "Falha (500)" }, "Formatura · Falha (500)"],
    ["failed without a message", { status: "error" }, "Formatura · 2.0 KB · Erro no envio"],
    ["sent size wins", { finalSize: 1024 * 1024 * 3 }, "Formatura · 3.0 MB"],
  ])("row detail with %s", (_case, over, text) => {
    const detail = uploadRowDetail(item("x", "pending", over)).replace(/\u00a0/g, " ");
    expect(detail.replace(/,/g, ".")).toBe(text);
  });
});

describe("held uploads dialog", () => {
  it.each([
    [false, "Sobraram da última vez que o app foi fechado. Escolha o que retomar nada sobe sem sua confirmação."],
    [true, "Sobraram da sua última sessão. Escolha o que retomar nada sobe sem sua confirmação."],
  ])("after a sign-out in this window: %s", (heldAfterSignOut, text) => {
    const api: UploadsApi = {
      ...idleUploadsApi,
      heldTargets: [{ kind: "gallery", id: 7, nome: "Formatura", count: 2 }],
      heldAfterSignOut,
    };
    render(
      <UploadsContext.Provider value={api}>
        <HeldUploadsDialog />
      </UploadsContext.Provider>,
    );
    expect(screen.getByText(text)).toBeTruthy();
  });
});
