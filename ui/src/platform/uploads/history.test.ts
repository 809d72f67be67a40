import { afterEach, describe, expect, it, vi } from "vitest";
import {
  HISTORY_WRITE_MS,
  appendUploadHistory,
  clearUploadHistory,
  flushUploadHistory,
  readUploadHistory,
  resetUploadHistoryForTests,
  type UploadHistoryEntry,
} from "./history";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetUploadHistoryForTests();
  window.localStorage.clear();
});

const entry = (
  n: number,
  tenantId: string | number = 7,
  status: "success" | "error" = "success",
): UploadHistoryEntry => ({
  id: `cu-${n}:${status}`,
  clientUploadId: `cu-${n}`,
  tenantId,
  targetKind: "gallery",
  targetId: 1,
  targetName: "G",
  fileName: `f${n}.jpg`,
  status,
  originalSize: 10,
  startedAt: 1,
  completedAt: 2,
  durationMs: 1,
});

describe("upload history", () => {
  it("keeps the newest 500 per tenant, an entry of the same id replaced and put first", () => {
    for (let n = 1; n <= 501; n++) appendUploadHistory(entry(n));
    const list = readUploadHistory(7);
    expect(list).toHaveLength(500);
    expect(list[0].id).toBe("cu-501:success");
    expect(list[499].id).toBe("cu-2:success");
    appendUploadHistory({ ...entry(300), fileName: "de novo.jpg" });
    const again = readUploadHistory(7);
    expect(again).toHaveLength(500);
    expect(again[0]).toMatchObject({ id: "cu-300:success", fileName: "de novo.jpg" });
    expect(again.filter((e) => e.id === "cu-300:success")).toHaveLength(1);
    expect(readUploadHistory(8)).toEqual([]);
    clearUploadHistory(7);
    expect(readUploadHistory(7)).toEqual([]);
  });

  it("keeps what another window wrote between two entries of this one", () => {
    appendUploadHistory(entry(1));
    // the production-detail window appends to the same tenant's list
    const other = [entry(2), ...readUploadHistory(7)];
    window.localStorage.setItem("kestro_uploader_history_7", JSON.stringify(other));
    appendUploadHistory(entry(3));
    expect(readUploadHistory(7).map((e) => e.id)).toEqual(["cu-3:success", "cu-2:success", "cu-1:success"]);
    // cleared from the settings window, then one more entry here
    window.localStorage.removeItem("kestro_uploader_history_7");
    appendUploadHistory(entry(4));
    expect(readUploadHistory(7).map((e) => e.id)).toEqual(["cu-4:success"]);
  });

  it("stores every field as given, next to entries of any shape already stored", () => {
    const stored = [null, 5, { id: "cu-9:error", fileName: "x.jpg", extra: { a: [1, "b"] } }];
    window.localStorage.setItem("kestro_uploader_history_7", JSON.stringify(stored));
    const full = { ...entry(1, 7, "error"), error: "Erro no envio", tenantId: 7 };
    appendUploadHistory(full);
    appendUploadHistory({ ...entry(2), finalSize: 3 });
    // the second entry came within the wait between writes
    flushUploadHistory();
    expect(JSON.parse(window.localStorage.getItem("kestro_uploader_history_7") ?? "")).toEqual([
      { ...entry(2), finalSize: 3 },
      full,
      ...stored,
    ]);
  });

  it("leaves the stored list as it was when the storage is full, and writes whole lists after", () => {
    appendUploadHistory(entry(1));
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementationOnce(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    appendUploadHistory(entry(2));
    expect(readUploadHistory(7).map((e) => e.id)).toEqual(["cu-1:success"]);
    setItem.mockRestore();
    appendUploadHistory(entry(3));
    expect(readUploadHistory(7).map((e) => e.id)).toEqual(["cu-3:success", "cu-1:success"]);
  });

  it.each([["{not json"], ['{"a":1}'], ["null"]])("reads %j as an empty history", (stored) => {
    window.localStorage.setItem("kestro_uploader_history_7", stored);
    expect(readUploadHistory(7)).toEqual([]);
  });

  describe("writes of a busy queue", () => {
    /** The list as another window reads it: straight from the storage. */
    const stored = () =>
      (JSON.parse(window.localStorage.getItem("kestro_uploader_history_7") ?? "[]") as UploadHistoryEntry[]).map(
        (e) => e.id,
      );

    it("writes rows that finish close together as one write of the list, in the order they finished", () => {
      vi.useFakeTimers();
      for (let n = 1; n <= 500; n++) appendUploadHistory(entry(n));
      vi.advanceTimersByTime(HISTORY_WRITE_MS);
      const setItem = vi.spyOn(Storage.prototype, "setItem");
      for (let n = 501; n <= 600; n++) appendUploadHistory(entry(n));
      appendUploadHistory({ ...entry(550), fileName: "de novo.jpg" });
      // the list of 500 is not stored again for each of them
      expect(setItem.mock.calls.length).toBeLessThanOrEqual(1);
      vi.advanceTimersByTime(HISTORY_WRITE_MS);
      expect(setItem.mock.calls.length).toBeLessThanOrEqual(2);
      const ids = stored();
      expect(ids).toHaveLength(500);
      expect(ids.slice(0, 3)).toEqual(["cu-550:success", "cu-600:success", "cu-599:success"]);
      expect(ids.filter((id) => id === "cu-550:success")).toHaveLength(1);
      expect(ids[499]).toBe("cu-101:success");
      expect(readUploadHistory(7)[0].fileName).toBe("de novo.jpg");
    });

    it("writes an entry after a quiet spell at once, and the ones that follow soon after within the wait", () => {
      vi.useFakeTimers();
      appendUploadHistory(entry(1));
      expect(stored()).toEqual(["cu-1:success"]);
      appendUploadHistory(entry(2));
      vi.advanceTimersByTime(HISTORY_WRITE_MS - 1);
      expect(stored()).toEqual(["cu-1:success"]);
      vi.advanceTimersByTime(1);
      expect(stored()).toEqual(["cu-2:success", "cu-1:success"]);
      vi.advanceTimersByTime(HISTORY_WRITE_MS);
      appendUploadHistory(entry(3));
      expect(stored()).toEqual(["cu-3:success", "cu-2:success", "cu-1:success"]);
    });

    it("writes what waits when the page is hidden or read here, and drops it with a clear", () => {
      vi.useFakeTimers();
      appendUploadHistory(entry(1));
      appendUploadHistory(entry(2));
      window.dispatchEvent(new Event("pagehide"));
      expect(stored()).toEqual(["cu-2:success", "cu-1:success"]);
      appendUploadHistory(entry(3));
      expect(readUploadHistory(7).map((e) => e.id)).toEqual(["cu-3:success", "cu-2:success", "cu-1:success"]);
      appendUploadHistory(entry(4));
      clearUploadHistory(7);
      vi.advanceTimersByTime(HISTORY_WRITE_MS);
      expect(window.localStorage.getItem("kestro_uploader_history_7")).toBeNull();
    });
  });
});
