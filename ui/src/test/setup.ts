import { afterEach } from "vitest";

// Files that run in the DOM environment render with Testing Library; the others (pure logic, the
// node environment) skip loading it.
if (typeof document !== "undefined") {
  const { cleanup, configure } = await import("@testing-library/react");
  // A loaded or two-core machine can take seconds to render a screen or to run an outside tool;
  // waits end as soon as the page shows what they look for, so a long limit costs nothing.
  configure({ asyncUtilTimeout: 10_000 });
  afterEach(() => {
    cleanup();
  });
}
