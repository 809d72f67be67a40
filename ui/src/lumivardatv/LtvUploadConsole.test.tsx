import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LtvUploadConsole } from "./LtvUploadConsole";
import { newTelemetry, type LtvUploadTelemetry } from "./telemetry";

describe("upload console", () => {
  const rateDetail = (over: Partial<LtvUploadTelemetry>) => {
    const view = render(
      <LtvUploadConsole telemetria={{ ...newTelemetry(0), ...over }} arquivo="video.mp4" onFechar={() => {}} />,
    );
    const rate = [...view.container.querySelectorAll(".ltv-figure")].find(
      (f) => f.querySelector(".ltv-figure__label")?.textContent === "Taxa",
    );
    const text = rate?.querySelector(".ltv-figure__detail")?.textContent ?? null;
    view.unmount();
    return text?.trim();
  };

  it.each<[string, Partial<LtvUploadTelemetry>, string]>([
    ["before the package is known", {}, ""],
    ["with the package known and nothing sent", { bytesTotais: 3 * 1024 * 1024 }, "0 KB de 3.0 MB"],
    ["while sending", { bytesTotais: 3 * 1024 * 1024, bytesEnviados: 512 * 1024 }, "512 KB de 3.0 MB"],
  ])("shows the sizes under the rate %s", (_case, over, text) => {
    expect(rateDetail(over)).toBe(text);
  });
});
