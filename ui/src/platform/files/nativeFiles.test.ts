// The file helpers against an in-memory shell: the names a ZIP download sends, the dialogs each
// helper opens and what it does with the answer, print names, the clipboard fallback.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import {
  chooseSaveJpegTarget,
  choosePrintDir,
  copyToClipboard,
  downloadFileTo,
  downloadPhotosZip,
  fileNameOf,
  folderNameOf,
  getPrintDir,
  isPickableImage,
  isRawPath,
  pickFolder,
  pickImageFile,
  pickLocalPhotoFolder,
  pickLocalPhotos,
  pickVideoFile,
  printFileName,
  PRINT_DIR_KEY,
  readClipboardImage,
  saveTextFile,
  savePrintFile,
  setPrintDir,
  uniqueZipNames,
  zipEntryName,
  type ZipProgress,
} from "./nativeFiles";

const long = (n: number, ch = "a") => ch.repeat(n);

describe("ZIP entry names", () => {
  it.each([
    ["a/b\\c.jpg", "c.jpg"],
    ["tab\there\nfoto.jpg", "tabherefoto.jpg"],
    ["x\u007f\u0085y.jpg", "xy.jpg"],
    [long(200), long(180)],
    ["   ", "foto.jpg"],
    ["", "foto.jpg"],
    [".", "foto.jpg"],
    ["..", "foto.jpg"],
    ["pasta/", "foto.jpg"],
    [" . ", " . "],
    [" a.jpg ", " a.jpg "],
    // characters, not UTF-16 units: 179 letters and one astral emoji fit exactly
    [long(179) + "📷" + "z", long(179) + "📷"],
  ])("%j is stored as %j", (given, stored) => {
    expect(zipEntryName(given)).toBe(stored);
  });

  it.each<[string, string[], string[]]>([
    [
      "repetitions ignore case and keep their own case",
      ["a.jpg", "A.JPG", "a.jpg"],
      ["a.jpg", "A (1).JPG", "a (2).jpg"],
    ],
    ["a leading dot is not an extension", [".profile", ".profile"], [".profile", ".profile (1)"]],
    ["no extension: the number goes at the end", ["LEIAME", "leiame"], ["LEIAME", "leiame (1)"]],
    ["same file name in different folders", ["x/foto.jpg", "y/foto.jpg"], ["foto.jpg", "foto (1).jpg"]],
    ["blank names all become foto.jpg", ["", " ", "foto.jpg"], ["foto.jpg", "foto (1).jpg", "foto (2).jpg"]],
    [
      "a number already taken is skipped",
      ["a.jpg", "a (1).jpg", "a.jpg", "a.jpg"],
      ["a.jpg", "a (1).jpg", "a (2).jpg", "a (3).jpg"],
    ],
    [
      "a numbered name that meets a later given name",
      ["a.jpg", "a.jpg", "a (1).jpg"],
      ["a.jpg", "a (1).jpg", "a (1) (1).jpg"],
    ],
    ["distinct names stay untouched", ["1.jpg", "2.jpg", "3.png"], ["1.jpg", "2.jpg", "3.png"]],
  ])("%s", (_case, given, sent) => {
    expect(uniqueZipNames(given)).toEqual(sent);
  });

  it("a numbered long name stays within 180 characters and stays unique", () => {
    const name = long(176) + ".jpg";
    const sent = uniqueZipNames([name, name, name.toUpperCase()]);
    expect(sent[0]).toBe(name);
    expect(sent[1]).toBe(long(172) + " (1).jpg");
    expect(sent[2]).toBe(long(172, "A") + " (2).JPG");
    for (const s of sent) expect(Array.from(s).length).toBeLessThanOrEqual(180);
    // what the archive stores for a sent name is the sent name itself
    for (const s of sent) expect(zipEntryName(s)).toBe(s);
    expect(new Set(sent.map((s) => s.toLowerCase())).size).toBe(3);
  });

  it("a name that is nearly all extension is cut and numbered at its end", () => {
    const name = "a." + long(178, "x");
    const [, second] = uniqueZipNames([name, name]);
    expect(Array.from(second).length).toBe(180);
    expect(second.endsWith(" (1)")).toBe(true);
  });
});

