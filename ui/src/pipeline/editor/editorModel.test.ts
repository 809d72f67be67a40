import { describe, expect, it, vi, afterEach } from "vitest";
import {
  adjustmentSliders,
  defaultAdjustments,
  normalizeAdjustments,
  type AutoParams,
  type SliderKey,
} from "../pixels";
import {
  COLLAPSED_STORAGE_KEY,
  clampPan,
  dataUrlToBlob,
  defaultCollapsed,
  readCollapsed,
  scaledSize,
  sliderMove,
  sliderReset,
  sliderView,
  wheelFactor,
  writeCollapsed,
  zoomAbout,
} from "./editorModel";
import { userMessage } from "../../platform/errors/userMessage";
import { RenderScheduler } from "./renderScheduler";

const auto: AutoParams = { gainR: 1.1, gainG: 1, gainB: 0.9, black: 0.04, white: 0.92 };
const slider = (key: SliderKey) => adjustmentSliders.find((s) => s.key === key)!;

describe("working copy sizes", () => {
  it.each([
    [6000, 4000, 1400, 1400, 933],
    [6000, 4000, 3600, 3600, 2400],
    [6000, 4000, 640, 640, 427],
    [4000, 6000, 1400, 933, 1400],
    [1000, 800, 1400, 1000, 800],
    [1000, 800, 3600, 1000, 800],
    [1000, 800, 640, 640, 512],
    [10000, 2, 640, 640, 1],
  ])("%i×%i at long edge %i → %i×%i", (w, h, edge, ew, eh) => {
    expect(scaledSize(w, h, edge)).toEqual({ width: ew, height: eh });
  });
});

describe("sliders", () => {
  const levelsOn = normalizeAdjustments({ autoLevels: true, autoColor: false });
  const colourOn = normalizeAdjustments({ autoLevels: false, autoColor: true });

  it.each([
    // key, adjustments, position → field, flags
    ["blacks", levelsOn, 0, { blacks: 0, autoLevels: false }],
    ["blacks", levelsOn, 51, { blacks: -36, autoLevels: false }],
    ["blacks", levelsOn, 255, { blacks: -100, autoLevels: false }],
    ["whites", levelsOn, 255, { whites: 0, autoLevels: false }],
    ["whites", levelsOn, 200, { whites: 39, autoLevels: false }],
    ["whites", levelsOn, 0, { whites: 100, autoLevels: false }],
    ["temperature", colourOn, 30, { temperature: 30, autoColor: false }],
    ["tint", colourOn, -12, { tint: -12, autoColor: false }],
    // without the automatic display the field takes the position and the modes stay
    ["blacks", colourOn, -20, { blacks: -20, autoColor: true }],
    ["temperature", levelsOn, 15, { temperature: 15, autoLevels: true }],
    ["exposure", levelsOn, 40, { exposure: 40, autoLevels: true }],
  ] as const)("moving %s", (key, adj, pos, expected) => {
    expect(sliderMove(key, pos, adj, auto)).toMatchObject(expected);
  });

  it("shows the automatic values on the 0..255 scale while automatic levels are on", () => {
    const v = sliderView(slider("blacks"), levelsOn, auto);
    expect(v).toMatchObject({ min: 0, max: 255, position: 10, shown: "10", isAuto: true, isSet: false });
    const w = sliderView(slider("whites"), { ...levelsOn, whites: 12 }, auto);
    expect(w).toMatchObject({ position: 235, isAuto: true, isSet: true });
    expect(sliderView(slider("grain"), levelsOn, auto)).toMatchObject({ min: 0, max: 100, position: 0, isAuto: false });
    expect(sliderView(slider("exposure"), { ...levelsOn, exposure: -7 }, auto)).toMatchObject({
      min: -100,
      max: 100,
      position: -7,
      shown: "-7",
      isSet: true,
    });
    // without an analysis nothing is automatic
    expect(sliderView(slider("blacks"), levelsOn, null).isAuto).toBe(false);
  });

  it("double click zeroes the field and switches off the mode that drove it", () => {
    expect(sliderReset("temperature", { ...colourOn, temperature: 22 }, auto)).toMatchObject({
      temperature: 0,
      autoColor: false,
    });
    expect(sliderReset("blacks", { ...levelsOn, blacks: -30 }, auto)).toMatchObject({ blacks: 0, autoLevels: false });
    expect(sliderReset("contrast", { ...levelsOn, contrast: 30 }, auto)).toMatchObject({
      contrast: 0,
      autoLevels: true,
    });
    // temperature is not driven while automatic colour is off: automatic levels stay
    expect(sliderReset("temperature", { ...levelsOn, temperature: 5 }, auto)).toMatchObject({
      temperature: 0,
      autoLevels: true,
    });
  });
});

