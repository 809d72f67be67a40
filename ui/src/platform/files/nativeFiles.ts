// Native file helpers for the views: pickers over the desktop shell's dialogs. Each gives an empty
// answer in a plain browser, where there are no local paths.
import { isDesktopShell } from "../shell/core";
import { open } from "../shell/dialog";

export const videoExtensions: readonly string[] = ["mp4", "mov", "mkv", "avi", "webm", "m4v"];

/** The single-video dialog "Selecionar vídeo": the chosen path, or null. */
export async function pickVideoFile(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const answer: unknown = await open({
    multiple: false,
    title: "Selecionar vídeo",
    filters: [{ name: "Vídeos", extensions: [...videoExtensions] }],
  });
  return typeof answer === "string" ? answer : null;
}
