// Reader of Lightroom preset files (.xmp and .lrtemplate): the develop settings that have a
// counterpart among our adjustments, on our scales.
import { defaultAdjustments, type Adjustments } from "../pixels/adjustments";

export interface ParsedPreset {
  name: string;
  adj: Adjustments;
}

const NUMBER = "([+-]?[0-9.]+)";

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function asNumber(text: string | undefined): number | undefined {
  if (text === undefined) return undefined;
  const v = Number(text);
  return Number.isFinite(v) ? v : undefined;
}

/** The number stored under a Lightroom key: crs: attribute, crs: element, then key = value. */
export function readLightroomNumber(text: string, key: string): number | undefined {
  const k = escapeRe(key);
  const forms = [
    new RegExp(`crs:${k}\\s*=\\s*"${NUMBER}"`, "i"),
    new RegExp(`<crs:${k}>\\s*${NUMBER}\\s*</crs:${k}>`, "i"),
    new RegExp(`(?<![A-Za-z0-9_:])${k}\\s*=\\s*"?${NUMBER}"?`, "i"),
  ];
  for (const re of forms) {
    const v = asNumber(re.exec(text)?.[1]);
    if (v !== undefined) return v;
  }
  return undefined;
}

/** Limit to -100..100 and round to the nearest integer, halves upward. */
const clamp100 = (v: number) => Math.round(Math.min(100, Math.max(-100, v))) + 0; // + 0: no -0

function presetName(text: string): string | undefined {
  const element = /<crs:Name>([\s\S]*?)<\/crs:Name>/i.exec(text);
  if (element) {
    const li = /<rdf:li[^>]*>([\s\S]*?)<\/rdf:li>/i.exec(element[1]);
    const name = (li ? li[1] : element[1]).trim();
    if (name) return name;
  }
  for (const re of [/crs:Name\s*=\s*"([^"]*)"/i, /\btitle\s*=\s*"([^"]*)"/i]) {
    const m = re.exec(text);
    if (m && m[1].trim()) return m[1].trim();
  }
  return undefined;
}

function fallbackName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const stem = (dot > 0 ? fileName.slice(0, dot) : fileName).trim();
  return stem || "Preset importado";
}

type Mapping = [field: keyof Adjustments, keys: string[], convert: (v: number) => number];
const asRead = (v: number) => v;

const MAPPINGS: Mapping[] = [
  ["exposure", ["Exposure2012", "Exposure"], (v) => clamp100(v * 100)],
  ["contrast", ["Contrast2012", "Contrast"], asRead],
  ["highlights", ["Highlights2012", "HighlightRecovery"], asRead],
  ["shadows", ["Shadows2012", "FillLight"], asRead],
  ["whites", ["Whites2012"], asRead],
  ["blacks", ["Blacks2012"], asRead],
  ["saturation", ["Saturation"], asRead],
  ["vibrance", ["Vibrance"], asRead],
  ["clarity", ["Clarity2012", "Clarity"], asRead],
  ["sharpness", ["Sharpness"], (v) => clamp100(v / 1.5)],
  ["vignette", ["PostCropVignetteAmount"], asRead],
  ["tint", ["IncrementalTint", "Tint"], clamp100],
];

/** The preset in a Lightroom file's text, or undefined when no known setting could be read. */
export function parseLightroomPreset(text: string, fileName: string): ParsedPreset | undefined {
  const adj: Adjustments = { ...defaultAdjustments, autoLevels: false, autoColor: false };
  const values = adj as unknown as Record<string, number>;
  let mapped = 0;
  for (const [field, keys, convert] of MAPPINGS) {
    for (const key of keys) {
      const v = readLightroomNumber(text, key);
      if (v === undefined) continue;
      values[field] = convert(v);
      mapped++;
      break;
    }
  }
  const incremental = readLightroomNumber(text, "IncrementalTemperature");
  if (incremental !== undefined) {
    adj.temperature = clamp100(incremental);
    mapped++;
  } else {
    const kelvin = readLightroomNumber(text, "Temperature");
    if (kelvin !== undefined && kelvin > 1000) {
      adj.temperature = clamp100((kelvin - 6500) / 55);
      mapped++;
    }
  }
  if (mapped === 0) return undefined;
  return { name: presetName(text) ?? fallbackName(fileName), adj };
}
