// Upload-core cases run the same way in Chromium and in the real window: the page side is a
// function source evaluated in the page (it reaches the modules through window.__KESTRO_UPLOADS__),
// the Node side makes the fixtures with ImageMagick and checks the results with `identify` and
// the fakes' upload control routes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { encodePng } from "../fakes/images.mjs";

const CONVERT = "/usr/bin/convert";
const IDENTIFY = "/usr/bin/identify";

/** APP1 segment with IFD0 holding only the orientation tag (little-endian). */
function exifOrientationSegment(orientation) {
  return Buffer.from([
    0xff,
    0xe1,
    0x00,
    0x22,
    0x45,
    0x78,
    0x69,
    0x66,
    0x00,
    0x00,
    0x49,
    0x49,
    0x2a,
    0x00,
    0x08,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    0x12,
    0x01,
    0x03,
    0x00,
    0x01,
    0x00,
    0x00,
    0x00,
    orientation,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
  ]);
}

/** The image files of the canvas cases, made in `dir`; answers their bytes as Base64. */
export function makeImageFixtures(dir) {
  const make = (name, ...args) => {
    const path = join(dir, name);
    execFileSync(CONVERT, [...args, path]);
    return path;
  };
  // 12,000 × 8,000 is past ImageMagick's default resource policy: drawn here, JPEG by cjpeg
  const [w, h] = [12000, 8000];
  const rgb = Buffer.alloc(w * h * 3);
  for (let i = 0; i < rgb.length; i += 3) rgb.set([0x33, 0x66, 0xcc], i);
  const png12k = join(dir, "grande.png");
  writeFileSync(png12k, encodePng(w, h, rgb));
  const jpg12k = join(dir, "grande.jpg");
  writeFileSync(
    jpg12k,
    execFileSync("cjpeg", ["-quality", "70"], {
      input: Buffer.concat([Buffer.from(`P6\n${w} ${h}\n255\n`), rgb]),
      maxBuffer: 64 * 1024 * 1024,
    }),
  );
  const jpg1000 = make("selecao.jpg", "-size", "1000x600", "gradient:red-blue", "-quality", "85");
  // stored 60×40, left half red, right half blue; orientation 6 shows it turned clockwise
  const stored = make(
    "o6-plain.jpg",
    "-size",
    "60x40",
    "xc:red",
    "-fill",
    "blue",
    "-draw",
    "rectangle 30,0 59,39",
    "-quality",
    "95",
  );
  const plain = readFileSync(stored);
  const o6 = Buffer.concat([plain.subarray(0, 2), exifOrientationSegment(6), plain.subarray(2)]);
  const alpha = make("transparente.png", "-size", "20x20", "xc:none");
  const b64 = (p) => readFileSync(p).toString("base64");
  return {
    png12k: b64(png12k),
    jpg12k: b64(jpg12k),
    jpg1000: b64(jpg1000),
    jpgOrient6: o6.toString("base64"),
    pngAlpha: b64(alpha),
  };
}

/** Page side of the canvas cases. */
export const canvasCasesSource = `async (fx) => {
  const core = await window.__KESTRO_UPLOADS__();
  const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const b64 = async (blob) => {
    const u = new Uint8Array(await blob.arrayBuffer());
    let s = "";
    for (let i = 0; i < u.length; i += 0x8000) s += String.fromCharCode.apply(null, u.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const file = (key, name, type) => new File([bytes(fx[key])], name, { type });
  const out = { probe: await core.engineAppliesExifOrientation() };
  const png = await core.prepareGalleryUpload(file("png12k", "grande.png", "image/png"));
  out.png = { name: png.file.name, type: png.file.type, resized: png.resized, width: png.width, height: png.height, finalSize: png.finalSize, bytes: await b64(png.file) };
  const jpgIn = file("jpg12k", "grande.jpg", "image/jpeg");
  const jpg = await core.prepareGalleryUpload(jpgIn);
  out.jpg = { same: jpg.file === jpgIn, resized: jpg.resized, width: jpg.width, height: jpg.height };
  const selIn = file("jpg1000", "selecao.jpg", "image/jpeg");
  const sel = await core.prepareSelectionVariants(selIn);
  out.sel = { sameOriginal: sel.original === selIn, width: sel.width, height: sel.height, medium: await b64(sel.medium), thumb: await b64(sel.thumb) };
  const o6 = await core.prepareSelectionVariants(file("jpgOrient6", "o6.jpg", "image/jpeg"));
  out.o6 = { width: o6.width, height: o6.height, medium: await b64(o6.medium), thumb: await b64(o6.thumb) };
  const d6 = await core.prepareDeliveryVariants(file("jpgOrient6", "o6.jpg", "image/jpeg"));
  out.d6 = { thumb: await b64(d6.thumb) };
  const alpha = await core.prepareDeliveryVariants(file("pngAlpha", "transparente.png", "image/png"));
  out.alpha = { original: await b64(alpha.original), thumb: await b64(alpha.thumb) };
  return out;
}`;

