import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";

export interface Resource<T> {
  /** The last value loaded (or set); `initial` until the first load ends. */
  data: T;
  /** The failure of the last load, or null. */
  error: unknown;
  /** True while a load runs. */
  loading: boolean;
  /** Loads again with the same keys (a fresh signal; the load in flight is aborted). */
  reload: () => void;
  /** Replaces the value in place, e.g. after a change the screen made itself. */
  setData: (update: T | ((prev: T) => T)) => void;
}

export interface ResourceOptions<T> {
  initial: T;
  /** When false nothing is loaded (and a load in flight is aborted); the value stays. */
  enabled?: boolean;
  /** Keep the previous value while the keys change and the next load runs (default true). */
  keepPrevious?: boolean;
}

/**
 * Fetch-on-mount with cancellation: `load` runs on mount and whenever `keys` change; the
 * previous run's signal is aborted and its result (or failure) is dropped, so an answer for
 * old keys never lands on the screen of new ones, nor after unmount.
 */
export function useResource<T>(
  load: (signal: AbortSignal) => Promise<T>,
  keys: DependencyList,
  options: ResourceOptions<T>,
): Resource<T> {
  const { initial, enabled = true, keepPrevious = true } = options;
  const [data, setData] = useState<T>(initial);
  const [error, setError] = useState<unknown>(null);
  const [loading, setLoading] = useState(enabled);
  const [round, setRound] = useState(0);
  const latestLoad = useRef(load);
  latestLoad.current = load;
  const initialRef = useRef(initial);

  useEffect(
    () => {
      if (!enabled) {
        setLoading(false);
        return;
      }
      const ctl = new AbortController();
      setLoading(true);
      setError(null);
      if (!keepPrevious) setData(initialRef.current);
      latestLoad.current(ctl.signal).then(
        (value) => {
          if (ctl.signal.aborted) return;
          setData(value);
          setLoading(false);
        },
        (err: unknown) => {
          if (ctl.signal.aborted) return;
          setError(err);
          setLoading(false);
        },
      );
      return () => ctl.abort();
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [...keys, enabled, round],
  );

  const reload = useCallback(() => setRound((r) => r + 1), []);
  return { data, error, loading, reload, setData };
}
