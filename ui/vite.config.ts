import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2021",
    // every file goes into the executable: no inlined data URLs, CSP allows no inline scripts
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // edit-probe, convite-probe: test-only entries that the end-to-end tests and benchmarks import by name
      input: {
        index: "index.html",
        "edit-probe": "src/pipeline/esteira/editProbe.ts",
        "convite-probe": "src/convite/conviteProbe.ts",
      },
      output: {
        entryFileNames: (chunk: { name: string }) =>
          chunk.name === "edit-probe" || chunk.name === "convite-probe"
            ? `assets/${chunk.name}.js`
            : "assets/[name]-[hash].js",
      },
    },
  },
  // the edit workers are module workers built from the same sources as the page
  worker: { format: "es" },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // limits for a loaded machine; a passing test ends as soon as its work is done
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // one test file per processor: the runner's own default leaves one of them idle, half of a
    // two-core machine
    maxWorkers: Math.max(2, availableParallelism()),
  },
});
