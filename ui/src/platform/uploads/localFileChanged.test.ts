// A local file that changes while the shell sends it: the failed send is told as a changed file,
// not as a failed connection, and is not retried as one; a send that fails with the file as it was
// stays a connection failure.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { shellFetch } from "../api/transport";
import { composeBlob, LocalFile, LocalFileChangedError } from "../files/localFile";
import { isRetryableUploadError, putPresignedUpload } from "./transfer";

const realFetch = window.fetch;
let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
  window.fetch = realFetch;
  vi.restoreAllMocks();
});

/** A shell whose sends fail as a transfer stopped mid-body does, and that sizes files as given. */
function shellSizing(sizeNow: number) {
  shell = installFakeShell();
  shell.commands.set("ltv_file_size", () => sizeNow);
  const sent: unknown[] = [];
  window.fetch = vi.fn(async (_input: RequestInfo | URL, init?: RequestInit) => {
    sent.push((init as { bodyParts?: unknown } | undefined)?.bodyParts);
    throw new TypeError("request cancelled");
  }) as typeof window.fetch;
  return sent;
}

describe("a local file that changes while it is sent", () => {
  const photo = () => new LocalFile("/fotos/IMG_0001.jpg", "IMG_0001.jpg", "image/jpeg", 8_000_000, 0);

  // [case, size on disk after the failure, message, retried as a connection failure]
  const cases: [string, number, string, boolean][] = [
    ["shrank", 200, "O arquivo mudou durante o envio.", false],
    ["grew", 9_000_000, "O arquivo mudou durante o envio.", false],
    ["kept its size", 8_000_000, "Falha de conexão ao enviar arquivo.", true],
  ];

  it.each(cases)("PUT of a file that %s", async (_case, sizeNow, message, retried) => {
    const sent = shellSizing(sizeNow);
    const err = await putPresignedUpload("https://s3.example/put", photo(), "image/jpeg").then(
      () => null,
      (e: unknown) => e as Error,
    );
    // the shell was given the file by path, to read from disk itself
    expect(sent).toEqual([[{ path: "/fotos/IMG_0001.jpg" }]]);
    expect(err?.message).toBe(message);
    expect(err instanceof LocalFileChangedError).toBe(!retried);
    expect(isRetryableUploadError(err)).toBe(retried);
  });

  it("a multipart body holding the file is told as changed as well", async () => {
    shellSizing(100);
    const body = composeBlob(["--b\r\n\r\n", photo(), "\r\n--b--\r\n"], "multipart/form-data; boundary=b");
    await expect(shellFetch("https://api.example/photos", { method: "POST", body })).rejects.toBeInstanceOf(
      LocalFileChangedError,
    );
  });

  it("an aborted send stays aborted, whatever the file did", async () => {
    shellSizing(1);
    const ctl = new AbortController();
    window.fetch = vi.fn(async () => {
      ctl.abort();
      throw new DOMException("aborted", "AbortError");
    }) as typeof window.fetch;
    const err = await shellFetch("https://s3.example/put", { method: "PUT", body: photo(), signal: ctl.signal }).then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).not.toBeInstanceOf(LocalFileChangedError);
  });
});
