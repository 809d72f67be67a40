// A test CA made with openssl when the fakes start, and a server certificate it signs for the
// loopback names (127.0.0.1, ::1, localhost). Native clients of the test builds trust caFile;
// nothing of it is kept after close().
//
// Given a folder (scripts/run: the build folder's dev-fakes-ca/), the CA is kept there and made
// only when missing, so that a build for the fakes can trust it for good; a new server
// certificate is still signed at every start.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export function makeTestCa(options = {}) {
  const kept = Boolean(options.dir);
  const dir = kept ? path.resolve(options.dir) : mkdtempSync(path.join(os.tmpdir(), "kestro-fakes-ca-"));
  if (kept) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const f = (name) => path.join(dir, name);
  const ssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  const haveCa = kept && existsSync(f("ca.pem")) && existsSync(f("ca.key"));
  try {
    if (!haveCa)
      ssl(
        "req",
        "-x509",
        "-newkey",
        "rsa:2048",
        "-nodes",
        "-days",
        kept ? "3650" : "2",
        "-subj",
        "/CN=Kestro fakes test CA",
        "-keyout",
        f("ca.key"),
        "-out",
        f("ca.pem"),
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=critical,keyCertSign,cRLSign",
      );
    ssl(
      "req",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-subj",
      "/CN=127.0.0.1",
      "-keyout",
      f("server.key"),
      "-out",
      f("server.csr"),
    );
    writeFileSync(
      f("ext.cnf"),
      "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n",
    );
    ssl(
      "x509",
      "-req",
      "-in",
      f("server.csr"),
      "-CA",
      f("ca.pem"),
      "-CAkey",
      f("ca.key"),
      "-CAcreateserial",
      "-days",
      "2",
      "-extfile",
      f("ext.cnf"),
      "-out",
      f("server.pem"),
    );
  } catch (err) {
    if (!kept) rmSync(dir, { recursive: true, force: true });
    throw new Error(`openssl failed: ${err.stderr?.toString() ?? err.message}`);
  }
  return {
    dir,
    caFile: f("ca.pem"),
    ca: readFileSync(f("ca.pem")),
    key: readFileSync(f("server.key")),
    cert: readFileSync(f("server.pem")),
    remove() {
      if (!kept) rmSync(dir, { recursive: true, force: true });
    },
  };
}
