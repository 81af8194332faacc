// Loading one piece of data for a screen or card: runs the call when the screen opens and again
// whenever its dependencies change or `reload` is asked for. Only the newest call's answer is
// kept; an answer that arrives after a newer call started, or after the screen went away, is
// dropped. Each caller declares what a failure does: "silent" keeps it quiet (the screen shows
// its empty or waiting view), "notice" also shows the error text in a notice.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { toast } from "../components/Toast";
import { errorText } from "./errorText";

export { errorText };

export type LoadPolicy = "silent" | "notice";

export interface Loaded<T> {
  /** The newest successful answer; kept while a later call runs or after it fails. */
  data: T | undefined;
  /** The error text of the newest call when it failed, else null. */
  error: string | null;
  /** True from the start of a call until its answer arrives. */
  loading: boolean;
  /** Runs the call again; settles when the answer is in (never rejects). */
  reload: () => Promise<void>;
}

interface LoadState<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
}


export function useLoad<T>(fn: () => Promise<T>, deps: DependencyList, policy: LoadPolicy): Loaded<T> {
  const [state, setState] = useState<LoadState<T>>({ data: undefined, error: null, loading: true });
  const seq = useRef(0);
  const mounted = useRef(true);
  // The newest function and policy, so that `reload` stays one stable function.
  const latest = useRef({ fn, policy });
  latest.current = { fn, policy };

  const run = useCallback(async () => {
    const mine = ++seq.current;
    const current = () => mounted.current && mine === seq.current;
    setState((s) => (s.loading && s.error === null ? s : { ...s, error: null, loading: true }));
    let data: T;
    try {
      data = await latest.current.fn();
    } catch (err) {
      if (!current()) return;
      const text = errorText(err);
      setState((s) => ({ ...s, error: text, loading: false }));
      if (latest.current.policy === "notice") toast.error(text);
      return;
    }
    if (current()) setState({ data, error: null, loading: false });
  }, []);

  useEffect(() => {
    mounted.current = true;
    void run();
    return () => {
      mounted.current = false;
    };
    // The caller's dependencies decide when the call runs again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  return { ...state, reload: run };
}
