// Native file helpers for the views: the shell's open and save dialogs, pickers of photos, folders,
// single images and videos, ZIP/file/text saving to a chosen place, printer hot-folder files,
// local images as data URLs or preview URLs, and the clipboard. Every helper that needs the
// desktop shell gives an empty answer in a plain browser, where there are no local paths.
// Nothing here keeps state except the printer folder in local storage.
import { Channel, invokeCommand, isDesktopShell } from "../shell/core";
import { sendBytes, type PageBytes } from "../shell/bytes";
import type { DialogFilter, OpenDialogOptions, SaveDialogOptions } from "../shell/dialog";
import { assetUrl } from "./localFile";

// ---- extension lists (lower case) ---------------------------------------------------------------

export const pickableImageExtensions: readonly string[] = [
  "png",
  "jpg",
  "jpeg",
  "webp",
  "tif",
  "tiff",
  "bmp",
  "heic",
  "avif",
];

export const rawExtensions: readonly string[] = [
  "dng",
  "cr2",
  "cr3",
  "crw",
  "nef",
  "nrw",
  "arw",
  "srf",
  "sr2",
  "raf",
  "rw2",
  "orf",
  "pef",
  "srw",
  "mrw",
  "dcr",
  "kdc",
  "x3f",
  "erf",
  "mef",
  "mos",
  "iiq",
  "3fr",
  "fff",
  "rwl",
];

/** What the multi-photo picker offers: the common image formats, then every RAW format. */
export const localPhotoExtensions: readonly string[] = [
  "jpg",
  "jpeg",
  "png",
  "webp",
  "tif",
  "tiff",
  "bmp",
  "heic",
  ...rawExtensions,
];

export const jpegPngExtensions: readonly string[] = ["jpg", "jpeg", "png"];

export const videoExtensions: readonly string[] = ["mp4", "mov", "mkv", "avi", "webm", "m4v"];

// ---- paths --------------------------------------------------------------------------------------

/** Lower-cased text after the path's last "." (empty when there is none). */
export function extensionOf(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
}

/** The path's last segment, split on "/" and "\"; the whole path when that segment is empty. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

/** The folder's last segment, one trailing separator ignored. */
export function folderNameOf(dir: string): string {
  return fileNameOf(dir.replace(/[/\\]$/, ""));
}

export function isPickableImage(path: string): boolean {
  return pickableImageExtensions.includes(extensionOf(path));
}

export function isRawPath(path: string): boolean {
  return rawExtensions.includes(extensionOf(path));
}

export interface LocalPhoto {
  /** The full path, as is `path`. */
  id: string;
  path: string;
  name: string;
}

function localPhotoOf(path: string): LocalPhoto {
  return { id: path, path, name: fileNameOf(path) };
}

// ---- dialogs ------------------------------------------------------------------------------------

export type FileDialogOptions = OpenDialogOptions;

/** The shell's open dialog: a path, a list of paths, or null when cancelled (or in a browser). */
export async function openFileDialog(options: FileDialogOptions = {}): Promise<string | string[] | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand<string | string[] | null>("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}

/** The shell's save dialog: the chosen path, or null when cancelled (or in a browser). */
export async function saveFileDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand<string | null>("plugin:dialog|save", { options });
}

// ---- pickers ------------------------------------------------------------------------------------

/** The single-video dialog "Selecionar vídeo": the chosen path, or null. */
export async function pickVideoFile(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const answer = await openFileDialog({
    multiple: false,
    title: "Selecionar vídeo",
    filters: [{ name: "Vídeos", extensions: [...videoExtensions] }],
  });
  return typeof answer === "string" ? answer : null;
}

export async function pickImageFile(title = "Escolher imagem (PNG, JPG…)"): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const answer = await openFileDialog({
    multiple: false,
    title,
    filters: [
      { name: "Imagens (PNG, JPG…)", extensions: [...pickableImageExtensions] },
      { name: "PNG (com transparência)", extensions: ["png"] },
      { name: "JPG", extensions: ["jpg", "jpeg"] },
    ],
  });
  return typeof answer === "string" ? answer : null;
}

export async function pickLocalPhotos(): Promise<LocalPhoto[]> {
  if (!isDesktopShell()) return [];
  const answer = await openFileDialog({
    multiple: true,
    title: "Adicionar fotos",
    filters: [
      { name: "Imagens", extensions: [...localPhotoExtensions] },
      { name: "RAW", extensions: [...rawExtensions] },
    ],
  });
  if (typeof answer === "string") return [localPhotoOf(answer)];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === "string").map(localPhotoOf);
  return [];
}

