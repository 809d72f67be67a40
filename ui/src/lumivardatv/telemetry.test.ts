// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  appendSample,
  formatDuracao,
  formatTamanho,
  newTelemetry,
  recentRate,
  reduceTelemetry,
  timeLeft,
  type LtvUploadTelemetry,
  type Sample,
} from "./telemetry";
import type { LtvUploadEvent } from "./upload";

const MIB = 1_048_576;
const T0 = Date.UTC(2026, 0, 10, 12, 0, 0);

function at(seconds: number) {
  vi.setSystemTime(T0 + seconds * 1000);
}

function run(events: Array<[number, LtvUploadEvent]>, start = newTelemetry(5000)): LtvUploadTelemetry {
  let s = start;
  for (const [t, e] of events) {
    at(t);
    s = reduceTelemetry(s, e);
  }
  return s;
}

const escada: LtvUploadEvent = {
  tipo: "escada",
  labels: ["1080p", "720p", "480p"],
  duracaoSegundos: 120,
  origemBytes: 0,
};
const conv = (
  stage: string,
  stepIndex: number,
  stagePercent: number,
  percent: number,
  extra: Partial<{ fps: number; speed: number }> = {},
): LtvUploadEvent => ({
  tipo: "conversao",
  stage,
  stepIndex,
  stepTotal: 4,
  percent,
  stagePercent,
  fps: extra.fps ?? null,
  speed: extra.speed ?? null,
  bitrateKbps: null,
});
const envio = (bytes: number, total: number, files = 0): LtvUploadEvent => ({
  tipo: "envio",
  bytesEnviados: bytes,
  bytesTotais: total,
  arquivosEnviados: files,
  arquivosTotais: 10,
  porLabel: [],
});

describe("reduceTelemetry", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    at(0);
  });
  afterEach(() => vi.useRealTimers());

  it("starts idle with the source size", () => {
    const s = newTelemetry(5000);
    expect([s.fase, s.progresso, s.origemBytes, s.iniciadoEm, s.encerradoEm]).toEqual(["ocioso", null, 5000, T0, null]);
  });

  it("walks the ladder through conversion; the poster keeps the rows", () => {
    let s = run([
      [0, escada],
      [1, conv("probe", 0, 0, 0)],
      [2, conv("1080p", 0, 50, 12.5, { speed: 2, fps: 60 })],
      [3, conv("720p", 1, 40, 35)],
    ]);
    expect(s.etapa).toBe("Convertendo 720p");
    expect(s.renditions.map((r) => [r.label, r.estado, r.progresso])).toEqual([
      ["1080p", "pronta", 1],
      ["720p", "ativa", 0.4],
      ["480p", "pendente", 0],
    ]);
    expect(s.progresso).toBeCloseTo(0.245);
    expect([s.velocidade, s.fps]).toEqual([2, 60]);
    const rows = s.renditions;
    s = reduceTelemetry(s, conv("poster", 3, 0, 75));
    expect(s.renditions).toBe(rows);
    expect([s.etapa, s.fase, s.velocidade]).toEqual(["Gerando a capa", "convertendo", 2]);
    expect(reduceTelemetry(s, conv("probe", 0, 0, 0)).etapa).toBe("Lendo o vídeo");
  });

  it("the package sizes the rows; an upload with a total of 0 stands at 0.7", () => {
    let s = run([
      [0, escada],
      [
        1,
        {
          tipo: "pacote",
          renditions: [
            { label: "1080p", sizeBytes: 900 },
            { label: "720p", sizeBytes: 400 },
          ],
          totalBytes: 1500,
          arquivos: 9,
          duracaoSegundos: 0,
        },
      ],
    ]);
    expect(s.renditions.map((r) => [r.estado, r.bytes])).toEqual([
      ["pronta", 900],
      ["pronta", 400],
      ["pronta", 0],
    ]);
    expect([s.pacoteBytes, s.arquivosTotais, s.duracaoVideo]).toEqual([1500, 9, 120]);
    s = reduceTelemetry(s, envio(0, 0));
    expect([s.fase, s.progresso, s.etapa]).toEqual(["enviando", 0.7, "Enviando o pacote (0 de 10 arquivos)"]);
  });

  it("progress steps from conversion through upload to the end", () => {
    const s0 = run([[0, escada]]);
    const steps = [
      conv("1080p", 0, 100, 50),
      envio(0, 1000),
      envio(500, 1000),
      envio(1000, 1000),
      { tipo: "fase", fase: "publicando", etapa: "Publicando no catálogo", progresso: 0.97 } as LtvUploadEvent,
      { tipo: "fase", fase: "publicando", etapa: "Registrando no catálogo", progresso: 0.98 } as LtvUploadEvent,
      { tipo: "fase", fase: "concluido", etapa: "Vídeo publicado", progresso: 1 } as LtvUploadEvent,
    ];
    const seen: Array<number | null> = [];
    let s = s0;
    steps.forEach((e, i) => {
      at(1 + i);
      s = reduceTelemetry(s, e);
      seen.push(s.progresso === null ? null : Math.round(s.progresso * 1000) / 1000);
    });
    expect(seen).toEqual([0.35, 0.7, 0.835, 0.97, 0.97, 0.98, 1]);
    expect(s.encerradoEm).toBe(T0 + 7000);
    const kept = reduceTelemetry(s, { tipo: "fase", fase: "analisando", etapa: "x" });
    expect(kept.progresso).toBe(1);
  });

  it("ten 1 MiB upload events in one second read about 10 MB/s", () => {
    const events: Array<[number, LtvUploadEvent]> = [];
    for (let i = 1; i <= 10; i++) events.push([i / 10, envio(i * MIB, 100 * MIB)]);
    const s = run(events);
    expect(s.serieTaxa.length).toBe(3);
    for (const sample of s.serieTaxa) expect(sample.v).toBeCloseTo(10, 5);
    expect(recentRate(s)).toBeCloseTo(10, 5);
    expect(s.serieEnviado.map((x) => x.v)).toEqual([1, 5, 9]);
  });

  it("upload rows take their entry of porLabel", () => {
    const s = run([
      [0, escada],
      [
        1,
        {
          ...(envio(30, 100) as Extract<LtvUploadEvent, { tipo: "envio" }>),
          porLabel: [
            { label: "1080p", bytesEnviados: 20, bytesTotais: 20, arquivosEnviados: 2, arquivosTotais: 2 },
            { label: "720p", bytesEnviados: 10, bytesTotais: 0, arquivosEnviados: 0, arquivosTotais: 3 },
            { label: "480p", bytesEnviados: 0, bytesTotais: 40, arquivosEnviados: 0, arquivosTotais: 3 },
          ],
        },
      ],
    ]);
    expect(s.renditions.map((r) => [r.estado, r.bytes, r.arquivos])).toEqual([
      ["pronta", 20, 2],
      ["ativa", 0, 3],
      ["pendente", 40, 3],
    ]);
  });

  it("publication keeps known addresses over nulls; an error ends the run", () => {
    let s = run([[1, { tipo: "publicado", videoId: "v9", playbackUrl: "https://x/master.m3u8", thumbnailUrl: null }]]);
    s = reduceTelemetry(s, { tipo: "publicado", videoId: "v9", playbackUrl: null, thumbnailUrl: "https://x/p.jpg" });
    expect([s.videoId, s.playbackUrl, s.thumbnailUrl]).toEqual(["v9", "https://x/master.m3u8", "https://x/p.jpg"]);
    at(4);
    s = reduceTelemetry(s, { tipo: "erro", mensagem: "falhou" });
    expect([s.fase, s.erro, s.encerradoEm]).toEqual(["erro", "falhou", T0 + 4000]);
  });
});