describe("paths and names", () => {
  it.each([
    ["/home/ana/fotos/IMG_1.JPG", "IMG_1.JPG"],
    ["C:\\Fotos\\capa.png", "capa.png"],
    ["solto.jpg", "solto.jpg"],
    ["/pasta/", "/pasta/"],
  ])("fileNameOf(%j) = %j", (path, name) => expect(fileNameOf(path)).toBe(name));

  it.each([
    ["/home/ana/Formatura 2026/", "Formatura 2026"],
    ["D:\\Eventos\\Baile\\", "Baile"],
    ["/home/ana/fotos", "fotos"],
  ])("folderNameOf(%j) = %j", (dir, name) => expect(folderNameOf(dir)).toBe(name));

  it("recognises pickable images and RAW files by their extension, in any case", () => {
    expect(["a.PNG", "b.jpeg", "c.avif", "d.HEIC"].map(isPickableImage)).toEqual([true, true, true, true]);
    expect(["a.cr2", "a.raw.txt", "semextensao", "a.gif"].map(isPickableImage)).toEqual([false, false, false, false]);
    expect(["a.CR3", "b.nef", "c.3fr", "d.dng"].map(isRawPath)).toEqual([true, true, true, true]);
    expect(["a.jpg", "nef", "a.nef.jpg"].map(isRawPath)).toEqual([false, false, false]);
  });

  it.each([
    ["IMG_0001.CR2", "IMG_0001.jpg"],
    [".jpg", "impressao.jpg"],
    ["retrato", "retrato.jpg"],
    ["a.b.png", "a.b.jpg"],
    ["", "impressao.jpg"],
  ])("printFileName(%j) = %j", (name, printed) => expect(printFileName(name)).toBe(printed));
});

