import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api";
import {
  isRetryableUploadError,
  multipartBody,
  putPresignedUpload,
  startTogether,
  uploadRetryDelay,
  uploadViaPresignedUrls,
  withUploadRetry,
} from "./transfer";

const realFetch = window.fetch;
afterEach(() => {
  window.fetch = realFetch;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Seeded generator, so the random part of each pause is known. */
function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe("retry rule", () => {
  it.each([
    [new ApiError("x", 0), true],
    [new ApiError("x", 0, "timeout"), true],
    [new ApiError("Envio cancelado", 0, "aborted"), false],
    ...[408, 429, 500, 502, 503, 504].map((s) => [new ApiError("x", s), true] as [unknown, boolean]),
    ...[400, 401, 403, 404, 501].map((s) => [new ApiError("x", s), false] as [unknown, boolean]),
    [new Error("Canvas indisponível"), false],
    [{ status: 503 }, true],
  ] as [unknown, boolean][])("%o retryable: %s", (err, retry) => {
    expect(isRetryableUploadError(err)).toBe(retry);
  });

  it("pauses 600, 1200, 2400, 4800 ms within ±30 %, capped at 8 s", () => {
    expect([1, 2, 3, 4, 5, 6].map((n) => uploadRetryDelay(n, () => 0.5))).toEqual([600, 1200, 2400, 4800, 8000, 8000]);
    expect(uploadRetryDelay(1, () => 0)).toBe(420);
    expect(uploadRetryDelay(4, () => 0.999999)).toBe(6240);
  });
});

describe("withUploadRetry", () => {
  beforeEach(() => vi.useFakeTimers());

  it("makes five attempts on status 0 with growing pauses, then throws the fifth failure", async () => {
    const rnd = seeded(42);
    vi.spyOn(Math, "random").mockImplementation(rnd);
    const at: number[] = [];
    const retries: number[] = [];
    const step = vi.fn(async () => {
      at.push(Date.now());
      throw new ApiError(`falha ${at.length}`, 0);
    });
    const run = withUploadRetry(step, (n) => retries.push(n));
    const settled = run.catch((e: unknown) => e);
    await vi.runAllTimersAsync();
    const err = (await settled) as ApiError;
    expect(err.message).toBe("falha 5");
    expect(step).toHaveBeenCalledTimes(5);
    expect(retries).toEqual([1, 2, 3, 4]);
    const gaps = at.slice(1).map((t, i) => t - at[i]);
    [600, 1200, 2400, 4800].forEach((base, i) => {
      expect(gaps[i]).toBeGreaterThanOrEqual(base * 0.7);
      expect(gaps[i]).toBeLessThanOrEqual(base * 1.3);
    });
  });

  it("returns after 503 three times, and does not retry what has no retryable status", async () => {
    let calls = 0;
    const retries: number[] = [];
    const ok = withUploadRetry(
      async () => {
        if (++calls <= 3) throw new ApiError("Falha no upload (503)", 503);
        return "feito";
      },
      (n) => retries.push(n),
    );
    await vi.runAllTimersAsync();
    expect(await ok).toBe("feito");
    expect(retries).toEqual([1, 2, 3]);

    for (const err of [new ApiError("Falha no upload (400)", 400), new Error("Canvas indisponível")]) {
      const step = vi.fn(async () => {
        throw err;
      });
      await expect(withUploadRetry(step)).rejects.toBe(err);
      expect(step).toHaveBeenCalledTimes(1);
    }
  });

  it("ends a pause early with the aborted error when the signal fires", async () => {
    const ctl = new AbortController();
    const step = vi.fn(async () => {
      throw new ApiError("x", 503);
    });
    const run = withUploadRetry(step, undefined, ctl.signal).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(100);
    ctl.abort();
    const err = (await run) as ApiError;
    expect(err).toMatchObject({ message: "Envio cancelado", code: "aborted" });
    expect(step).toHaveBeenCalledTimes(1);
  });
});

describe("putPresignedUpload", () => {
  it.each([
    ["2xx", () => Promise.resolve(new Response("", { status: 200 })), null],
    [
      "400",
      () => Promise.resolve(new Response("no", { status: 400 })),
      { message: "Falha no upload (400)", status: 400 },
    ],
    [
      "no answer",
      () => Promise.reject(new TypeError("Failed to fetch")),
      { message: "Falha de conexão ao enviar arquivo.", status: 0 },
    ],
  ] as [string, () => Promise<Response>, object | null][])("%s", async (_n, answer, expected) => {
    const seen: RequestInit[] = [];
    window.fetch = vi.fn((_u: RequestInfo | URL, init?: RequestInit) => {
      seen.push(init ?? {});
      return answer();
    }) as typeof window.fetch;
    const blob = new Blob(["abc"]);
    const run = putPresignedUpload("http://s/upload/x", blob, "image/jpeg");
    if (expected) await expect(run).rejects.toMatchObject(expected);
    else await expect(run).resolves.toBeUndefined();
    expect(seen[0]).toMatchObject({ method: "PUT", headers: { "Content-Type": "image/jpeg" }, body: blob });
  });

  it("tells a cancel from a timeout", async () => {
    const hang = (_u: RequestInfo | URL, init?: RequestInit) =>
      new Promise<Response>((_r, reject) =>
        init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
      );
    window.fetch = vi.fn(hang) as typeof window.fetch;
    await expect(putPresignedUpload("http://s/u", new Blob(["a"]), "image/jpeg", undefined, 20)).rejects.toMatchObject({
      message: "O envio excedeu o tempo limite.",
      code: "timeout",
      status: 0,
    });
    const ctl = new AbortController();
    const run = putPresignedUpload("http://s/u", new Blob(["a"]), "image/jpeg", ctl.signal);
    ctl.abort();
    await expect(run).rejects.toMatchObject({ message: "Envio cancelado", code: "aborted" });
  });
});

describe("uploadViaPresignedUrls", () => {
  beforeEach(() => vi.useFakeTimers());

  /** Storage answering each PUT by a script of statuses per variant key. */
  function storage(script: Record<string, number[]>) {
    const puts: string[] = [];
    window.fetch = vi.fn(async (u: RequestInfo | URL) => {
      const url = String(u);
      puts.push(url);
      const key = url.split("/").pop()!.split("?")[0];
      const status = script[key]?.shift() ?? 200;
      return new Response("", { status });
    }) as typeof window.fetch;
    return puts;
  }

  function upload(retries: number[], round = { n: 0 }) {
    const confirm = vi.fn(async (_k: unknown) => ({ ok: true }));
    const run = uploadViaPresignedUrls({
      getPresigned: async () => {
        round.n++;
        return {
          urls: { original: `http://s/r${round.n}/original`, thumbnail: `http://s/r${round.n}/thumbnail` },
          s3Keys: { original: "k/o", thumbnail: "k/t" },
        };
      },
      variants: [
        { key: "original", blob: new Blob(["o"]) },
        { key: "thumbnail", blob: new Blob(["t"]) },
      ],
      confirm,
      onRetry: (n) => retries.push(n),
    });
    return { run, confirm, round };
  }

  it("ends done after a variant answered 503 three times, confirming the keys as given", async () => {
    storage({ original: [503, 503, 503] });
    const retries: number[] = [];
    const { run, confirm } = upload(retries);
    await vi.runAllTimersAsync();
    await run;
    expect(retries).toEqual([1, 2, 3]);
    expect(confirm).toHaveBeenCalledWith({ original: "k/o", thumbnail: "k/t" });
  });

  it("asks for new addresses once after a 403, and fails on a second 403 or a 400", async () => {
    const puts = storage({ original: [403] });
    const retries: number[] = [];
    const first = upload(retries);
    await vi.runAllTimersAsync();
    await first.run;
    expect(first.round.n).toBe(2);
    expect(puts.filter((p) => p.includes("/r2/"))).toHaveLength(2);
    expect(retries).toEqual([1]);

    storage({ original: [403, 403] });
    const second = upload([]);
    const failed = second.run.catch((e: unknown) => e);
    await vi.runAllTimersAsync();
    expect(await failed).toMatchObject({ message: "Falha no upload (403)", status: 403 });
    expect(second.confirm).not.toHaveBeenCalled();

    storage({ thumbnail: [400] });
    const third = upload([]);
    const bad = third.run.catch((e: unknown) => e);
    await vi.runAllTimersAsync();
    expect(await bad).toMatchObject({ message: "Falha no upload (400)", status: 400 });
    expect(third.round.n).toBe(1);
  });
});

describe("startTogether", () => {
  /** An attempt that gets ready when told, then waits for the others, then sends (or fails first). */
  function attempts(n: number) {
    const sent: number[] = [];
    const readyNow: Array<(fail?: boolean) => void> = [];
    const together = startTogether(n);
    const steps = Array.from({ length: n }, (_, i) =>
      together(async (sendWhen) => {
        const fail = await new Promise<boolean | undefined>((r) => readyNow.push((f) => r(f)));
        if (fail) throw new Error(`not ready ${i}`);
        await sendWhen?.();
        sent.push(i);
      }),
    );
    return { sent, readyNow, steps };
  }

  it("sends none before every one is ready, and does not hold one that failed before", async () => {
    const { sent, readyNow, steps } = attempts(3);
    const runs = steps.map((s) => s().catch((e: Error) => e.message));
    await vi.waitFor(() => expect(readyNow).toHaveLength(3));
    readyNow[0]();
    readyNow[2]();
    await new Promise((r) => setTimeout(r, 10));
    expect(sent).toEqual([]);
    readyNow[1](true); // failed on its way: the others go
    expect(await Promise.all(runs)).toEqual([undefined, "not ready 1", undefined]);
    expect(sent.sort()).toEqual([0, 2]);

    // a second attempt (a retry) goes at once
    const again = steps[1]();
    await vi.waitFor(() => expect(readyNow).toHaveLength(4));
    readyNow[3]();
    await again;
    expect(sent).toContain(1);
  });
});

describe("multipartBody", () => {
  it("puts fields first, files with their names escaped, and keeps the file's bytes", async () => {
    const file = new File([new Uint8Array([0, 255, 13, 10])], 'a"b\r\n.jpg', { type: "image/jpeg" });
    const { body, contentType } = multipartBody([
      ["original_sem_processamento", "1"],
      ["photos", file],
    ]);
    const boundary = contentType.split("boundary=")[1];
    const bytes = new Uint8Array(await body.arrayBuffer());
    const text = new TextDecoder("latin1").decode(bytes);
    expect(
      text.startsWith(
        `--${boundary}\r\nContent-Disposition: form-data; name="original_sem_processamento"\r\n\r\n1\r\n`,
      ),
    ).toBe(true);
    expect(text).toContain('filename="a%22b%0D%0A.jpg"\r\nContent-Type: image/jpeg\r\n\r\n\u0000\u00ff\r\n\r\n');
    expect(text.endsWith(`--${boundary}--\r\n`)).toBe(true);
  });
});
