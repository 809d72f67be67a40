// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { baseName, finishDelivery, missingQuestion, nameListText, zipFileName, type NameListKey } from "./detalhe";

describe("names of the chosen photos", () => {
  const names = ["IMG_01.CR2", ".hidden", "a.b.jpg"];
  it.each([
    ["IMG_01.CR2", "IMG_01"],
    [".hidden", ".hidden"],
    ["a.b.jpg", "a.b"],
    ["semponto", "semponto"],
  ])("the base name of %j is %j", (name, base) => {
    expect(baseName(name)).toBe(base);
  });

  it.each([
    ["plain", "IMG_01, .hidden, a.b"],
    ["lightroom", "IMG_01, .hidden, a.b"],
    ["lightroom-newline", "IMG_01\n.hidden\na.b"],
    ["windows-search", "IMG_01 OR .hidden OR a.b"],
    ["mac-search", "IMG_01 OR .hidden OR a.b"],
  ])("the %s list", (key, text) => {
    expect(nameListText(key as NameListKey, names)).toBe(text);
  });

  it("offers the ZIP under the display name with forbidden characters replaced", () => {
    expect(zipFileName('Ana: "Bia" <C>|D\\E/F?*')).toBe("Ana_ _Bia_ _C__D_E_F___fotos_alta.zip");
  });

  it("names five missing photos before finishing, then the rest's count", () => {
    expect(missingQuestion(["a", "b", "c", "d", "e", "f", "g"])).toEqual({
      count: 7,
      names: "a, b, c, d, e e mais 2…",
    });
  });
});

describe("finishing a delivery", () => {
  const calls = () => {
    const order: string[] = [];
    return {
      order,
      notifyDelivery: vi.fn(async () => void order.push("notificar")),
      updateDelivery: vi.fn(async () => void order.push("entregue")),
      finishProduction: vi.fn(async () => void order.push("dar-baixa")),
    };
  };

  it("notifies, marks the delivery delivered, then takes the selection out of production", async () => {
    const c = calls();
    expect(await finishDelivery(c, 40, 7, new Set())).toEqual({ notifyError: null });
    expect(c.order).toEqual(["notificar", "entregue", "dar-baixa"]);
    expect(c.updateDelivery).toHaveBeenCalledWith(40, { status: "Entregue" });
    expect(c.finishProduction).toHaveBeenCalledWith(7);
  });

  it("goes on after a failed notification and reports it", async () => {
    const c = calls();
    c.notifyDelivery.mockRejectedValueOnce(new Error("Serviço de e-mail indisponível"));
    expect(await finishDelivery(c, 40, 7, new Set())).toEqual({ notifyError: "Serviço de e-mail indisponível" });
    expect(c.order).toEqual(["entregue", "dar-baixa"]);
  });

  it("a retry after a failed last step does not notify again", async () => {
    const c = calls();
    const notified = new Set<number>();
    c.finishProduction.mockRejectedValueOnce(new Error("Card não encontrado."));
    await expect(finishDelivery(c, 40, 7, notified)).rejects.toThrow("Card não encontrado.");
    expect(await finishDelivery(c, 40, 7, notified)).toEqual({ notifyError: null });
    expect(c.notifyDelivery).toHaveBeenCalledTimes(1);
    expect(c.order).toEqual(["notificar", "entregue", "entregue", "dar-baixa"]);
  });

  it("a retry after a failed notification and a failed status change tries the notification again", async () => {
    const c = calls();
    const notified = new Set<number>();
    c.notifyDelivery.mockRejectedValueOnce(new Error("fora do ar"));
    c.updateDelivery.mockRejectedValueOnce(new Error("Erro 500 ao chamar a API"));
    await expect(finishDelivery(c, 40, 7, notified)).rejects.toThrow("Erro 500");
    await finishDelivery(c, 40, 7, notified);
    expect(c.notifyDelivery).toHaveBeenCalledTimes(2);
  });
});