describe("in the desktop shell", () => {
  let shell: FakeShell;
  let channels: Map<number, (record: unknown) => void>;
  let dialogAnswer: unknown;

  beforeEach(() => {
    shell = installFakeShell();
    channels = new Map();
    const ipc = window.__KESTRO_IPC__!;
    ipc.registerChannel = (id, fn) => channels.set(id, fn);
    ipc.unregisterChannel = (id) => channels.delete(id);
    dialogAnswer = null;
    shell.commands.set("plugin:dialog|open", () => dialogAnswer);
    shell.commands.set("plugin:dialog|save", () => dialogAnswer);
    localStorage.clear();
  });
  afterEach(() => shell.uninstall());

  const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

  it("saves a ZIP with unique names and passes progress records to the handler", async () => {
    dialogAnswer = "/tmp/turma.zip";
    let channelId = 0;
    shell.commands.set("download_photos_zip", (args) => {
      channelId = (args.onProgress as { id: number }).id;
      const send = channels.get(channelId)!;
      send({ done: 1, total: 2, currentName: "a.jpg" });
      send({ done: 2, total: 2, currentName: "A (1).JPG" });
      return 1234;
    });
    const seen: ZipProgress[] = [];
    const ok = await downloadPhotosZip(
      [
        { url: "https://cdn.example/1", name: "a.jpg" },
        { url: "https://cdn.example/2", name: "A.JPG" },
      ],
      "turma.zip",
      (p) => seen.push(p),
    );
    expect(ok).toBe(true);
    expect(callsOf("plugin:dialog|save")[0]).toEqual({
      options: { defaultPath: "turma.zip", filters: [{ name: "ZIP", extensions: ["zip"] }] },
    });
    const [zip] = callsOf("download_photos_zip");
    expect(JSON.parse(JSON.stringify(zip))).toEqual({
      files: [
        { url: "https://cdn.example/1", name: "a.jpg" },
        { url: "https://cdn.example/2", name: "A (1).JPG" },
      ],
      destPath: "/tmp/turma.zip",
      onProgress: `__CHANNEL__:${channelId}`,
    });
    expect(seen.map((p) => p.done)).toEqual([1, 2]);
    expect(channels.has(channelId)).toBe(false); // closed once the command answered
  });

  it("a cancelled save dialog is no error and starts no download", async () => {
    dialogAnswer = null;
    await expect(downloadPhotosZip([{ url: "u", name: "a.jpg" }], "x.zip")).resolves.toBe(false);
    await expect(downloadFileTo("u", "a.jpg")).resolves.toBe(false);
    await expect(saveTextFile("lista.csv", "a;b")).resolves.toBe(false);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:dialog|save", "plugin:dialog|save", "plugin:dialog|save"]);
  });

  it("a failing download rejects with the command's message and closes the channel", async () => {
    dialogAnswer = "/tmp/x.zip";
    shell.commands.set("download_photos_zip", () => {
      throw "Erro ao gravar o ZIP: disco cheio";
    });
    await expect(downloadPhotosZip([{ url: "u", name: "a.jpg" }], "x.zip", () => {})).rejects.toBe(
      "Erro ao gravar o ZIP: disco cheio",
    );
    expect(channels.size).toBe(0);
  });

  it.each([
    ["foto_final.png", { name: "PNG", extensions: ["png"] }],
    ["sem-ponto", { name: "JPG", extensions: ["jpg"] }],
  ])("downloadFileTo with %j offers the filter %j", async (defaultName, filter) => {
    dialogAnswer = "/tmp/escolhido";
    shell.commands.set("download_file_to", () => 10);
    await expect(downloadFileTo("https://cdn.example/f", defaultName)).resolves.toBe(true);
    expect(callsOf("plugin:dialog|save")[0]).toEqual({ options: { defaultPath: defaultName, filters: [filter] } });
    expect(callsOf("download_file_to")[0]).toEqual({ url: "https://cdn.example/f", destPath: "/tmp/escolhido" });
  });

  it("saveTextFile writes the text to the chosen path under the given extension", async () => {
    dialogAnswer = "/tmp/alunos.txt";
    shell.commands.set("save_text_file", () => null);
    await expect(saveTextFile("alunos.txt", "linha", "txt")).resolves.toBe(true);
    expect(callsOf("plugin:dialog|save")[0]).toEqual({
      options: { defaultPath: "alunos.txt", filters: [{ name: "TXT", extensions: ["txt"] }] },
    });
    expect(callsOf("save_text_file")[0]).toEqual({ destPath: "/tmp/alunos.txt", content: "linha" });
  });

  it.each<[string, { dir: string; filename: string }]>([
    ["D:/Fotos/capa", { dir: "D:/Fotos", filename: "capa.jpg" }],
    ["capa.JPEG", { dir: "", filename: "capa.JPEG" }],
    ["/home/ana/editadas/retrato.Jpg", { dir: "/home/ana/editadas", filename: "retrato.Jpg" }],
    ["C:\\Fotos\\capa.png", { dir: "C:\\Fotos", filename: "capa.png.jpg" }],
  ])("chooseSaveJpegTarget answered %j gives %j", async (answer, target) => {
    dialogAnswer = answer;
    await expect(chooseSaveJpegTarget("capa.jpg")).resolves.toEqual(target);
    expect(callsOf("plugin:dialog|save")[0]).toEqual({
      options: {
        title: "Salvar foto editada",
        defaultPath: "capa.jpg",
        filters: [{ name: "Imagem JPEG", extensions: ["jpg", "jpeg"] }],
      },
    });
  });

  it("chooseSaveJpegTarget cancelled gives null", async () => {
    dialogAnswer = null;
    await expect(chooseSaveJpegTarget("x.jpg")).resolves.toBeNull();
  });

  it("pickers turn the dialog's answers into paths and local photos", async () => {
    dialogAnswer = ["/f/a.jpg", "/f/b.CR2"];
    expect(await pickLocalPhotos()).toEqual([
      { id: "/f/a.jpg", path: "/f/a.jpg", name: "a.jpg" },
      { id: "/f/b.CR2", path: "/f/b.CR2", name: "b.CR2" },
    ]);
    const photos = callsOf("plugin:dialog|open")[0].options as {
      multiple: boolean;
      title: string;
      filters: Array<{ name: string; extensions: string[] }>;
    };
    expect(photos.multiple).toBe(true);
    expect(photos.title).toBe("Adicionar fotos");
    expect(photos.filters.map((f) => f.name)).toEqual(["Imagens", "RAW"]);
    expect(photos.filters[0].extensions.slice(0, 8)).toEqual([
      "jpg",
      "jpeg",
      "png",
      "webp",
      "tif",
      "tiff",
      "bmp",
      "heic",
    ]);
    expect(photos.filters[0].extensions).toContain("rwl");

    dialogAnswer = "/f/unica.jpg";
    expect(await pickLocalPhotos()).toEqual([{ id: "/f/unica.jpg", path: "/f/unica.jpg", name: "unica.jpg" }]);
    dialogAnswer = null;
    expect(await pickLocalPhotos()).toEqual([]);

    dialogAnswer = "/f/logo.png";
    expect(await pickImageFile()).toBe("/f/logo.png");
    const image = callsOf("plugin:dialog|open").slice(-1)[0].options as {
      title: string;
      filters: Array<{ name: string }>;
    };
    expect(image.title).toBe("Escolher imagem (PNG, JPG…)");
    expect(image.filters.map((f) => f.name)).toEqual(["Imagens (PNG, JPG…)", "PNG (com transparência)", "JPG"]);

    dialogAnswer = ["/unexpected/list"];
    expect(await pickVideoFile()).toBeNull();
    expect(await pickFolder("Pasta")).toBeNull();
  });

  it("a chosen photo folder is listed natively", async () => {
    dialogAnswer = "/f/turma";
    shell.commands.set("list_dir_images", () => ["/f/turma/1.jpg", "/f/turma/2.nef"]);
    expect(await pickLocalPhotoFolder()).toEqual({
      dir: "/f/turma",
      photos: [
        { id: "/f/turma/1.jpg", path: "/f/turma/1.jpg", name: "1.jpg" },
        { id: "/f/turma/2.nef", path: "/f/turma/2.nef", name: "2.nef" },
      ],
    });
    expect(callsOf("list_dir_images")).toEqual([{ path: "/f/turma" }]);
    expect(callsOf("plugin:dialog|open")[0]).toEqual({
      options: { directory: true, multiple: false, title: "Adicionar pasta de fotos" },
    });
  });

  it("the printer folder is chosen from the stored one and remembered", async () => {
    setPrintDir("/srv/impressora");
    dialogAnswer = "/srv/nova";
    expect(await choosePrintDir()).toBe("/srv/nova");
    expect(callsOf("plugin:dialog|open")[0]).toEqual({
      options: {
        directory: true,
        multiple: false,
        title: "Escolha a pasta da impressora",
        defaultPath: "/srv/impressora",
      },
    });
    expect(getPrintDir()).toBe("/srv/nova");
    dialogAnswer = null;
    expect(await choosePrintDir()).toBeNull();
    expect(getPrintDir()).toBe("/srv/nova");
    setPrintDir("");
    expect(localStorage.getItem(PRINT_DIR_KEY)).toBeNull();
    expect(getPrintDir()).toBe("");
  });

  it("a print file is sent without its data-URL head", async () => {
    shell.commands.set("save_print_file", (a) => `${a.dir}/${a.filename}`);
    expect(await savePrintFile("/srv/p", "a.jpg", "data:image/jpeg;base64,QUJD")).toBe("/srv/p/a.jpg");
    await savePrintFile("/srv/p", "b.jpg", "QUJD");
    expect(callsOf("save_print_file").map((a) => a.dataBase64)).toEqual(["QUJD", "QUJD"]);
  });
});

