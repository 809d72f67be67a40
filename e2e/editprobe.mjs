// Edit jobs shared by the browser and application tests of the edit pool: JPEGs made in the page
// with stored quadrants red | green over blue | white, tagged with an EXIF orientation.

const STORED = ["red", "green", "blue", "white"]; // top-left, top-right, bottom-left, bottom-right

/** Quadrant colours seen upright at the four corners (TL, TR, BL, BR) for an orientation. */
export function uprightCorners(orientation) {
  const [tl, tr, bl, br] = STORED;
  switch (orientation) {
    case 3:
      return [br, bl, tr, tl];
    case 6: // turned a quarter clockwise to display
      return [bl, tl, br, tr];
    case 8:
      return [tr, br, tl, bl];
    default:
      return STORED;
  }
}

export function colourName([r, g, b]) {
  if (r > 200 && g > 200 && b > 200) return "white";
  if (Math.abs(r - g) < 24 && Math.abs(g - b) < 24) return "grey";
  if (r > g && r > b) return "red";
  if (g > r && g > b) return "green";
  if (b > r && b > g) return "blue";
  return `rgb(${r},${g},${b})`;
}

const plain = { autoLevels: false };
const given = { gainR: 1.1, gainG: 0.95, gainB: 1.05, black: 0.02, white: 0.97 };

export function editProbeJobs() {
  const job = (name, image, fields, expect) => ({
    name,
    image,
    adj: plain,
    auto: null,
    maxEdge: 0,
    quality: 0.92,
    wantBefore: false,
    ...fields,
    expect,
  });
  return [
    ...[1, 3, 6, 8].map((o) =>
      job(
        `orientation ${o}`,
        { width: 80, height: 60, orientation: o },
        { maxEdge: 40 },
        {
          size: o >= 5 ? [30, 40] : [40, 30],
          corners: uprightCorners(o),
          auto: null,
          noBefore: true,
        },
      ),
    ),
    job(
      "full size",
      { width: 50, height: 20, orientation: 6 },
      { maxEdge: 0 },
      { size: [20, 50], corners: uprightCorners(6) },
    ),
    job("within maxEdge", { width: 50, height: 20, orientation: 1 }, { maxEdge: 64 }, { size: [50, 20] }),
    job("1×N", { width: 1, height: 400, orientation: 1 }, { maxEdge: 100 }, { size: [1, 100] }),
    job(
      "unedited copy",
      { width: 60, height: 40, orientation: 3 },
      { wantBefore: true, adj: { autoLevels: false, saturation: -100 } },
      { size: [60, 40], corners: ["white", "grey", "grey", "grey"], beforeCorners: uprightCorners(3) },
    ),
    job(
      "given analysis",
      { width: 40, height: 40, orientation: 1 },
      { auto: given, adj: { autoLevels: true, autoColor: true } },
      { size: [40, 40], auto: given },
    ),
    job(
      "analysed",
      { width: 40, height: 40, orientation: 8 },
      { adj: { autoColor: true, contrast: 20, grain: 30, sharpness: 40, vignette: -30 } },
      {
        size: [40, 40],
        analysed: true,
      },
    ),
  ];
}
