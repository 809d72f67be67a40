// The object storage over HTTPS under a name of the provider's domain (an allowed download host),
// for downloads of the application's test build: a server certificate for that name, signed by
// the fakes' test CA (made when the fakes start, tls.mjs). The test build trusts that CA
// (KESTRO_E2E_CA_FILE) and maps the name to loopback (KESTRO_E2E_DOWNLOAD_RESOLVE, curl's
// "host:port:address"); the shipped application does neither.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

export const OBJECT_STORE_TLS_HOST = "kestro-e2e-fotos.s3.amazonaws.com";

/** {key, cert} for the HTTPS listener: a certificate for `host` signed by the CA of `ca` (makeTestCa). */
export function objectStoreTlsOptions(ca, host = OBJECT_STORE_TLS_HOST) {
  const f = (name) => path.join(ca.dir, name);
  const ssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  try {
    ssl(
      "req",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-subj",
      `/CN=${host}`,
      "-keyout",
      f("objects.key"),
      "-out",
      f("objects.csr"),
    );
    writeFileSync(
      f("objects.cnf"),
      `subjectAltName=DNS:${host}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n`,
    );
    ssl(
      "x509",
      "-req",
      "-in",
      f("objects.csr"),
      "-CA",
      ca.caFile,
      "-CAkey",
      f("ca.key"),
      "-CAcreateserial",
      "-days",
      "2",
      "-extfile",
      f("objects.cnf"),
      "-out",
      f("objects.pem"),
    );
  } catch (err) {
    throw new Error(`openssl failed: ${err.stderr?.toString() ?? err.message}`);
  }
  return { key: readFileSync(f("objects.key")), cert: readFileSync(f("objects.pem")) };
}

/** The environment of the test build for downloads from this listener. */
export function objectStoreTlsEnv(fakes) {
  return {
    KESTRO_E2E_CA_FILE: fakes.caFile,
    KESTRO_E2E_DOWNLOAD_RESOLVE: `${OBJECT_STORE_TLS_HOST}:${fakes.ports.objectStoreTls}:127.0.0.1`,
  };
}