describe("zoom and pan", () => {
  const stage = { width: 1000, height: 600 };

  it("zooms about a point so that point stays under the pointer", () => {
    const next = zoomAbout(2, { x: 750, y: 300 }, { zoom: 1, pan: { x: 0, y: 0 } }, stage);
    expect(next.zoom).toBe(2);
    // d = (250, 0): pan = d - d*2 = (-250, 0), inside ±500
    expect(next.pan).toEqual({ x: -250, y: 0 });
    // the image point under the pointer: (750 - 500 - pan.x) / zoom = 250 = the same as before
    expect((750 - 500 - next.pan.x) / next.zoom).toBe(250);
  });

  it("limits pan to the zoomed overhang and zoom to 1..8", () => {
    expect(zoomAbout(8, { x: 0, y: 0 }, { zoom: 1, pan: { x: 0, y: 0 } }, stage)).toEqual({
      zoom: 8,
      pan: { x: 3500, y: 2100 },
    });
    expect(zoomAbout(20, { x: 500, y: 300 }, { zoom: 1, pan: { x: 0, y: 0 } }, stage).zoom).toBe(8);
    expect(zoomAbout(0.5, { x: 10, y: 10 }, { zoom: 3, pan: { x: 100, y: 50 } }, stage)).toEqual({
      zoom: 1,
      pan: { x: 0, y: 0 },
    });
    expect(zoomAbout(1, { x: 10, y: 10 }, { zoom: 3, pan: { x: 100, y: 50 } }, stage)).toEqual({
      zoom: 1,
      pan: { x: 0, y: 0 },
    });
    expect(clampPan({ x: 900, y: -900 }, 2, stage)).toEqual({ x: 500, y: -300 });
    expect(clampPan({ x: 10, y: 10 }, 1, stage)).toEqual({ x: 0, y: 0 });
  });

  it("a wheel step up zooms in, down zooms out", () => {
    expect(wheelFactor(-100)).toBeCloseTo(Math.exp(0.15));
    expect(wheelFactor(100)).toBeLessThan(1);
  });
});

describe("collapsed sections", () => {
  it("starts with the histogram and every preset group collapsed, and keeps what is stored", () => {
    const d = defaultCollapsed();
    for (const k of [
      "__hist",
      "pt:Recomendado",
      "pt:Premium",
      "pt:Suas",
      "pt:Geral",
      "pt:Suas/Salvas",
      "pt:Suas/Importadas",
      "pt:Suas/Cor",
      "pt:Suas/Padrões",
      "pt:Suas/Padrões/Ótica",
    ]) {
      expect(d.has(k)).toBe(true);
    }
    expect(d.has("Tonalidade")).toBe(false);
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    };
    expect(readCollapsed(storage)).toEqual(d);
    writeCollapsed(new Set(["Tonalidade"]), storage);
    expect(JSON.parse(store.get(COLLAPSED_STORAGE_KEY)!)).toEqual(["Tonalidade"]);
    expect(readCollapsed(storage)).toEqual(new Set(["Tonalidade"]));
    store.set(COLLAPSED_STORAGE_KEY, "{not json");
    expect(readCollapsed(storage)).toEqual(d);
  });
});