describe("samples and estimates", () => {
  const series = (n: number): Sample[] => Array.from({ length: n }, (_, i) => ({ t: i, v: i }));

  it("skips samples under 0.4 s apart and halves the 241st to 121 ending with the newest", () => {
    const s = series(3);
    expect(appendSample(s, 2.39, 9)).toBe(s);
    expect(appendSample(s, 2.4, 9)).toHaveLength(4);
    const full = appendSample(series(240), 240, 240);
    expect(full).toHaveLength(121);
    expect([full[0].t, full[1].t, full[full.length - 1].t]).toEqual([0, 2, 240]);
  });

  it("time left while converting and while uploading", () => {
    const base = newTelemetry(0);
    const conv: LtvUploadTelemetry = {
      ...base,
      fase: "convertendo",
      velocidade: 2,
      duracaoVideo: 100,
      renditions: [
        { label: "a", estado: "pronta", progresso: 1, bytes: 0, bytesEnviados: 0, arquivos: 0, arquivosEnviados: 0 },
        { label: "b", estado: "ativa", progresso: 0.5, bytes: 0, bytesEnviados: 0, arquivosEnviados: 0, arquivos: 0 },
      ],
    };
    expect(timeLeft(conv)).toBe(25);
    expect(timeLeft({ ...conv, renditions: [] })).toBe(50);
    expect(timeLeft({ ...conv, velocidade: null })).toBeNull();
    const up: LtvUploadTelemetry = {
      ...base,
      fase: "enviando",
      bytesTotais: 30 * MIB,
      bytesEnviados: 10 * MIB,
      serieTaxa: series(2),
    };
    expect(timeLeft(up)).toBeNull();
    const rates = Array.from({ length: 10 }, (_, i) => ({ t: i, v: i < 2 ? 100 : 4 }));
    expect(timeLeft({ ...up, serieTaxa: rates })).toBe(5);
    expect(timeLeft({ ...up, serieTaxa: rates.map((r) => ({ ...r, v: 0 })) })).toBeNull();
    expect(timeLeft({ ...base, fase: "publicando" })).toBeNull();
  });

  it.each([
    [0, "0s"],
    [59.4, "59s"],
    [61, "1min 01s"],
    [3599, "59min 59s"],
    [3725, "1h 02min"],
    [-1, " "],
    [Infinity, " "],
  ])("formatDuracao(%s) = %s", (v, want) => expect(formatDuracao(v)).toBe(want));

  it.each([
    [0, " "],
    [1536, "2 KB"],
    [5 * MIB + MIB / 2, "5.5 MB"],
    [3 * 1024 * MIB, "3.00 GB"],
  ])("formatTamanho(%s) = %s", (v, want) => expect(formatTamanho(v)).toBe(want));
});
