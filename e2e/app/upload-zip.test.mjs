// Photos saved as one ZIP by the native command under the names the page made unique: names that
// differ only by control characters, by case, by their folder or past the 180-character limit
// become the same stored name, so the archive (read back with `unzip -l`) must number them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { needsSessionBus, startSignedInApp } from "./harness.mjs";

describe("a ZIP of photos from the application window", { skip: needsSessionBus }, () => {
  let s;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-zip-"));
    s = await startSignedInApp();
  });
  after(async () => {
    await s?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  // The call once took the process down: an entry's sink was used after the entry had left the
  // download window.
  it("holds one entry per photo, every name distinct after the archive's own rule", async () => {
    const long = "x".repeat(185);
    const given = [
      "Formatura\u0007A.jpg", // a control character the archive drops
      "FormaturaA.jpg",
      "formaturaa.JPG", // the same name in other case
      "turma b/FormaturaA.jpg", // only the base name is stored
      `${long}1.jpg`, // cut to 180 characters: the same as the next
      `${long}2.jpg`,
      "\u0001\u0002", // nothing left: the default name
      "foto.jpg",
    ];
    const photos = given.map((name, i) => {
      const key = `zip/${i}.jpg`;
      s.fakes.putObject(key, Buffer.from([0xff, 0xd8, i, 0xff, 0xd9]), "image/jpeg");
      return { url: `${s.fakes.urls().storage}/objects/${key}`, name };
    });
    const dest = path.join(dir, "fotos.zip");
    // a busy window may drop the call while it settles after signing in: it is asked again
    const answer = await s.app.waitFor(() =>
      s.app.executeAsync(
        `const [photos, dest, done] = arguments;
       (async () => {
         const { files } = await window.__KESTRO_UPLOADS__();
         const names = files.uniqueZipNames(photos.map((p) => p.name));
         window.__KESTRO_IPC__.registerChannel(424242, () => {});
         await window.__KESTRO_IPC__.invoke("download_photos_zip", {
           files: photos.map((p, i) => ({ url: p.url, name: names[i] })),
           destPath: dest,
           onProgress: "__CHANNEL__:424242",
         });
         return names;
       })().then(done, (e) => done({ error: String(e && (e.message || JSON.stringify(e))) }));`,
        [photos, dest],
      ),
    );
    assert.ok(Array.isArray(answer), JSON.stringify(answer));

    // unzip -l: "length date time name" rows between two dashed lines
    const listing = execFileSync("unzip", ["-l", dest], { encoding: "utf8" }).split("\n");
    const dashes = listing.map((l, i) => (/^-{4,}/.test(l.trim()) ? i : -1)).filter((i) => i >= 0);
    const paths = listing.slice(dashes[0] + 1, dashes[1]).map((l) => l.trim().split(/\s+/).slice(3).join(" "));
    // the entries sit in one folder named after the archive
    assert.ok(
      paths.every((p) => p.startsWith("fotos/")),
      paths.join(" | "),
    );
    const stored = paths.map((p) => p.slice("fotos/".length));
    assert.equal(stored.length, given.length);
    assert.equal(new Set(stored.map((n) => n.toLowerCase())).size, given.length, stored.join(" | "));
    const control = (n) => Array.from(n).some((c) => c.charCodeAt(0) < 0x20);
    assert.ok(
      stored.every((n) => Array.from(n).length <= 180 && !control(n)),
      stored.join(" | "),
    );
    assert.deepEqual(stored.slice(0, 4), [
      "FormaturaA.jpg",
      "FormaturaA (1).jpg",
      "formaturaa (2).JPG",
      "FormaturaA (3).jpg",
    ]);
    assert.equal(stored[6], "foto.jpg");
    assert.equal(stored[7], "foto (1).jpg");
    // the archive holds what the page named, byte for byte
    assert.deepEqual(stored, answer);
  });
});
