import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App } from "./App";

describe("App", () => {
  it("replaces the boot splash once mounted", () => {
    document.body.innerHTML = '<div id="boot-splash"></div>';
    render(<App />);
    expect(screen.getByTestId("app-root")).toBeTruthy();
    expect(document.getElementById("boot-splash")).toBeNull();
  });
});
