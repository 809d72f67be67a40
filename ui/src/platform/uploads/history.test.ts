import { afterEach, describe, expect, it } from "vitest";
import { appendUploadHistory, clearUploadHistory, readUploadHistory, type UploadHistoryEntry } from "./history";

afterEach(() => window.localStorage.clear());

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

  it.each([["{not json"], ['{"a":1}'], ["null"]])("reads %j as an empty history", (stored) => {
    window.localStorage.setItem("kestro_uploader_history_7", stored);
    expect(readUploadHistory(7)).toEqual([]);
  });
});
