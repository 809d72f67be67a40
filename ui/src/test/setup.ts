import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// A loaded or two-core machine can take seconds to render a screen or to run an outside tool;
// waits end as soon as the page shows what they look for, so a long limit costs nothing.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
});