function identify(dir, name, b64, format = "%m %wx%h") {
  const path = join(dir, name);
  writeFileSync(path, Buffer.from(b64, "base64"));
  return execFileSync(IDENTIFY, ["-format", format, path], { encoding: "utf8" }).trim();
}

/** Colour of one pixel as [r, g, b] in 0..255. */
function pixel(dir, name, b64, x, y) {
  const text = identify(
    dir,
    name,
    b64,
    `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`,
  );
  return text.split(",").map(Number);
}

const isRed = ([r, g, b]) => r > 200 && g < 60 && b < 60;
const isBlue = ([r, g, b]) => b > 200 && r < 60 && g < 60;
const isWhite = (rgb) => rgb.every((c) => c >= 245);

/** Checks the canvas results; `probe` is what this engine is known to do with EXIF orientation. */
export function checkCanvasResults(out, dir, { probe } = {}) {
  assert.equal(typeof out.probe, "boolean");
  console.log(`# the engine applies EXIF orientation while decoding: ${out.probe}`);
  if (probe !== undefined) assert.equal(out.probe, probe);

  // a 12,000 × 8,000 PNG becomes a 6,500 × 4,333 JPEG named .jpg
  assert.deepEqual(
    { ...out.png, bytes: undefined },
    {
      name: "grande.jpg",
      type: "image/jpeg",
      resized: true,
      width: 6500,
      height: 4333,
      finalSize: out.png.finalSize,
      bytes: undefined,
    },
  );
  assert.equal(identify(dir, "out-grande.jpg", out.png.bytes), "JPEG 6500x4333");

  // a JPEG goes to the gallery untouched
  assert.deepEqual(out.jpg, { same: true, resized: false, width: 12000, height: 8000 });

  // a 1,000 × 600 JPEG keeps its bytes as original, medium 1,000 × 600, thumbnail 450 × 270
  assert.equal(out.sel.sameOriginal, true);
  assert.deepEqual([out.sel.width, out.sel.height], [1000, 600]);
  assert.equal(identify(dir, "sel-medium.jpg", out.sel.medium), "JPEG 1000x600");
  assert.equal(identify(dir, "sel-thumb.jpg", out.sel.thumb), "JPEG 450x270");

  // orientation 6, turned exactly once: 40 × 60 upright, the stored left half (red) on top
  assert.deepEqual([out.o6.width, out.o6.height], [40, 60]);
  for (const [name, b64, w, h] of [
    ["o6-medium.jpg", out.o6.medium, 40, 60],
    ["o6-thumb.jpg", out.o6.thumb, 40, 60],
    ["d6-thumb.jpg", out.d6.thumb, 40, 60],
  ]) {
    assert.equal(identify(dir, name, b64), `JPEG ${w}x${h}`);
    assert.ok(isRed(pixel(dir, name, b64, w / 2, 5)), `${name}: top should be red`);
    assert.ok(isBlue(pixel(dir, name, b64, w / 2, h - 5)), `${name}: bottom should be blue`);
  }

  // transparent pixels come out white, not black
  assert.equal(identify(dir, "alpha.jpg", out.alpha.original), "JPEG 20x20");
  assert.ok(isWhite(pixel(dir, "alpha.jpg", out.alpha.original, 10, 10)));
  assert.ok(isWhite(pixel(dir, "alpha-thumb.jpg", out.alpha.thumb, 10, 10)));
}