describe("data URLs", () => {
  it("decodes Base64 without fetching", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const blob = dataUrlToBlob("data:image/jpeg;base64,/9j/4A==");
    expect(blob.type).toBe("image/jpeg");
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([0xff, 0xd8, 0xff, 0xe0]);
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(() => dataUrlToBlob("https://x/y.jpg")).toThrow("Falha ao decodificar a imagem.");
  });
});

describe("failure messages", () => {
  it("an image the engine cannot decode is told in Portuguese; other texts and the fallback stay", () => {
    const engine = new DOMException(
      "Cannot decode the data in the argument to createImageBitmap.",
      "InvalidStateError",
    );
    expect(userMessage(engine, "Falha ao carregar a imagem.")).toBe(
      "Não foi possível ler a imagem: o arquivo está danificado ou em um formato não suportado.",
    );
    expect(userMessage(new Error("Arquivo não encontrado."), "x")).toBe("Arquivo não encontrado.");
    expect(userMessage(undefined, "Falha ao carregar a imagem.")).toBe("Falha ao carregar a imagem.");
  });
});

describe("render scheduling", () => {
  afterEach(() => vi.useRealTimers());

  function setup(histOpen: boolean) {
    vi.useFakeTimers();
    const frames = new Map<number, () => void>();
    let nextId = 1;
    const calls = { live: 0, detail: 0, hist: 0 };
    const s = new RenderScheduler({
      renderLive: () => calls.live++,
      renderDetail: () => calls.detail++,
      renderHistogram: () => calls.hist++,
      histogramOpen: () => histOpen,
      requestFrame: (cb) => {
        const id = nextId++;
        frames.set(id, cb);
        return id;
      },
      cancelFrame: (id) => void frames.delete(id),
    });
    const frame = () => {
      const due = [...frames.values()];
      frames.clear();
      for (const cb of due) cb();
    };
    return { s, calls, frame };
  }

  it("a 30-move drag renders the live copy at most once per frame, the detailed copy once", () => {
    const { s, calls, frame } = setup(false);
    let frames = 0;
    for (let i = 0; i < 30; i++) {
      s.change();
      if (i % 3 === 2) {
        frame();
        frames++;
      }
      vi.advanceTimersByTime(16);
    }
    frame();
    frames++;
    expect(calls.live).toBeLessThanOrEqual(frames);
    expect(calls.live).toBe(10);
    expect(calls.detail).toBe(0); // never still for 200 ms during the drag
    vi.advanceTimersByTime(200 - 16 - 1); // 16 ms already passed after the last move
    expect(calls.detail).toBe(0);
    vi.advanceTimersByTime(1);
    expect(calls.detail).toBe(1);
    expect(calls.hist).toBe(0); // histogram section closed
  });

  it("a frame held back past the detailed render does not draw over it", () => {
    const { s, calls, frame } = setup(false);
    s.change();
    vi.advanceTimersByTime(200);
    expect(calls).toMatchObject({ live: 0, detail: 1 });
    frame();
    expect(calls.live).toBe(0);
  });

  it("computes the histogram 60 ms after the last change only while its section is open", () => {
    const { s, calls } = setup(true);
    for (let i = 0; i < 5; i++) {
      s.change();
      vi.advanceTimersByTime(30);
    }
    expect(calls.hist).toBe(0);
    vi.advanceTimersByTime(30);
    expect(calls.hist).toBe(1);
    s.change();
    s.dispose();
    vi.advanceTimersByTime(1000);
    expect(calls).toMatchObject({ hist: 1, detail: 0 });
  });
});

it("default adjustments are not an edit of themselves", () => {
  expect(normalizeAdjustments(null)).toEqual(defaultAdjustments);
});
