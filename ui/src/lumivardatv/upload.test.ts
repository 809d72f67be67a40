// @vitest-environment node
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { PresignAnswer } from "./api";
import type { LtvProbe } from "./commands";

const presign = vi.fn<(videoId: string, files: string[], signal?: AbortSignal) => Promise<PresignAnswer>>();
const put =
  vi.fn<
    (
      url: string,
      p: string,
      ct: string,
      h: Record<string, string>,
      cb: (sent: number, total: number) => void,
    ) => Promise<null>
  >();

vi.mock("./api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./api")>()),
  presignVideoPackage: (videoId: string, files: string[], signal?: AbortSignal) => presign(videoId, files, signal),
}));
vi.mock("./commands", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./commands")>()),
  putPackageFile: (
    url: string,
    p: string,
    ct: string,
    h: Record<string, string>,
    cb: (sent: number, total: number) => void,
  ) => put(url, p, ct, h, cb),
}));

const { checkProbe, joinPackagePath, packageContentType, presignBatchSize, uploadPackageFiles } =
  await import("./upload");

// ---- checkProbe over real ffprobe output --------------------------------------------------------

/** The probe record as the native probe builds it from ffprobe's JSON. */
function probeOf(file: string): LtvProbe {
  const out = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file], {
      encoding: "utf8",
    }),
  ) as { format: Record<string, string>; streams: Array<Record<string, unknown>> };
  const video = out.streams.find((s) => s.codec_type === "video")!;
  const audio = out.streams.find((s) => s.codec_type === "audio");
  const avg =
    typeof video.avg_frame_rate === "string" && video.avg_frame_rate !== "0/0"
      ? video.avg_frame_rate
      : String(video.r_frame_rate ?? "0/1");
  const [n, d = "1"] = avg.split("/");
  const fps = Number(d) === 0 ? 0 : Math.round((Number(n) / Number(d)) * 100) / 100;
  return {
    durationSeconds: Number(out.format.duration ?? video.duration ?? 0),
    width: Number(video.width ?? 0),
    height: Number(video.height ?? 0),
    fps,
    videoCodec: typeof video.codec_name === "string" ? video.codec_name : null,
    audioCodec: audio && typeof audio.codec_name === "string" ? audio.codec_name : null,
    formatName: out.format.format_name ?? null,
    sizeBytes: Number(out.format.size ?? statSync(file).size),
  };
}

