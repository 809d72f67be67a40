// Where photo paths come from: a drop of files and folders (folders walked by the shell, their
// subfolders included) and the native file and folder dialogs.
import { invokeCommand, isDesktopShell } from "../shell/core";
import { open as openDialog } from "../shell/dialog";

/** Extensions the pickers and drops take by default. */
export const uploadImageExtensions: readonly string[] = Object.freeze([
  "jpg",
  "jpeg",
  "png",
  "webp",
  "gif",
  "bmp",
  "tif",
  "tiff",
  "heic",
]);

/** Whether the lower-cased text after the last "." of a path or name is in the list. */
export function hasExtension(pathOrName: string, extensions: readonly string[]): boolean {
  const dot = pathOrName.lastIndexOf(".");
  if (dot < 0) return false;
  const sep = Math.max(pathOrName.lastIndexOf("/"), pathOrName.lastIndexOf("\\"));
  if (dot < sep) return false;
  return extensions.includes(pathOrName.slice(dot + 1).toLowerCase());
}

/** The image files among dropped paths, dropped folders walked through. */
export async function expandDroppedPaths(
  paths: string[],
  extensions: readonly string[] = uploadImageExtensions,
): Promise<string[]> {
  const matching = () => paths.filter((p) => hasExtension(p, extensions));
  if (!isDesktopShell() || paths.length === 0) return matching();
  try {
    return await invokeCommand<string[]>("expand_dropped_paths", { paths, exts: [...extensions] });
  } catch (err) {
    console.error("[uploadPaths] expand_dropped_paths falhou:", err);
    return matching();
  }
}

/** Image files found in folders the user chooses; empty when cancelled or outside the shell. */
export async function pickPhotoFolders(extensions: readonly string[] = uploadImageExtensions): Promise<string[]> {
  if (!isDesktopShell()) return [];
  const chosen = await openDialog({ multiple: true, directory: true, title: "Selecionar pastas com fotos" });
  if (!chosen || chosen.length === 0) return [];
  return expandDroppedPaths(chosen, extensions);
}

/** Image files the user chooses; empty when cancelled or outside the shell. */
export async function pickPhotoFiles(extensions: readonly string[] = uploadImageExtensions): Promise<string[]> {
  if (!isDesktopShell()) return [];
  const chosen = await openDialog({
    multiple: true,
    title: "Selecionar fotos para enviar",
    filters: [{ name: "Imagens", extensions: [...extensions] }],
  });
  if (!chosen) return [];
  return chosen.filter((p) => hasExtension(p, extensions));
}
