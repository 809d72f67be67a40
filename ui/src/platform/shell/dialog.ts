// Native file pickers and message boxes of the desktop shell. In a plain browser a picker
// answers null (no local paths there) and a message uses the browser's alert/confirm.
import { invokeCommand, isDesktopShell } from "./core";

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  buttons?: "Ok" | "OkCancel" | "YesNo";
  okButtonLabel?: string;
  cancelButtonLabel?: string;
}

/** Chosen path(s), or null when cancelled. */
export async function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export async function open(options?: OpenDialogOptions): Promise<string | null>;
export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand<string | string[] | null>("plugin:dialog|open", { options });
}

export async function save(options: SaveDialogOptions = {}): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand<string | null>("plugin:dialog|save", { options });
}

/** Shows a message; true when the user accepted it (OK / Sim). */
export async function message(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  if (!isDesktopShell()) {
    if (options.buttons === "OkCancel" || options.buttons === "YesNo") return window.confirm(text);
    window.alert(text);
    return true;
  }
  return invokeCommand<boolean>("plugin:dialog|message", { message: text, ...options });
}
