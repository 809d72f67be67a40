import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { installFakeWindows, type FakeWindows } from "../../test/fakeWindows";
import { downloadImageWithProgress, type ImageDownloadProgress } from "./download";
import { openPhotoPreview, openPhotoPreviewForPhoto, PREVIEW_WINDOW_LABEL } from "./openers";
import * as oldPath from "../childwindows/photoPreview";

let fw: FakeWindows;
let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  fw = installFakeWindows();
});
afterEach(() => {
  fw.uninstall();
  shell.uninstall();
  vi.restoreAllMocks();
});

const params = (url: unknown) => Object.fromEntries(new URLSearchParams(String(url).split("?")[1]));

describe("openPhotoPreviewForPhoto", () => {
  const base = { id: 41, galeria_id: 201, nome_original: "IMG_1.jpg", storage_provider: "s3", face_count: 0 };
  it.each([
    [
      "original and medium",
      { ...base, url_original: "https://x/o.jpg", url_medium: "https://x/m.jpg" },
      {
        url: "https://x/o.jpg",
        urlAlta: "https://x/o.jpg",
        nome: "IMG_1.jpg",
        fotoId: "41",
        galeriaId: "201",
        provider: "s3",
        faceCount: "0",
      },
    ],
    [
      "download address only",
      { id: 42, url_download: "https://x/d.jpg", nome_arquivo: "42-a.jpg", storage_provider: null, face_count: null },
      { url: "https://x/d.jpg", urlAlta: "https://x/d.jpg", nome: "42-a.jpg", fotoId: "42" },
    ],
    [
      "thumbnail only: shown and saved",
      { id: 43, url_thumbnail: "https://x/t.jpg", face_count: 3 },
      { url: "https://x/t.jpg", urlAlta: "https://x/t.jpg", nome: "Foto", fotoId: "43", faceCount: "3" },
    ],
    [
      "medium over thumbnail, no name",
      { id: 0, url_medium: "https://x/m.jpg", url_thumbnail: "https://x/t.jpg" },
      { url: "https://x/m.jpg", urlAlta: "https://x/m.jpg", nome: "Foto" },
    ],
  ])("%s", async (_name, record, expected) => {
    expect(await openPhotoPreviewForPhoto(record)).toBe(true);
    expect(fw.created).toHaveLength(1);
    const { label, options } = fw.created[0];
    expect(label).toBe(PREVIEW_WINDOW_LABEL);
    expect(params(options.url)).toEqual({ view: "photo-preview", ...expected });
    expect(options).toMatchObject({
      title: expected.nome,
      width: 980,
      height: 760,
      minWidth: 420,
      minHeight: 360,
      decorations: false,
      center: true,
      resizable: true,
      focus: true,
    });
  });

  it("answers false and opens nothing without any address", async () => {
    expect(await openPhotoPreviewForPhoto({ id: 1, url_original: "", url_medium: null })).toBe(false);
    expect(fw.created).toHaveLength(0);
    expect(shell.emitted).toHaveLength(0);
  });

  it("is still reachable through the child-window module", () => {
    expect(oldPath.openPhotoPreviewForPhoto).toBe(openPhotoPreviewForPhoto);
    expect(oldPath.openPhotoPreview).toBe(openPhotoPreview);
  });
});

describe("openPhotoPreview", () => {
  it("reuses an open preview: the photo goes by event, the window gets focus, nothing is created", async () => {
    fw.labels.add(PREVIEW_WINDOW_LABEL);
    const photo = {
      url: "https://x/2.jpg",
      nome: "Dois",
      fotoId: 2,
      galeriaId: 9,
      provider: "local",
      urlAlta: "https://x/2a.jpg",
      faceCount: 1,
    };
    expect(await openPhotoPreview(photo)).toBe(true);
    expect(fw.created).toHaveLength(0);
    expect(shell.emitted).toEqual([{ event: "uploader:preview-set", payload: photo }]);
    expect(fw.ops).toContain("child-preview.setFocus()");
  });

  it("answers false when the shell cannot create the window", async () => {
    fw.failCreate = true;
    expect(await openPhotoPreview({ url: "https://x/1.jpg" })).toBe(false);
  });

  it("outside the shell opens only web addresses, in a new tab without an opener", async () => {
    fw.uninstall();
    shell.uninstall();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    expect(await openPhotoPreview({ url: "https://x/1.jpg" })).toBe(true);
    expect(await openPhotoPreview({ url: "javascript:alert(1)" })).toBe(true);
    expect(await openPhotoPreview({ url: "file:///etc/passwd" })).toBe(true);
    expect(await openPhotoPreview({ url: "" })).toBe(true);
    expect(open.mock.calls).toEqual([["https://x/1.jpg", "_blank", "noopener"]]);
  });
});

describe("downloadImageWithProgress", () => {
  it("passes a progress channel, forwards its records and answers the asset address of the cached file", async () => {
    const channels = new Map<number, (r: unknown) => void>();
    const ipc = window.__KESTRO_IPC__!;
    ipc.registerChannel = (id, cb) => channels.set(id, cb);
    ipc.unregisterChannel = (id) => channels.delete(id);
    shell.commands.set("download_image", (args) => {
      const id = Number(JSON.parse(JSON.stringify(args.onProgress)).split(":")[1]);
      channels.get(id)?.({ downloaded: 10, total: 20, speed: 5 });
      return { path: "/home/u/.local/share/app/preview/1a2b #1.jpg", bytes: 20 };
    });
    const seen: ImageDownloadProgress[] = [];
    const url = await downloadImageWithProgress("https://x/1.jpg", (p) => seen.push(p));
    expect(url).toBe("asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fapp%2Fpreview%2F1a2b%20%231.jpg");
    expect(shell.calls[0].args.url).toBe("https://x/1.jpg");
    expect(JSON.parse(JSON.stringify(shell.calls[0].args.onProgress))).toMatch(/^__CHANNEL__:\d+$/);
    expect(seen).toEqual([{ downloaded: 10, total: 20, speed: 5 }]);
    expect(channels.size).toBe(0);
  });

  it("rejects with the command's message and closes the channel", async () => {
    const channels = new Set<number>();
    const ipc = window.__KESTRO_IPC__!;
    ipc.registerChannel = (id) => channels.add(id);
    ipc.unregisterChannel = (id) => channels.delete(id);
    shell.commands.set("download_image", () => {
      throw "HTTP 404";
    });
    await expect(downloadImageWithProgress("https://x/1.jpg")).rejects.toBe("HTTP 404");
    expect(channels.size).toBe(0);
  });
});
