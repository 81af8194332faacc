import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  friendlyUpdateError,
  getPendingUpdate,
  runCheck,
  runInstall,
  setPendingUpdate,
  type DownloadEvent,
  type Update,
  type UpdateStatus,
} from "./updater";

const update = (version: string, rid = 7): Update => ({
  rid,
  currentVersion: "0.1.11",
  version,
  date: null,
  body: null,
  rawJson: {},
});

/** Records every state a view is given, in order. */
function recorder() {
  const states: UpdateStatus[] = [];
  let current: UpdateStatus = { phase: "idle" };
  const set = (s: UpdateStatus | ((p: UpdateStatus) => UpdateStatus)) => {
    current = typeof s === "function" ? s(current) : s;
    states.push(current);
  };
  return { states, set, last: () => current };
}

/** A fake shell whose download sends the given messages to the channel before answering. */
function fakeShell(opts: { events?: DownloadEvent[]; installError?: string; checkResult?: unknown; checkError?: string }) {
  const calls: string[] = [];
  let channel: ((ev: DownloadEvent) => void) | null = null;
  const call = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    calls.push(cmd);
    if (cmd === "plugin:updater|check") {
      if (opts.checkError) throw opts.checkError;
      return opts.checkResult ?? null;
    }
    if (cmd === "plugin:updater|download_and_install") {
      expect(args?.rid).toBe(getPendingUpdate()?.rid);
      for (const ev of opts.events ?? []) channel?.(ev);
      if (opts.installError) throw opts.installError;
      return null;
    }
    return null;
  });
  const makeChannel = (cb: (ev: DownloadEvent) => void) => {
    channel = cb;
    return { __channel: 1 };
  };
  return { call, calls, makeChannel };
}

beforeEach(() => setPendingUpdate(null));

describe("friendlyUpdateError", () => {
  it.each([
    ["Could not fetch a valid release JSON from the remote", true],
    ["error upgrading connection for url (https://x/updates/latest.json)", true],
    ["DNS lookup failed", true],
    ["Network is unreachable", true],
    ["error sending request for url (https://updates.example/updates/latest.json)", false],
    ["The signature verification failed", false],
  ])("%s → friendly: %s", (text, friendly) => {
    expect(friendlyUpdateError(text)).toBe(
      friendly ? "Couldn't reach the update server. Check your internet connection." : text,
    );
  });
});

describe("runCheck", () => {
  it("keeps the update for installing and offers its version", async () => {
    const r = recorder();
    const shell = fakeShell({ checkResult: update("0.1.12") });
    expect(await runCheck(false, r.set, shell.call)).toBe(true);
    expect(r.states.map((s) => s.phase)).toEqual(["checking", "available"]);
    expect(r.last().version).toBe("0.1.12");
    expect(getPendingUpdate()?.version).toBe("0.1.12");
  });

  it("clears the pending update when none is found: idle when silent, up to date when asked", async () => {
    for (const [silent, phase] of [
      [true, "idle"],
      [false, "uptodate"],
    ] as const) {
      setPendingUpdate(update("0.1.12"));
      const r = recorder();
      expect(await runCheck(silent, r.set, fakeShell({}).call)).toBe(false);
      expect(r.last().phase).toBe(phase);
      expect(getPendingUpdate()).toBeNull();
    }
  });

  it("a failed silent check changes nothing; a failed manual check shows the error", async () => {
    setPendingUpdate(update("0.1.12"));
    const silent = recorder();
    await runCheck(true, silent.set, fakeShell({ checkError: "Could not fetch a valid release JSON" }).call);
    expect(silent.states).toEqual([]);
    expect(getPendingUpdate()?.version).toBe("0.1.12");

    const manual = recorder();
    await runCheck(false, manual.set, fakeShell({ checkError: "invalid value for `pub_date`: bad" }).call);
    expect(manual.last()).toEqual({ phase: "error", error: "invalid value for `pub_date`: bad" });
    expect(getPendingUpdate()?.version).toBe("0.1.12");
  });
});

describe("runInstall", () => {
  it("reports whole percentages of the announced size, then installs and restarts", async () => {
    setPendingUpdate(update("0.1.12"));
    const r = recorder();
    const shell = fakeShell({
      events: [
        { event: "Started", data: { contentLength: 1000 } },
        { event: "Progress", data: { chunkLength: 333 } },
        { event: "Progress", data: { chunkLength: 333 } },
        { event: "Progress", data: { chunkLength: 334 } },
        { event: "Finished" },
      ],
    });
    await runInstall(r.set, shell.call, shell.makeChannel);
    expect(r.states.map((s) => (s.phase === "downloading" ? s.percent : s.phase))).toEqual([0, 33, 67, 100, "installing"]);
    expect(r.states.every((s) => s.version === "0.1.12")).toBe(true);
    expect(shell.calls).toEqual(["plugin:updater|download_and_install", "plugin:process|restart"]);
  });

  it("shows no percentage without a size, and more than 100 when the package outgrows it", async () => {
    setPendingUpdate(update("0.1.12"));
    const unknown = recorder();
    const noSize = fakeShell({
      events: [{ event: "Started", data: { contentLength: null } }, { event: "Progress", data: { chunkLength: 10 } }],
    });
    await runInstall(unknown.set, noSize.call, noSize.makeChannel);
    expect(unknown.states[0].percent).toBe(0);
    expect(unknown.states[1]).toEqual({ phase: "downloading", version: "0.1.12" });

    const over = recorder();
    const big = fakeShell({
      events: [{ event: "Started", data: { contentLength: 100 } }, { event: "Progress", data: { chunkLength: 150 } }],
    });
    await runInstall(over.set, big.call, big.makeChannel);
    expect(over.states[1].percent).toBe(150);
  });

  it("a failed verification ends in the error phase without a restart and keeps the update", async () => {
    setPendingUpdate(update("0.1.12"));
    const r = recorder();
    const shell = fakeShell({ installError: "The signature verification failed" });
    await runInstall(r.set, shell.call, shell.makeChannel);
    expect(r.last()).toEqual({ phase: "error", error: "The signature verification failed" });
    expect(shell.calls).not.toContain("plugin:process|restart");
    expect(getPendingUpdate()?.version).toBe("0.1.12");
  });

  it("does nothing when no update is pending", async () => {
    const r = recorder();
    const shell = fakeShell({});
    await runInstall(r.set, shell.call, shell.makeChannel);
    expect(r.states).toEqual([]);
    expect(shell.calls).toEqual([]);
  });
});
