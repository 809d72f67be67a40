// Reaches the upload core from a driven window (the end-to-end tests run it in Chromium and in the
// real window): window.__KESTRO_UPLOADS__() loads the module on demand.
declare global {
  interface Window {
    __KESTRO_UPLOADS__?: () => Promise<typeof import("./index")>;
  }
}

export function exposeUploadCore(): void {
  window.__KESTRO_UPLOADS__ = () => import("./index");
}
