// The application's version, from the one place it is written: CMake's project() in the
// repository's CMakeLists.txt.
import { readFileSync } from "node:fs";
import path from "node:path";

let cached;

export function appVersion() {
  if (cached) return cached;
  const text = readFileSync(path.resolve(import.meta.dirname, "../../CMakeLists.txt"), "utf8");
  const m = text.match(/project\(\w+ VERSION (\d+\.\d+\.\d+)/);
  if (!m) throw new Error("CMakeLists.txt: no project version");
  return (cached = m[1]);
}
