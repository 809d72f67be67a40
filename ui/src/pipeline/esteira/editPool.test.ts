import { afterEach, describe, expect, it, vi } from "vitest";
import { pngBytes } from "../../platform/uploads/testImages";
import { jpegOrientationOfBytes, swapsSides } from "../../platform/uploads/orientation";
import { CANCELLED_MESSAGE, EditWorkerPool, WORKER_FAILED_MESSAGE, type EditWorkerLike } from "./editPool";
import {
  decodeForEdit,
  jpegDecodeScale,
  outputSize,
  type EditJob,
  type EditOutput,
  type EditRequest,
  type EditResult,
} from "./editJob";

class FakeWorker implements EditWorkerLike {
  onmessage: ((event: MessageEvent<EditResult>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  jobs: EditJob[] = [];
  terminated = false;
  postMessage(job: EditJob) {
    this.jobs.push(job);
  }
  terminate() {
    this.terminated = true;
  }
  current() {
    return this.jobs[this.jobs.length - 1];
  }
  answer(ok = true) {
    const job = this.current();
    const reply: EditResult = ok
      ? { ok: true, result: { id: job.id, after: new Blob(["x"]), before: null, auto: null, width: 1, height: 1 } }
      : { ok: false, id: job.id, error: "Imagem inválida" };
    this.onmessage?.({ data: reply } as MessageEvent<EditResult>);
  }
  crash(message = "") {
    this.onerror?.({ message, preventDefault() {} } as ErrorEvent);
  }
}

function fakePool() {
  const spawned: FakeWorker[] = [];
  const pool = new EditWorkerPool({
    supported: true,
    createWorker: () => {
      const w = new FakeWorker();
      spawned.push(w);
      return w;
    },
  });
  return { pool, spawned };
}

const request: EditRequest = { blob: new Blob([]), adj: {}, auto: null, maxEdge: 0, quality: 0.9, wantBefore: false };
const settle = (p: Promise<EditOutput>) =>
  p.then(
    (r) => ({ ok: r.id }),
    (e: Error) => ({ error: e.message }),
  );
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("EditWorkerPool", () => {
  it("runs at most two workers, first in first out, reusing the freed one", async () => {
    const { pool, spawned } = fakePool();
    const results = [1, 2, 3, 4].map(() => settle(pool.run(request)));
    expect(spawned.length).toBe(2);
    expect(spawned.map((w) => w.current().id)).toEqual([1, 2]);
    spawned[1].answer();
    expect(spawned[1].current().id).toBe(3);
    spawned[1].answer(false);
    expect(spawned[1].current().id).toBe(4);
    spawned[0].answer();
    spawned[1].answer();
    expect(await Promise.all(results)).toEqual([{ ok: 1 }, { ok: 2 }, { error: "Imagem inválida" }, { ok: 4 }]);
    expect(spawned.length).toBe(2);
    expect(pool.idle.length).toBe(2);
  });

  it("cancels two running and three waiting jobs, then starts fresh workers", async () => {
    const { pool, spawned } = fakePool();
    const results = [1, 2, 3, 4, 5].map(() => settle(pool.run(request)));
    pool.cancelAll();
    expect(await Promise.all(results)).toEqual(Array(5).fill({ error: CANCELLED_MESSAGE }));
    expect(spawned.every((w) => w.terminated)).toBe(true);
    expect([pool.workers.length, pool.idle.length, pool.inFlight.size, pool.queue.length]).toEqual([0, 0, 0, 0]);
    // a late answer of a stopped worker changes nothing
    spawned[0].answer();
    const next = settle(pool.run(request));
    expect(spawned.length).toBe(3);
    expect(spawned[2].current().id).toBe(6);
    spawned[2].answer();
    expect(await next).toEqual({ ok: 6 });
  });

  it("rejects the crashed worker's job, replaces the worker and never exceeds two", async () => {
    const { pool, spawned } = fakePool();
    const results = [1, 2, 3].map(() => settle(pool.run(request)));
    spawned[0].crash("boom");
    expect(spawned[0].terminated).toBe(true);
    expect(spawned.length).toBe(3); // the waiting job got a new worker
    expect(pool.workers.length).toBe(2);
    expect(spawned[2].current().id).toBe(3);
    spawned[2].crash();
    spawned[1].answer();
    expect(await Promise.all(results)).toEqual([{ error: "boom" }, { ok: 2 }, { error: WORKER_FAILED_MESSAGE }]);
    expect(pool.workers.length).toBe(1);
    expect(spawned.length).toBe(4 - 1); // nothing waited, so no replacement yet
  });

  it("runs jobs one at a time on the page when workers are missing, past a failure", async () => {
    const order: string[] = [];
    let running = 0;
    const pool = new EditWorkerPool({
      supported: false,
      createWorker: () => {
        throw new Error("no workers");
      },
      runOnPage: async (job) => {
        running++;
        expect(running).toBe(1);
        order.push(`start ${job.id}`);
        await tick();
        order.push(`end ${job.id}`);
        running--;
        if (job.id === 2) throw new Error("Falha ao decodificar");
        return { id: job.id, after: new Blob([]), before: null, auto: null, width: 1, height: 1 };
      },
    });
    const results = await Promise.all([1, 2, 3].map(() => settle(pool.run(request))));
    expect(results).toEqual([{ ok: 1 }, { error: "Falha ao decodificar" }, { ok: 3 }]);
    expect(order).toEqual(["start 1", "end 1", "start 2", "end 2", "start 3", "end 3"]);
    pool.cancelAll(); // nothing to cancel on the chain
  });
});

describe("edit job helpers", () => {
  it.each([
    [4000, 3000, 1600, 1600, 1200],
    [3000, 4000, 0, 3000, 4000],
    [1200, 800, 1600, 1200, 800],
    [1, 5000, 1600, 1, 1600],
    [3, 10000, 100, 1, 100], // 0.03 rounds to 0, kept at 1
  ])("sizes %s×%s at maxEdge %s as %s×%s", (w, h, max, ew, eh) => {
    expect(outputSize(w, h, max)).toEqual({ width: ew, height: eh });
  });

  // The EXIF reader shared with the upload preparation.
  const exif = (order: "II" | "MM", magic: number, orientation: number) => {
    const le = order === "II";
    const u16 = (v: number) => (le ? [v & 255, v >> 8] : [v >> 8, v & 255]);
    const tiff = [
      ...(le ? [0x49, 0x49] : [0x4d, 0x4d]),
      ...u16(magic),
      ...(le ? [8, 0, 0, 0] : [0, 0, 0, 8]),
      ...u16(1),
    ];
    tiff.push(...u16(274), ...u16(3), ...(le ? [1, 0, 0, 0] : [0, 0, 0, 1]), ...u16(orientation), 0, 0, 0, 0, 0, 0);
    const body = [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff];
    return new Uint8Array([
      0xff,
      0xd8,
      0xff,
      0xe1,
      (body.length + 2) >> 8,
      (body.length + 2) & 255,
      ...body,
      0xff,
      0xda,
      0,
      2,
    ]);
  };
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("reads orientation %s in both byte orders", (o) => {
    expect(jpegOrientationOfBytes(exif("II", 42, o))).toBe(o);
    expect(jpegOrientationOfBytes(exif("MM", 42, o))).toBe(o);
  });
  it("reads 1 when the TIFF magic is not 42", () => {
    expect(jpegOrientationOfBytes(exif("II", 43, 6))).toBe(1);
    expect(jpegOrientationOfBytes(exif("MM", 0x2a00, 6))).toBe(1);
  });
});

describe("decodeForEdit", () => {
  /** JPEG head: start marker, EXIF with the orientation (none for 1), frame header, scan. */
  const photo = (width: number, height: number, orientation: number) => {
    const exifBody = [0x45, 0x78, 0x69, 0x66, 0, 0, 0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0];
    exifBody.push(0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0);
    const app1 = orientation === 1 ? [] : [0xff, 0xe1, 0, exifBody.length + 2, ...exifBody];
    const sof = [0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3];
    sof.push(1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1);
    return new Blob([new Uint8Array([0xff, 0xd8, ...app1, ...sof, 0xff, 0xda, 0, 2, 1, 2, 0xff, 0xd9])], {
      type: "image/jpeg",
    });
  };

  /** An engine that decodes a stored width × height picture, turning it by EXIF when asked
   *  (and `turns`), scaling it when asked (and `scales`). */
  const engine = (width: number, height: number, orientation: number, turns: boolean, scales: boolean) => {
    const calls: ImageBitmapOptions[] = [];
    let closed = 0;
    vi.stubGlobal("createImageBitmap", async (_source: Blob, options: ImageBitmapOptions = {}) => {
      calls.push(options);
      let [w, h] = [width, height];
      if (turns && options.imageOrientation === "from-image" && orientation >= 5) [w, h] = [h, w];
      if (scales && options.resizeWidth && options.resizeHeight) [w, h] = [options.resizeWidth, options.resizeHeight];
      return { width: w, height: h, close: () => closed++ };
    });
    return { calls, closed: () => closed };
  };
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const scaled = (width: number, height: number) => ({
    resizeWidth: width,
    resizeHeight: height,
    resizeQuality: "medium",
  });
  const turned = { imageOrientation: "from-image" };
  // [name, stored size, orientation, engine turns, maxEdge, options asked, pending, upright bitmap size]
  const cases: [string, [number, number], number, boolean, number, object, number, [number, number]][] = [
    ["upright photo scaled while decoding", [6000, 4000], 1, true, 1600, scaled(1600, 1067), 1, [1600, 1067]],
    [
      "engine turns, then scales to the upright box",
      [6000, 4000],
      6,
      true,
      1600,
      { ...turned, ...scaled(1067, 1600) },
      1,
      [1067, 1600],
    ],
    [
      "engine leaves EXIF: scaled on the stored sides",
      [6000, 4000],
      6,
      false,
      1600,
      scaled(1600, 1067),
      6,
      [1067, 1600],
    ],
    ["engine leaves EXIF, half turn", [6000, 4000], 3, false, 1600, scaled(1600, 1067), 3, [1600, 1067]],
    ["full size asked", [6000, 4000], 8, true, 0, turned, 1, [4000, 6000]],
    ["photo within maxEdge", [1200, 800], 1, true, 1600, {}, 1, [1200, 800]],
    ["1×N keeps its width", [1, 5000], 1, true, 1600, scaled(1, 1600), 1, [1, 1600]],
  ];
  it.each(cases)("%s", async (_name, [w, h], orientation, turns, maxEdge, asked, pending, size) => {
    const e = engine(w, h, orientation, turns, true);
    const out = await decodeForEdit(photo(w, h, orientation), maxEdge, { engineTurns: turns });
    expect(e.calls).toEqual([asked]);
    expect([out.pending, out.width, out.height]).toEqual([pending, ...size]);
    expect([out.bitmap.width, out.bitmap.height]).toEqual(swapsSides(pending) ? [size[1], size[0]] : size);
  });

  it("decodes at full size when the engine answers another size than asked", async () => {
    const e = engine(6000, 4000, 6, false, false);
    const out = await decodeForEdit(photo(6000, 4000, 6), 1600, { engineTurns: false });
    expect(e.calls).toEqual([scaled(1600, 1067), {}]);
    expect(e.closed()).toBe(1);
    expect([out.pending, out.width, out.height]).toEqual([6, 4000, 6000]);
  });

  describe("at the JPEG decoder's reduced scale", () => {
    it.each([
      // [stored size, box, scale]
      [[6000, 4000], [1600, 1067], 3],
      [[6000, 4000], [1500, 1000], 2],
      [[6000, 4000], [1501, 1000], 3],
      [[6001, 4003], [751, 501], 1],
      [[1, 5000], [1, 1600], 3],
      [[80, 60], [40, 30], 4],
      [[6000, 4000], [5999, 3999], 8],
    ])("%j into %j decodes at %i/8", (stored, box, n) => {
      const [width, height] = stored;
      expect(jpegDecodeScale({ width, height }, { width: box[0], height: box[1] })).toBe(n);
    });

    /** An image decoder answering the asked size (or `answer`), turned by EXIF when `turns`. */
    const imageDecoder = (orientation: number, turns: boolean, answer?: [number, number], fails = false) => {
      const asked: [number, number][] = [];
      const closed = { frames: 0, decoders: 0 };
      class FakeImageDecoder {
        constructor(private readonly init: { desiredWidth: number; desiredHeight: number; data: ArrayBuffer }) {
          asked.push([init.desiredWidth, init.desiredHeight]);
        }
        async decode() {
          if (fails) throw new Error("EncodingError");
          const [w, h] = answer ?? [this.init.desiredWidth, this.init.desiredHeight];
          const quarter = turns && orientation >= 5;
          const image = {
            codedWidth: w,
            codedHeight: h,
            displayWidth: quarter ? h : w,
            displayHeight: quarter ? w : h,
            rotation: turns ? (({ 3: 180, 6: 90, 8: 270 } as Record<number, number>)[orientation] ?? 0) : 0,
            flip: false,
            close: () => closed.frames++,
          };
          return { image };
        }
        close() {
          closed.decoders++;
        }
      }
      vi.stubGlobal("ImageDecoder", FakeImageDecoder);
      return { asked, closed };
    };
    /** Bitmaps of the frame's shown size, or of the resize asked. */
    const bitmaps = () => {
      const calls: [string, ImageBitmapOptions][] = [];
      vi.stubGlobal("createImageBitmap", async (source: object, options: ImageBitmapOptions = {}) => {
        calls.push([source instanceof Blob ? "blob" : "frame", options]);
        const frame = source as { displayWidth?: number; displayHeight?: number };
        return {
          width: options.resizeWidth ?? frame.displayWidth ?? 6000,
          height: options.resizeHeight ?? frame.displayHeight ?? 4000,
          close() {},
        };
      });
      return calls;
    };

    // [name, stored size, orientation, decoder turns, maxEdge, size asked of the decoder,
    //  options of the scaling, pending, upright size]
    const cases: [
      string,
      [number, number],
      number,
      boolean,
      number,
      [number, number],
      object,
      number,
      [number, number],
    ][] = [
      ["upright", [6000, 4000], 1, true, 1600, [2250, 1500], scaled(1600, 1067), 1, [1600, 1067]],
      ["turned by the decoder", [6000, 4000], 6, true, 1600, [2250, 1500], scaled(1067, 1600), 1, [1067, 1600]],
      ["left for drawing", [6000, 4000], 6, false, 1600, [2250, 1500], scaled(1600, 1067), 6, [1067, 1600]],
      ["half turn by the decoder", [6000, 4000], 3, true, 1600, [2250, 1500], scaled(1600, 1067), 1, [1600, 1067]],
      ["decoded at the box itself", [80, 60], 8, true, 40, [40, 30], {}, 1, [30, 40]],
      ["1×N", [1, 5000], 1, true, 1600, [1, 1875], scaled(1, 1600), 1, [1, 1600]],
    ];
    it.each(cases)("%s", async (_name, [w, h], orientation, turns, maxEdge, asked, options, pending, size) => {
      const d = imageDecoder(orientation, turns);
      const calls = bitmaps();
      const out = await decodeForEdit(photo(w, h, orientation), maxEdge);
      expect(d.asked).toEqual([asked]);
      expect(calls).toEqual([["frame", options]]);
      expect([out.pending, out.width, out.height]).toEqual([pending, ...size]);
      expect([out.bitmap.width, out.bitmap.height]).toEqual(swapsSides(pending) ? [size[1], size[0]] : size);
      expect(d.closed).toEqual({ frames: 1, decoders: 1 });
    });

    it.each([
      ["answers another size", imageDecoder.bind(null, 1, true, [6000, 4000], false)],
      ["fails", imageDecoder.bind(null, 1, true, undefined, true)],
    ])("decodes the bitmap way when the decoder %s", async (_name, make) => {
      const d = make();
      const calls = bitmaps();
      const out = await decodeForEdit(photo(6000, 4000, 1), 1600);
      expect(calls).toEqual([["blob", scaled(1600, 1067)]]);
      expect([out.width, out.height]).toEqual([1600, 1067]);
      expect(d.closed.decoders).toBe(1);
    });

    it("leaves photos that need the full scale, and full-size jobs, to the bitmap decode", async () => {
      const d = imageDecoder(1, true);
      const calls = bitmaps();
      await decodeForEdit(photo(6000, 4000, 1), 5999);
      await decodeForEdit(photo(6000, 4000, 1), 0);
      expect(d.asked).toEqual([]);
      expect(calls).toEqual([
        ["blob", scaled(5999, 3999)],
        ["blob", {}],
      ]);
    });
  });

  it("decodes files without a frame header as they are", async () => {
    const e = engine(300, 200, 1, true, true);
    await decodeForEdit(new Blob([pngBytes(300, 200)], { type: "image/png" }), 100);
    expect(e.calls).toEqual([{}]);
  });
});
