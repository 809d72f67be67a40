import { act, render, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { errorMessage } from "../errors/errorMessage";
import { sleep } from "../async/sleep";
import { useResource } from "./useResource";
import { useWindowEvent } from "./useWindowEvent";

/** A load whose answers the test releases by hand, in any order. */
function deferredLoads<T>() {
  const calls: Array<{ key: unknown; signal: AbortSignal; resolve: (v: T) => void; reject: (e: unknown) => void }> = [];
  const load = (key: unknown) => (signal: AbortSignal) =>
    new Promise<T>((resolve, reject) => calls.push({ key, signal, resolve, reject }));
  return { calls, load };
}

describe("useResource", () => {
  it("keeps the answer for the current keys only: a late answer for old keys is dropped and its signal aborted", async () => {
    const { calls, load } = deferredLoads<string>();
    const { result, rerender } = renderHook(({ id }) => useResource(load(id), [id], { initial: "" }), {
      initialProps: { id: 1 },
    });
    expect(result.current.loading).toBe(true);
    rerender({ id: 2 });
    expect(calls.map((c) => [c.key, c.signal.aborted])).toEqual([
      [1, true],
      [2, false],
    ]);
    await act(async () => calls[1].resolve("two"));
    await act(async () => calls[0].resolve("one"));
    expect(result.current).toMatchObject({ data: "two", loading: false, error: null });
  });

  it("reports a failure, loads again on reload, and drops what ends after unmount", async () => {
    const { calls, load } = deferredLoads<number[]>();
    const { result, unmount } = renderHook(() => useResource(load("x"), [], { initial: [] as number[] }));
    await act(async () => calls[0].reject(new Error("Falhou")));
    expect(result.current.error).toEqual(new Error("Falhou"));
    expect(result.current.data).toEqual([]);
    act(() => result.current.reload());
    expect(result.current).toMatchObject({ loading: true, error: null });
    await act(async () => calls[1].resolve([7]));
    expect(result.current.data).toEqual([7]);
    act(() => result.current.setData((prev) => [...prev, 8]));
    expect(result.current.data).toEqual([7, 8]);
    act(() => result.current.reload());
    unmount();
    expect(calls[2].signal.aborted).toBe(true);
  });

  it("loads nothing while disabled and starts when enabled", async () => {
    const { calls, load } = deferredLoads<string>();
    const { result, rerender } = renderHook(({ on }) => useResource(load("k"), [], { initial: "-", enabled: on }), {
      initialProps: { on: false },
    });
    expect(calls).toHaveLength(0);
    expect(result.current.loading).toBe(false);
    rerender({ on: true });
    await act(async () => calls[0].resolve("ok"));
    expect(result.current.data).toBe("ok");
  });
});

describe("useWindowEvent", () => {
  it("delivers to the latest handler and ends a subscription that resolves after unmount", async () => {
    let emit: ((p: number) => void) | null = null;
    const off = vi.fn();
    let release!: () => void;
    const subscribe = (cb: (p: number) => void) => {
      emit = cb;
      return new Promise<() => void>((r) => (release = () => r(off)));
    };
    const seen: string[] = [];
    function Probe({ tag }: { tag: string }) {
      useWindowEvent(subscribe, (p: number) => seen.push(`${tag}${p}`));
      return null;
    }
    const view = render(<Probe tag="a" />);
    view.rerender(<Probe tag="b" />);
    act(() => emit!(1));
    view.unmount();
    act(() => emit!(2));
    release();
    await waitFor(() => expect(off).toHaveBeenCalledTimes(1));
    expect(seen).toEqual(["b1"]);
  });
});

describe("errorMessage and sleep", () => {
  it.each([
    [new Error("Sem permissão"), "Sem permissão"],
    [{ message: "Tempo esgotado" }, "Tempo esgotado"],
    [new Error(""), "padrão"],
    ["texto solto", "padrão"],
    [null, "padrão"],
    [{ message: 42 }, "padrão"],
  ])("errorMessage(%o) is %s", (err, expected) => {
    expect(errorMessage(err, "padrão")).toBe(expected);
  });

  it("sleep rejects with the signal's reason when aborted, before or during the wait", async () => {
    const ctl = new AbortController();
    const waiting = sleep(60_000, ctl.signal);
    ctl.abort(new Error("parado"));
    await expect(waiting).rejects.toThrow("parado");
    await expect(sleep(10, ctl.signal)).rejects.toThrow("parado");
    await expect(sleep(1)).resolves.toBeUndefined();
  });
});