/** Page side of the transfer cases against the fakes. */
export const transferCaseSource = `async (a) => {
  const core = await window.__KESTRO_UPLOADS__();
  core.api.setApiCredentials({ token: a.token, tenantId: 1 });
  const jpeg = (n) => new Blob([new Uint8Array([0xff, 0xd8, n, n, n, 0xff, 0xd9])], { type: "image/jpeg" });
  const retries = [];
  if (a.kind === "presigned") {
    await core.uploadViaPresignedUrls({
      getPresigned: () => core.getSelectionPresignedUrls(a.selecaoId, "foto.jpg", a.cid),
      variants: [{ key: "original", blob: jpeg(1) }, { key: "medium", blob: jpeg(2) }, { key: "thumbnail", blob: jpeg(3) }],
      confirm: (s3Keys) => core.confirmSelectionUpload(a.selecaoId, { s3Keys, filename: "foto.jpg", width: 10, height: 20, clientUploadId: a.cid }),
      onRetry: (n) => retries.push(n),
    });
    return { retries };
  }
  const file = new File([jpeg(9)], "perdida.jpg", { type: "image/jpeg" });
  const answer = await core.withUploadRetry(
    () => core.uploadGalleryPhotos(a.galleryId, [file], { clientUploadId: a.cid }),
    (n) => retries.push(n),
  );
  return { retries, ids: answer.photos.map((p) => p.id) };
}`;

async function control(fakes, path, body) {
  const res = await fetch(`${fakes.urls().control}${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}
export const uploadsControl = (fakes) => control(fakes, "/__control/uploads");
export const setAnswerMode = (fakes, mode, times = 1) => control(fakes, "/__control/uploads/answer", { mode, times });
export const releaseAnswers = (fakes) => control(fakes, "/__control/uploads/release", {});

export async function signInToFakes(fakes) {
  const res = await fetch(`${fakes.urls().api[0]}/api/membership/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username: "mariana@aurora.test", password: "senha123" }),
  });
  return (await res.json()).data.access_token;
}

/**
 * The three transfer cases. `run(source, args)` evaluates a page function with its argument and
 * resolves with its result ({__error} when it threw).
 */
export async function checkTransferCases(fakes, run) {
  // pre-sign → three image/jpeg PUTs → confirm echoing s3Keys
  await fakes.reset();
  const cid1 = "cid-presigned-1";
  const first = await run(transferCaseSource, {
    kind: "presigned",
    token: await signInToFakes(fakes),
    cid: cid1,
    selecaoId: 301,
  });
  assert.deepEqual(first, { retries: [] });
  let seen = await uploadsControl(fakes);
  assert.equal(seen.puts.length, 3);
  assert.ok(seen.puts.every((p) => p.contentType === "image/jpeg" && p.size === 7));
  const keys = Object.fromEntries(seen.puts.map((p) => [p.key.split("/").pop().split("-")[0], p.key]));
  assert.deepEqual(
    seen.confirms.map((c) => c.body),
    [{ s3Keys: keys, filename: "foto.jpg", metadata: { width: 10, height: 20 }, client_upload_id: cid1 }],
  );
  assert.equal(seen.keys[`selecoes:301:${cid1}`].photos.length, 1);

  // an expired address (403) → new addresses → done
  const cid2 = "cid-expired-1";
  fakes.addRule({
    service: "storage",
    method: "PUT",
    status: 403,
    times: 1,
    body: "<Error><Code>AccessDenied</Code></Error>",
  });
  const second = await run(transferCaseSource, {
    kind: "presigned",
    token: await signInToFakes(fakes),
    cid: cid2,
    selecaoId: 301,
  });
  assert.deepEqual(second, { retries: [1] });
  seen = await uploadsControl(fakes);
  assert.equal(seen.keys[`selecoes:301:${cid2}`].requests, 3); // two pre-signs, one confirmation
  assert.equal(seen.keys[`selecoes:301:${cid2}`].photos.length, 1);

  // the answer of a gallery POST lost after the photo was made: the retry gets it, one photo
  const cid3 = "cid-lost-1";
  await setAnswerMode(fakes, "drop", 1);
  const third = await run(transferCaseSource, {
    kind: "gallery",
    token: await signInToFakes(fakes),
    cid: cid3,
    galleryId: 201,
  });
  assert.equal(third.__error, undefined, third.__error);
  seen = await uploadsControl(fakes);
  const lost = seen.keys[`gallery:201:${cid3}`];
  // the page's retry, or the HTTP stack's own resend on a dropped connection, repeats the POST
  assert.ok(lost.requests >= 2);
  assert.equal(lost.photos.length, 1);
  assert.deepEqual(third.ids, [lost.photos[0].id]);
  assert.ok(third.retries.length <= 1);
}