export async function pickLocalPhotoFolder(): Promise<{ dir: string; photos: LocalPhoto[] } | null> {
  if (!isDesktopShell()) return null;
  const dir = await openFileDialog({ directory: true, multiple: false, title: "Adicionar pasta de fotos" });
  if (typeof dir !== "string") return null;
  const paths = await invokeCommand<string[]>("list_dir_images", { path: dir });
  return { dir, photos: paths.map(localPhotoOf) };
}

export async function pickFolder(title: string): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const answer = await openFileDialog({ directory: true, multiple: false, title });
  return typeof answer === "string" ? answer : null;
}

// ---- local images -------------------------------------------------------------------------------

export function readImageDataUrl(path: string): Promise<string> {
  return invokeCommand<string>("read_image_data_url", { path });
}

export function readRawThumbDataUrl(path: string, max = 512): Promise<string> {
  return invokeCommand<string>("read_raw_thumb_data_url", { path, max });
}

/** A URL an image element can show; in the shell the file's folder must be allowed for assets. */
export function localPreviewUrl(path: string): string {
  return isDesktopShell() ? assetUrl(path) : path;
}

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error("Não foi possível ler a imagem."));
    reader.readAsDataURL(blob);
  });
}

/** The first image on the clipboard as a data URL; null when there is none or it cannot be read. */
export async function readClipboardImage(): Promise<string | null> {
  try {
    const items = await navigator.clipboard.read();
    for (const item of items) {
      const type = item.types.find((t) => t.startsWith("image/"));
      if (type) return await blobToDataUrl(await item.getType(type));
    }
    return null;
  } catch {
    return null;
  }
}

// ---- saving to a chosen place -------------------------------------------------------------------

export interface ZipPhoto {
  url: string;
  name: string;
}

export interface ZipProgress {
  done: number;
  total: number;
  currentName: string;
}

/** Longest entry name, in characters, the ZIP download stores. */
export const ZIP_NAME_MAX = 180;

/**
 * The name the ZIP download stores for a given name: its base name without control characters,
 * at most 180 characters; "foto.jpg" for a blank name, "." or "..".
 */
export function zipEntryName(name: string): string {
  const base = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  // eslint-disable-next-line no-control-regex
  const clean = Array.from(base.replace(/[\u0000-\u001f\u007f-\u009f]/g, ""))
    .slice(0, ZIP_NAME_MAX)
    .join("");
  if (clean.trim() === "" || clean === "." || clean === "..") return "foto.jpg";
  return clean;
}

/** `name` with " (n)" before its last "." (a leading dot does not count), kept within 180 characters. */
function numberedName(name: string, n: number): string {
  const suffix = ` (${n})`;
  const chars = Array.from(name);
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? Array.from(name.slice(dot)) : [];
  const stem = chars.slice(0, chars.length - ext.length);
  const room = ZIP_NAME_MAX - suffix.length - ext.length;
  if (room >= 1) return stem.slice(0, room).join("") + suffix + ext.join("");
  // an extension too long to keep whole: cut the name and number it at the end
  return chars.slice(0, ZIP_NAME_MAX - suffix.length).join("") + suffix;
}

/**
 * The names the archive will hold, made unique without regard to case: the first occurrence keeps
 * its name, the n-th repetition is numbered " (n)". Uniqueness is on the stored name, so two paths
 * ending in the same file name count as repetitions, and a number already taken is skipped.
 */
export function uniqueZipNames(names: readonly string[]): string[] {
  const used = new Set<string>();
  const repeats = new Map<string, number>();
  return names.map((given) => {
    const name = zipEntryName(given);
    const key = name.toLowerCase();
    if (!used.has(key)) {
      used.add(key);
      return name;
    }
    let n = repeats.get(key) ?? 0;
    let candidate: string;
    do candidate = numberedName(name, ++n);
    while (used.has(candidate.toLowerCase()));
    repeats.set(key, n);
    used.add(candidate.toLowerCase());
    return candidate;
  });
}

