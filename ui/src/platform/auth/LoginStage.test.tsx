import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useStageMotion } from "./LoginStage";

function Probe() {
  return <div data-testid="probe">{useStageMotion() ? "moving" : "still"}</div>;
}

describe("sign-in stage motion", () => {
  afterEach(() => vi.restoreAllMocks());

  it("moves only while the window is shown and focused", () => {
    let focused = true;
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const { getByTestId } = render(<Probe />);
    const state = () => getByTestId("probe").textContent;
    expect(state()).toBe("moving");
    const cases: Array<[() => void, Event, EventTarget, string]> = [
      [() => (focused = false), new Event("blur"), window, "still"],
      [() => (focused = true), new Event("focus"), window, "moving"],
      [() => (visibility = "hidden"), new Event("visibilitychange"), document, "still"], // minimised
      [() => (visibility = "visible"), new Event("visibilitychange"), document, "moving"],
    ];
    for (const [change, event, target, expected] of cases) {
      act(() => {
        change();
        target.dispatchEvent(event);
      });
      expect(state()).toBe(expected);
    }
  });
});
