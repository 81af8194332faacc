// Update check and install: one small state machine per view (banner, Settings card), one
// pending update for the whole page, and the wording of the updater's errors. Also the other
// calls into the shell's plug-ins that the Settings screen makes (version, restart, reveal).
import { useCallback, useEffect, useRef, useState } from "react";
import { Channel, invoke } from "./invoke";

export type UpdatePhase =
  | "idle"
  | "checking"
  | "available"
  | "uptodate"
  | "downloading"
  | "installing"
  | "error";

export interface UpdateStatus {
  phase: UpdatePhase;
  version?: string;
  percent?: number;
  error?: string;
}

/** What `plugin:updater|check` answers when a newer version exists. */
export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** The calls the state machine makes; replaced in tests. */
export type Invoker = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
export type ChannelFactory = (onMessage: (ev: DownloadEvent) => void) => unknown;

// The last update a check returned, shared by every view. Installing always installs this one,
// whichever view ran the check.
let pendingUpdate: Update | null = null;

export function getPendingUpdate(): Update | null {
  return pendingUpdate;
}

export function setPendingUpdate(u: Update | null): void {
  pendingUpdate = u;
}

const unreachableWords = ["network", "connect", "dns", "reach", "fetch"];

export function friendlyUpdateError(err: unknown): string {
  const text = err instanceof Error ? err.message : String(err);
  const lower = text.toLowerCase();
  if (unreachableWords.some((w) => lower.includes(w))) {
    return "Couldn't reach the update server. Check your internet connection.";
  }
  return text;
}

/** Share of the package received, in whole percent; absent when the size is unknown. Not capped. */
export function downloadPercent(received: number, total: number): number | undefined {
  if (!total) return undefined;
  return Math.round((received / total) * 100);
}

export function restartApp(call: Invoker = invoke): Promise<unknown> {
  return call("plugin:process|restart");
}

export function getAppVersion(call: Invoker = invoke): Promise<string> {
  return call("plugin:app|version") as Promise<string>;
}

/** Shows a file in the system's file manager; rejects when the opener fails. */
export function revealInFolder(path: string, call: Invoker = invoke): Promise<unknown> {
  return call("plugin:opener|reveal_item_in_dir", { paths: [path] });
}

const defaultChannel: ChannelFactory = (onMessage) => {
  return new Channel<DownloadEvent>(onMessage);
};

/** Runs one check; `set` receives each new state. Resolves true when an update is on offer. */
export async function runCheck(
  silent: boolean,
  set: (s: UpdateStatus | ((prev: UpdateStatus) => UpdateStatus)) => void,
  call: Invoker = invoke,
): Promise<boolean> {
  if (!silent) set({ phase: "checking" });
  let result: unknown;
  try {
    result = await call("plugin:updater|check", {});
  } catch (e) {
    if (!silent) set({ phase: "error", error: friendlyUpdateError(e) });
    return false;
  }
  if (result) {
    const update = result as Update;
    pendingUpdate = update;
    set({ phase: "available", version: update.version });
    return true;
  }
  pendingUpdate = null;
  set({ phase: silent ? "idle" : "uptodate" });
  return false;
}

/** Downloads and installs the pending update, then asks the shell to restart the program. */
export async function runInstall(
  set: (s: UpdateStatus) => void,
  call: Invoker = invoke,
  makeChannel: ChannelFactory = defaultChannel,
): Promise<void> {
  const update = pendingUpdate;
  if (!update) return;
  const version = update.version;
  let total = 0;
  let received = 0;
  set({ phase: "downloading", version, percent: 0 });
  const onEvent = makeChannel((ev) => {
    switch (ev.event) {
      case "Started":
        total = ev.data?.contentLength ?? 0;
        break;
      case "Progress": {
        received += ev.data.chunkLength;
        const percent = downloadPercent(received, total);
        set(percent === undefined ? { phase: "downloading", version } : { phase: "downloading", version, percent });
        break;
      }
      case "Finished":
        set({ phase: "installing", version });
        break;
    }
  });
  try {
    await call("plugin:updater|download_and_install", { onEvent, rid: update.rid });
    await restartApp(call);
  } catch (e) {
    set({ phase: "error", error: friendlyUpdateError(e) });
  }
}

export function useUpdater() {
  const [state, setState] = useState<UpdateStatus>({ phase: "idle" });
  // A view that has gone keeps no state: results that arrive later only update `pendingUpdate`.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const set = useCallback((s: UpdateStatus | ((prev: UpdateStatus) => UpdateStatus)) => {
    if (mounted.current) setState(s);
  }, []);
  const checkNow = useCallback((silent = false) => runCheck(silent, set), [set]);
  const installNow = useCallback(() => runInstall(set), [set]);
  return { state, checkNow, installNow };
}
