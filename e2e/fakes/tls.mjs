// A test CA made with openssl when the fakes start, and a server certificate it signs for the
// loopback names (127.0.0.1, ::1, localhost). Native clients of the test builds trust caFile;
// nothing of it is kept after close().
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export function makeTestCa() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "kestro-fakes-ca-"));
  const f = (name) => path.join(dir, name);
  const ssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  try {
    ssl(
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-days",
      "2",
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
    rmSync(dir, { recursive: true, force: true });
    throw new Error(`openssl failed: ${err.stderr?.toString() ?? err.message}`);
  }
  return {
    dir,
    caFile: f("ca.pem"),
    ca: readFileSync(f("ca.pem")),
    key: readFileSync(f("server.key")),
    cert: readFileSync(f("server.pem")),
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
