// Loading one piece of data for a screen or card: runs the call when the screen opens and again
// whenever its dependencies change or `reload` is asked for. Only the newest call's answer is
// kept; an answer that arrives after the dependencies changed, after a newer call started, or
// after the screen went away, is dropped. Each caller declares what a failure does: "silent"
// keeps it quiet (the screen shows its empty or waiting view), "notice" also shows the error text
// in a notice. A lookup that follows typing can wait for a pause, ask nothing while there is
// nothing to ask for, and forget an answer as soon as what it answered has changed (`LoadOptions`).
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { toast } from "../components/Toast";
import { errorText } from "./errorText";

export { errorText };

export type LoadPolicy = "silent" | "notice";

export interface LoadOptions {
  /** Milliseconds to wait after the dependencies change before calling; a further change starts
   *  the wait again. Without it the call is made at once. */
  wait?: number;
  /** While true nothing is asked: `loading` is false and `data` stays as it was. */
  skip?: boolean;
  /** A change of the dependencies empties `data` (and `error`) at once, instead of keeping the
   *  answer to the earlier ones until the new answer is in. */
  fresh?: boolean;
}

export interface Loaded<T> {
  /** The newest successful answer; kept while a later call runs or after it fails. */
  data: T | undefined;
  /** The error text of the newest call when it failed, else null. */
  error: string | null;
  /** True from the moment a call is due (through any wait) until its answer arrives. */
  loading: boolean;
  /** Runs the call again at once (nothing while skipped); settles when the answer is in (never rejects). */
  reload: () => Promise<void>;
}

interface LoadState<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
}

export function useLoad<T>(
  fn: () => Promise<T>,
  deps: DependencyList,
  policy: LoadPolicy,
  { wait = 0, skip = false, fresh = false }: LoadOptions = {},
): Loaded<T> {
  const [state, setState] = useState<LoadState<T>>(() => ({ data: undefined, error: null, loading: !skip }));
  const seq = useRef(0);
  const mounted = useRef(true);
  // The newest function, policy and skip, so that `reload` stays one stable function.
  const latest = useRef({ fn, policy, skip });
  latest.current = { fn, policy, skip };

  const run = useCallback(async () => {
    const mine = ++seq.current;
    if (latest.current.skip) {
      setState((s) => (s.loading ? { ...s, loading: false } : s));
      return;
    }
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
    if (fresh) setState((s) => (s.data === undefined && s.error === null ? s : { ...s, data: undefined, error: null }));
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (wait > 0 && !skip) {
      setState((s) => (s.loading && s.error === null ? s : { ...s, error: null, loading: true }));
      timer = setTimeout(() => void run(), wait);
    } else {
      void run();
    }
    return () => {
      mounted.current = false;
      // An answer still to come was asked for the dependencies that are now left behind.
      seq.current += 1;
      clearTimeout(timer);
    };
    // The caller's dependencies (and whether to ask at all) decide when the call runs again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [skip, ...deps]);

  return { ...state, reload: run };
}