describe("checkProbe on clips made here", { timeout: 60_000 }, () => {
  let dir: string;
  const clip = (name: string, args: string[]) => {
    const file = path.join(dir, name);
    execFileSync("ffmpeg", ["-v", "error", "-y", ...args, file]);
    return probeOf(file);
  };
  const lavfiVideo = (size: string, rate: string) => [
    "-f",
    "lavfi",
    "-i",
    `testsrc2=size=${size}:rate=${rate}:duration=1`,
  ];
  const lavfiAudio = ["-f", "lavfi", "-i", "sine=frequency=440:duration=1"];

  beforeAll(() => {
    dir = mkdtempSync(path.join(os.tmpdir(), "ltv-probe-"));
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it("an H.264/AAC mp4 is in the standard, with its summary", () => {
    const p = clip("ok.mp4", [
      ...lavfiVideo("320x240", "30"),
      ...lavfiAudio,
      "-c:v",
      "libx264",
      "-c:a",
      "aac",
      "-shortest",
    ]);
    expect(checkProbe(p)).toEqual({ ok: true, problemas: [], resumo: "320×240 · H264 · AAC · 30 fps · 0:01" });
  });

  it("a HEVC mov has the one video-codec problem", () => {
    const p = clip("hevc.mov", [
      ...lavfiVideo("320x240", "25"),
      ...lavfiAudio,
      "-c:v",
      "libx265",
      "-x265-params",
      "log-level=error",
      "-c:a",
      "aac",
      "-shortest",
    ]);
    expect(p.formatName).toContain("mov");
    expect(checkProbe(p).problemas).toEqual(["vídeo em HEVC (o esperado é H.264)"]);
  });

  it("a height of 2176 is above the delivered maximum", () => {
    const p = clip("tall.mp4", [...lavfiVideo("64x2176", "25"), "-c:v", "libx264"]);
    expect(checkProbe(p).problemas).toEqual(["2176p acima do máximo entregue (2160p)"]);
  });

  it("frame rates are judged with half a frame of tolerance", () => {
    const under = clip("fps604.mp4", [...lavfiVideo("160x120", "302/5"), "-c:v", "libx264"]);
    const over = clip("fps606.mp4", [...lavfiVideo("160x120", "303/5"), "-c:v", "libx264"]);
    expect([under.fps, over.fps]).toEqual([60.4, 60.6]);
    expect(checkProbe(under).problemas).toEqual([]);
    expect(checkProbe(over).problemas).toEqual(["61 fps acima do máximo (60 fps)"]);
  });

  it("a clip without audio says so in the summary and is not a problem", () => {
    const v = checkProbe(clip("mute.mp4", [...lavfiVideo("320x240", "24"), "-c:v", "libx264"]));
    expect(v.ok).toBe(true);
    expect(v.resumo).toBe("320×240 · H264 · sem áudio · 24 fps · 0:01");
  });

  it("containers, codecs and long durations in the record's own terms", () => {
    const base: LtvProbe = {
      durationSeconds: 3725,
      width: 0,
      height: 0,
      fps: 0,
      videoCodec: "vp9",
      audioCodec: "opus",
      formatName: "matroska,webm",
      sizeBytes: 1,
    };
    expect(checkProbe(base)).toEqual({
      ok: false,
      problemas: [
        "container matroska (o esperado é MP4)",
        "vídeo em VP9 (o esperado é H.264)",
        "áudio em OPUS (o esperado é AAC)",
      ],
      resumo: "VP9 · OPUS · 1:02:05",
    });
  });
});

// ---- package files ------------------------------------------------------------------------------

describe("package paths and content types", () => {
  it.each([
    ["C:\\Users\\op\\AppData\\pkg", "720p/segment_0001.ts", "C:\\Users\\op\\AppData\\pkg\\720p\\segment_0001.ts"],
    ["C:\\pkg\\", "thumbs/poster.jpg", "C:\\pkg\\thumbs\\poster.jpg"],
    ["/home/op/.local/pkg", "720p/playlist.m3u8", "/home/op/.local/pkg/720p/playlist.m3u8"],
    ["/home/op/pkg/", "a.ts", "/home/op/pkg/a.ts"],
    ["C:\\mixed/dir", "720p/a.ts", "C:\\mixed/dir/720p/a.ts"],
  ])("joinPackagePath(%s, %s)", (dir, rel, want) => {
    expect(joinPackagePath(dir, rel)).toBe(want);
  });

  it("content types by lower-cased extension", () => {
    const files = [
      "a/playlist.M3U8",
      "a/s.ts",
      "a/s.m4s",
      "a/init.mp4",
      "t/p.JPG",
      "t/p.jpeg",
      "t/p.png",
      "sub.vtt",
      "x.bin",
      "noext",
      "dir.d/file",
    ];
    expect(files.map(packageContentType)).toEqual([
      "application/vnd.apple.mpegurl",
      "video/mp2t",
      "video/iso.segment",
      "video/mp4",
      "image/jpeg",
      "image/jpeg",
      "image/png",
      "text/vtt",
      "application/octet-stream",
      "application/octet-stream",
      "application/octet-stream",
    ]);
  });
});

describe("uploadPackageFiles", () => {
  const filesOf = (n: number) => Array.from({ length: n }, (_, i) => `720p/segment_${String(i).padStart(4, "0")}.ts`);

  beforeEach(() => {
    presign.mockReset();
    put.mockReset();
    presign.mockImplementation(async (_id, files) => ({
      uploads: files.map((f) => ({ path: f, uploadUrl: `https://s3.test/${f}?X-Amz-Signature=x` })),
      headers: { "x-amz-acl": "private" },
    }));
    put.mockImplementation(async (_u, _p, _ct, _h, cb) => {
      cb(10, 10);
      return null;
    });
  });

  it.each([
    [1200, 1000, [500, 500, 200]],
    [1200, 0, [500, 500, 200]],
    [1200, undefined, [500, 500, 200]],
    [1200, 50, Array(24).fill(50)],
    [3, -4, [1, 1, 1]],
  ])("%i files with maxFilesPerPresign %s → batches %j", async (n, max, batches) => {
    const files = filesOf(n);
    await uploadPackageFiles(
      { videoId: "v1", maxFilesPerPresign: max },
      "/pkg",
      files,
      n * 10,
      [{ label: "720p", sizeBytes: n * 10 }],
      {
        onEvento: () => {},
      },
    );
    expect(presign.mock.calls.map((c) => c[1].length)).toEqual(batches);
    expect(presign.mock.calls.flatMap((c) => c[1])).toEqual(files);
    expect(put).toHaveBeenCalledTimes(n);
  });

  it("presignBatchSize caps at 500 and floors at 1", () => {
    expect([
      presignBatchSize(1000),
      presignBatchSize(0),
      presignBatchSize(null),
      presignBatchSize(7),
      presignBatchSize(0.5),
    ]).toEqual([500, 500, 500, 7, 1]);
  });

  it.each([
    [3, 3],
    [40, 4],
  ])("a batch of %i files runs %i workers at once", async (n, workers) => {
    let running = 0;
    let peak = 0;
    put.mockImplementation(async (_u, _p, _ct, _h, cb) => {
      running++;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, 5));
      cb(10, 10);
      running--;
      return null;
    });
    await uploadPackageFiles({ videoId: "v1" }, "/pkg", filesOf(n), n * 10, [], { onEvento: () => {} });
    expect(peak).toBe(workers);
  });

  it("reports bytes and files overall and per rendition, with the answer's headers and types", async () => {
    const files = ["1080p/playlist.m3u8", "1080p/segment_0000.ts", "720p/playlist.m3u8", "thumbs/poster.jpg"];
    put.mockImplementation(async (_u, _p, _ct, _h, cb) => {
      cb(4, 10);
      cb(10, 10);
      return null;
    });
    const events: Array<Record<string, unknown>> = [];
    await uploadPackageFiles(
      { videoId: "v1" },
      "/pkg",
      files,
      40,
      [
        { label: "1080p", sizeBytes: 20 },
        { label: "720p", sizeBytes: 10 },
      ],
      { onEvento: (e) => events.push(e as Record<string, unknown>) },
    );
    expect(put.mock.calls.map((c) => [c[1], c[2], c[3]])).toEqual([
      ["/pkg/1080p/playlist.m3u8", "application/vnd.apple.mpegurl", { "x-amz-acl": "private" }],
      ["/pkg/1080p/segment_0000.ts", "video/mp2t", { "x-amz-acl": "private" }],
      ["/pkg/720p/playlist.m3u8", "application/vnd.apple.mpegurl", { "x-amz-acl": "private" }],
      ["/pkg/thumbs/poster.jpg", "image/jpeg", { "x-amz-acl": "private" }],
    ]);
    expect(events[events.length - 1]).toEqual({
      tipo: "envio",
      bytesEnviados: 40,
      bytesTotais: 40,
      arquivosEnviados: 4,
      arquivosTotais: 4,
      porLabel: [
        { label: "1080p", bytesEnviados: 20, bytesTotais: 20, arquivosEnviados: 2, arquivosTotais: 2 },
        { label: "720p", bytesEnviados: 10, bytesTotais: 10, arquivosEnviados: 1, arquivosTotais: 1 },
      ],
    });
  });

  it("a presign answer naming a file outside the batch fails before any file is sent", async () => {
    presign.mockResolvedValue({
      uploads: [{ path: "../../../etc/passwd", uploadUrl: "https://s3.test/x?X-Amz-Signature=1" }],
    });
    await expect(
      uploadPackageFiles({ videoId: "v1" }, "/pkg", filesOf(2), 20, [], { onEvento: () => {} }),
    ).rejects.toThrow("Resposta inválida do serviço de streaming.");
    presign.mockResolvedValue({} as PresignAnswer);
    await expect(
      uploadPackageFiles({ videoId: "v1" }, "/pkg", filesOf(2), 20, [], { onEvento: () => {} }),
    ).rejects.toThrow("Resposta inválida do serviço de streaming.");
    expect(put).not.toHaveBeenCalled();
  });

  it("the first failure ends the run at once and starts no further file", async () => {
    let calls = 0;
    put.mockImplementation(async () => {
      calls++;
      if (calls === 2) throw "O storage recusou o envio (HTTP 403). negado";
      await new Promise((r) => setTimeout(r, 20));
      return null;
    });
    await expect(
      uploadPackageFiles({ videoId: "v1" }, "/pkg", filesOf(20), 200, [], { onEvento: () => {} }),
    ).rejects.toBe("O storage recusou o envio (HTTP 403). negado");
    await new Promise((r) => setTimeout(r, 60));
    expect(calls).toBe(4);
  });

  it("cancelling lets files in flight finish and starts no new one", async () => {
    const ctrl = new AbortController();
    put.mockImplementation(async () => {
      await Promise.resolve();
      ctrl.abort();
      await new Promise((r) => setTimeout(r, 5));
      return null;
    });
    await expect(
      uploadPackageFiles({ videoId: "v1" }, "/pkg", filesOf(12), 120, [], { signal: ctrl.signal, onEvento: () => {} }),
    ).rejects.toMatchObject({
      code: "aborted",
    });
    expect(put).toHaveBeenCalledTimes(4);
    ctrl.abort();
    presign.mockClear();
    await expect(
      uploadPackageFiles({ videoId: "v1" }, "/pkg", filesOf(2), 20, [], { signal: ctrl.signal, onEvento: () => {} }),
    ).rejects.toMatchObject({
      code: "aborted",
    });
    expect(presign).not.toHaveBeenCalled();
  });
});
