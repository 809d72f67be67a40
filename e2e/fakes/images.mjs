// Sample images for the fakes, drawn at run time (Node built-ins only): small PNG files with a
// soft two-colour gradient and a light "sun", different for every seed.
import { deflateSync } from "node:zlib";

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** Encodes RGB pixels (width * height * 3 bytes) as a PNG file. */
export function encodePng(width, height, rgb) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0; // filter: none
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // colour type: RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function hashText(text) {
  let h = 2166136261;
  for (const ch of String(text)) h = Math.imul(h ^ ch.codePointAt(0), 16777619) >>> 0;
  return h;
}

const cache = new Map();

/** A sample picture for a seed text, `width` x `height` pixels. */
export function samplePng(seed, width = 320, height = 214) {
  const key = `${seed}|${width}x${height}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const h = hashText(seed);
  const a = [(h >>> 0) & 0xff, (h >>> 8) & 0xff, (h >>> 16) & 0xff];
  const b = [255 - a[1], 255 - a[2], 255 - a[0]];
  const sunX = width * (0.25 + ((h >>> 24) & 0x7f) / 255);
  const sunY = height * 0.3;
  const sunR = Math.min(width, height) * 0.12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const t = (x / width + y / height) / 2;
      const i = (y * width + x) * 3;
      const inSun = (x - sunX) ** 2 + (y - sunY) ** 2 < sunR ** 2;
      const hill = y > height * (0.7 - 0.15 * Math.sin((x / width) * Math.PI * 2 + (h & 7)));
      for (let c = 0; c < 3; c++) {
        let v = a[c] * (1 - t) + b[c] * t;
        if (inSun) v = 245;
        else if (hill) v = v * 0.55;
        rgb[i + c] = Math.max(0, Math.min(255, Math.round(v)));
      }
    }
  }
  const png = encodePng(width, height, rgb);
  cache.set(key, png);
  return png;
}
