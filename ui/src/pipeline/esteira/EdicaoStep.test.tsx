import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const run = vi.fn();
vi.mock("./editPool", () => ({ getEditWorkerPool: () => ({ run }) }));

import { usePresetSamples } from "./EdicaoStep";
import { builtinPresets } from "./pipeline";
import { defaultServices, setEsteiraServices } from "./services";
import type { EsteiraFoto } from "./state";

const sample: EsteiraFoto = {
  selecaoFotoId: 8001,
  nomeArquivo: "ANA_001.jpg",
  urlThumbnail: "http://127.0.0.1:1/objects/selecoes/301/8001-thumb.png",
  urlOriginal: null,
  fonte: { tipo: "nao-encontrada" },
  adj: null,
  decisao: "editar",
};
const presets = builtinPresets.slice(0, 3);

afterEach(() => {
  setEsteiraServices(null);
  run.mockReset();
});

describe("preset samples", () => {
  it("end as 'failed' for every preset when the sample photo cannot be loaded (no endless spinner)", async () => {
    setEsteiraServices({ ...defaultServices, downloadImage: vi.fn(async () => Promise.reject(new Error("refused"))) });
    const { result } = renderHook(() => usePresetSamples(sample, presets));
    await waitFor(() => expect(Object.keys(result.current)).toHaveLength(presets.length));
    expect(Object.values(result.current)).toEqual(presets.map(() => "failed"));
    expect(run).not.toHaveBeenCalled();
  });

  it("mark only the preset whose render failed; the others get their picture", async () => {
    setEsteiraServices({ ...defaultServices, downloadImage: vi.fn(async () => new Blob(["jpeg"])) });
    let call = 0;
    run.mockImplementation(async () => {
      call += 1;
      if (call === 3) throw new Error("decode"); // the second preset
      return { after: new Blob(["out"]) };
    });
    const { result } = renderHook(() => usePresetSamples(sample, presets));
    await waitFor(() => expect(Object.keys(result.current)).toHaveLength(presets.length));
    expect(result.current[presets[1].id]).toBe("failed");
    for (const p of [presets[0], presets[2]]) expect(result.current[p.id]).toMatch(/^blob:/);
  });
});
