// Reaches the upload core from a driven window (the end-to-end tests run it in Chromium and in the
// real window): window.__KESTRO_UPLOADS__() loads the modules on demand.
type UploadCore = typeof import("./index") & { api: typeof import("../api") };

declare global {
  interface Window {
    __KESTRO_UPLOADS__?: () => Promise<UploadCore>;
  }
}

export function exposeUploadCore(): void {
  window.__KESTRO_UPLOADS__ = async () => {
    const [core, api] = await Promise.all([import("./index"), import("../api")]);
    return { ...core, api };
  };
}