describe("outside the desktop shell", () => {
  it("every picker answers null or [] without calling anything", async () => {
    expect(window.__KESTRO_IPC__).toBeUndefined();
    expect(await pickVideoFile()).toBeNull();
    expect(await pickImageFile()).toBeNull();
    expect(await pickLocalPhotos()).toEqual([]);
    expect(await pickLocalPhotoFolder()).toBeNull();
    expect(await pickFolder("x")).toBeNull();
    expect(await choosePrintDir()).toBeNull();
    expect(await chooseSaveJpegTarget("a.jpg")).toBeNull();
    expect(await downloadPhotosZip([{ url: "u", name: "a" }], "a.zip")).toBe(false);
  });
});

describe("clipboard", () => {
  const original = Object.getOwnPropertyDescriptor(navigator, "clipboard");
  afterEach(() => {
    if (original) Object.defineProperty(navigator, "clipboard", original);
    else delete (navigator as { clipboard?: unknown }).clipboard;
    vi.restoreAllMocks();
  });
  const setClipboard = (value: unknown) => Object.defineProperty(navigator, "clipboard", { value, configurable: true });

  it("writes through the clipboard interface when it works", async () => {
    const writeText = vi.fn(async () => {});
    setClipboard({ writeText });
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    await copyToClipboard("https://ltv.example/v/1");
    expect(writeText).toHaveBeenCalledWith("https://ltv.example/v/1");
    expect(exec).not.toHaveBeenCalled();
  });

  it("falls back to a hidden text area and the copy command, and removes it", async () => {
    setClipboard({ writeText: async () => Promise.reject(new Error("denied")) });
    let copied: string | null = null;
    document.execCommand = vi.fn(() => {
      const area =
        document.activeElement instanceof HTMLTextAreaElement
          ? document.activeElement
          : document.querySelector("textarea");
      copied = area?.value ?? null;
      expect(area?.style.position).toBe("fixed");
      return true;
    });
    await copyToClipboard("texto");
    expect(copied).toBe("texto");
    expect(document.querySelector("textarea")).toBeNull();
  });

  it("reads the first image on the clipboard as a data URL, null otherwise", async () => {
    const png = new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" });
    setClipboard({
      read: async () => [
        { types: ["text/plain"], getType: async () => new Blob(["x"]) },
        { types: ["text/html", "image/png"], getType: async (t: string) => (t === "image/png" ? png : new Blob()) },
      ],
    });
    expect(await readClipboardImage()).toBe("data:image/png;base64,iVBORw==");
    setClipboard({ read: async () => [{ types: ["text/plain"], getType: async () => new Blob(["x"]) }] });
    expect(await readClipboardImage()).toBeNull();
    setClipboard({ read: async () => Promise.reject(new Error("no permission")) });
    expect(await readClipboardImage()).toBeNull();
    setClipboard(undefined);
    expect(await readClipboardImage()).toBeNull();
  });
});
