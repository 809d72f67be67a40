// A small DNG for tests: 16-bit RGGB Bayer data, neutral grey with a bright top-left quarter,
// the tags a raw developer needs (as the native file tests write theirs with libtiff).
import { writeFileSync } from "node:fs";

const SHORT = 3;
const LONG = 4;
const ASCII = 2;
const BYTE = 1;
const RATIONAL = 5;
const SRATIONAL = 10;
const SIZE = { [BYTE]: 1, [ASCII]: 1, [SHORT]: 2, [LONG]: 4, [RATIONAL]: 8, [SRATIONAL]: 8 };

/** Writes a DNG of width × height with the EXIF orientation given. */
export function writeDng(path, { width = 600, height = 400, orientation = 1 } = {}) {
  const pixels = Buffer.alloc(width * height * 2);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      pixels.writeUInt16LE(y < height / 2 && x < width / 2 ? 52000 : 6000, (y * width + x) * 2);
  const cm = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.204, 1.057];
  const tags = [
    [254, LONG, [0]],
    [256, LONG, [width]],
    [257, LONG, [height]],
    [258, SHORT, [16]],
    [259, SHORT, [1]],
    [262, SHORT, [32803]],
    [271, ASCII, "Kestro"],
    [272, ASCII, "Bancada"],
    [273, LONG, [0]], // strip offset, filled below
    [274, SHORT, [orientation]],
    [277, SHORT, [1]],
    [278, LONG, [height]],
    [279, LONG, [pixels.length]],
    [284, SHORT, [1]],
    [33421, SHORT, [2, 2]],
    [33422, BYTE, [0, 1, 1, 2]],
    [50706, BYTE, [1, 4, 0, 0]],
    [50707, BYTE, [1, 1, 0, 0]],
    [50708, ASCII, "Kestro Bancada"],
    [50717, LONG, [65535]],
    [50721, SRATIONAL, cm.map((v) => [Math.round(v * 10000), 10000])],
    [
      50728,
      RATIONAL,
      [
        [1, 1],
        [1, 1],
        [1, 1],
      ],
    ],
    [50778, SHORT, [21]],
  ];
  const count = (type, v) => (type === ASCII ? v.length + 1 : v.length);
  const ifdSize = 2 + tags.length * 12 + 4;
  let extra = 8 + ifdSize;
  const extras = [];
  const entries = tags.map(([tag, type, v]) => {
    const n = count(type, v);
    const bytes = n * SIZE[type];
    const data = Buffer.alloc(Math.max(4, bytes));
    if (type === ASCII) data.write(`${v}\0`, "latin1");
    else
      v.forEach((x, i) => {
        if (type === BYTE) data.writeUInt8(x, i);
        else if (type === SHORT) data.writeUInt16LE(x, i * 2);
        else if (type === LONG) data.writeUInt32LE(x, i * 4);
        else if (type === RATIONAL) (data.writeUInt32LE(x[0], i * 8), data.writeUInt32LE(x[1], i * 8 + 4));
        else (data.writeInt32LE(x[0], i * 8), data.writeInt32LE(x[1], i * 8 + 4));
      });
    let offset = null;
    if (bytes > 4) {
      offset = extra;
      extras.push(data.subarray(0, bytes));
      extra += bytes + (bytes % 2);
      if (bytes % 2) extras.push(Buffer.alloc(1));
    }
    return { tag, type, n, data, offset };
  });
  const stripOffset = extra;
  const head = Buffer.alloc(8 + ifdSize);
  head.write("II", 0, "latin1");
  head.writeUInt16LE(42, 2);
  head.writeUInt32LE(8, 4);
  head.writeUInt16LE(entries.length, 8);
  entries.forEach((e, i) => {
    const at = 10 + i * 12;
    head.writeUInt16LE(e.tag, at);
    head.writeUInt16LE(e.type, at + 2);
    head.writeUInt32LE(e.n, at + 4);
    if (e.tag === 273) head.writeUInt32LE(stripOffset, at + 8);
    else if (e.offset !== null) head.writeUInt32LE(e.offset, at + 8);
    else e.data.copy(head, at + 8, 0, 4);
  });
  head.writeUInt32LE(0, 10 + entries.length * 12);
  writeFileSync(path, Buffer.concat([head, ...extras, pixels]));
}