/** Saves the photos as one ZIP where the user chooses: true when saved, false when cancelled. */
export async function downloadPhotosZip(
  files: readonly ZipPhoto[],
  defaultName: string,
  onProgress?: (progress: ZipProgress) => void,
): Promise<boolean> {
  const destPath = await saveFileDialog({ defaultPath: defaultName, filters: [{ name: "ZIP", extensions: ["zip"] }] });
  if (!destPath) return false;
  const names = uniqueZipNames(files.map((f) => f.name));
  const channel = new Channel<ZipProgress>();
  if (onProgress) channel.onmessage = onProgress;
  try {
    await invokeCommand("download_photos_zip", {
      files: files.map((f, i) => ({ url: f.url, name: names[i] })),
      destPath,
      onProgress: channel,
    });
  } finally {
    channel.close();
  }
  return true;
}

function singleFilter(ext: string): DialogFilter[] {
  return [{ name: ext.toUpperCase(), extensions: [ext] }];
}

/** Downloads one file where the user chooses: true when saved, false when cancelled. */
export async function downloadFileTo(url: string, defaultName: string): Promise<boolean> {
  const dot = defaultName.lastIndexOf(".");
  const ext = dot < 0 ? "jpg" : defaultName.slice(dot + 1);
  const destPath = await saveFileDialog({ defaultPath: defaultName, filters: singleFilter(ext) });
  if (!destPath) return false;
  await invokeCommand("download_file_to", { url, destPath });
  return true;
}

/** Saves a text (a CSV by default) where the user chooses: true when saved, false when cancelled. */
export async function saveTextFile(defaultName: string, content: string, ext = "csv"): Promise<boolean> {
  const destPath = await saveFileDialog({ defaultPath: defaultName, filters: singleFilter(ext) });
  if (!destPath) return false;
  await invokeCommand("save_text_file", { destPath, content });
  return true;
}

// ---- clipboard ----------------------------------------------------------------------------------

export async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // no clipboard interface or no permission: a hidden text area and the copy command
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.top = "0";
  area.style.left = "0";
  area.style.opacity = "0";
  document.body.appendChild(area);
  try {
    area.select();
    document.execCommand("copy");
  } finally {
    area.remove();
  }
}

// ---- printer hot folder -------------------------------------------------------------------------

export const PRINT_DIR_KEY = "kestro_uploader_print_dir";

export function getPrintDir(): string {
  try {
    return localStorage.getItem(PRINT_DIR_KEY) ?? "";
  } catch {
    return "";
  }
}

export function setPrintDir(dir: string): void {
  try {
    if (dir) localStorage.setItem(PRINT_DIR_KEY, dir);
    else localStorage.removeItem(PRINT_DIR_KEY);
  } catch {
    // storage unavailable: the folder is simply not remembered
  }
}

export async function choosePrintDir(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const current = getPrintDir();
  const answer = await openFileDialog({
    directory: true,
    multiple: false,
    title: "Escolha a pasta da impressora",
    ...(current ? { defaultPath: current } : {}),
  });
  if (typeof answer !== "string" || !answer) return null;
  setPrintDir(answer);
  return answer;
}

/**
 * Writes a print file into the folder; answers the full path. Bytes (a Blob, a PDF the page built)
 * are handed to the shell raw; text is Base64 and may carry a data-URL head.
 */
export async function savePrintFile(dir: string, filename: string, data: string | PageBytes): Promise<string> {
  if (typeof data !== "string") {
    if (!isDesktopShell()) return invokeCommand<string>("save_print_file", { dir, filename });
    const dataHandle = await sendBytes(data);
    return invokeCommand<string>("save_print_file", { dir, filename, dataHandle });
  }
  const comma = data.indexOf(",");
  const dataBase64 = data.startsWith("data:") && comma >= 0 ? data.slice(comma + 1) : data;
  return invokeCommand<string>("save_print_file", { dir, filename, dataBase64 });
}

export function printFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  const stem = dot < 0 ? name : name.slice(0, dot);
  return `${stem || "impressao"}.jpg`;
}

/** The save dialog "Salvar foto editada": the chosen folder and JPEG file name, or null. */
export async function chooseSaveJpegTarget(defaultPath: string): Promise<{ dir: string; filename: string } | null> {
  if (!isDesktopShell()) return null;
  const answer = await saveFileDialog({
    title: "Salvar foto editada",
    defaultPath,
    filters: [{ name: "Imagem JPEG", extensions: ["jpg", "jpeg"] }],
  });
  if (!answer) return null;
  const cut = Math.max(answer.lastIndexOf("/"), answer.lastIndexOf("\\"));
  const dir = cut < 0 ? "" : answer.slice(0, cut);
  let filename = answer.slice(cut + 1);
  if (!/\.(jpe?g)$/i.test(filename)) filename += ".jpg";
  return { dir, filename };
}
