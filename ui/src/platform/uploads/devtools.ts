// Reaches the upload core from a driven window (the end-to-end tests run it in Chromium and in the
// real window): window.__KESTRO_UPLOADS__() loads the modules on demand, with the native file
// helpers the views use around uploads (ZIP names and the ZIP command).
type UploadCore = typeof import("./index") & {
  api: typeof import("../api");
  files: typeof import("../files/nativeFiles");
};

declare global {
  interface Window {
    __KESTRO_UPLOADS__?: () => Promise<UploadCore>;
  }
}

export function exposeUploadCore(): void {
  window.__KESTRO_UPLOADS__ = async () => {
    const [core, api, files] = await Promise.all([import("./index"), import("../api"), import("../files/nativeFiles")]);
    return { ...core, api, files };
  };
}
