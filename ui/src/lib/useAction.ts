// Running one action of a screen at a time: `busy` is true while it runs, a second call made before
// the first settles (a double click, say) does nothing, and a failure shows its text in an error
// notice, after `failure` when one is given ("Couldn't save signature: …").
import { useCallback, useRef, useState } from "react";
import { toast } from "../components/Toast";
import { errorText } from "./errorText";

export interface Action {
  busy: boolean;
  /** Runs `work` unless an action is already running; settles when it is done (never rejects). */
  run: (work: () => Promise<void>) => Promise<void>;
}

export function useAction(failure?: string): Action {
  const [busy, setBusy] = useState(false);
  // Set before the first await, so a second call in the same tick is turned away too.
  const running = useRef(false);
  const prefix = useRef(failure);
  prefix.current = failure;

  const run = useCallback(async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } catch (err) {
      const text = errorText(err);
      toast.error(prefix.current ? `${prefix.current}: ${text}` : text);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);

  return { busy, run };
}
