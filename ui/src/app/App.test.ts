import { describe, expect, it, vi } from "vitest";
import { gateView, sendFirstRender } from "./App";
import { signInLost } from "./appContext";
import type { Employee } from "../lib/records";

const owner = { id: 1, name: "Ana", role: "owner" } as Employee;

describe("start gate", () => {
  it.each([
    ["set-up not complete, nobody signed in", false, 0, null, "setup"],
    ["set-up not complete even when signed in", false, 1, owner, "setup"],
    ["set-up saved but no employee yet (interrupted set-up)", true, 0, null, "setup"],
    ["set-up saved but no employee, signed in", true, 0, owner, "setup"],
    ["complete, nobody signed in", true, 2, null, "signin"],
    ["complete and signed in", true, 2, owner, "screens"],
  ])("%s", (_n, setup_complete, count, user, view) => {
    expect(gateView({ setup_complete }, count, user)).toBe(view);
  });
});

describe("a sign-in the core has lost", () => {
  const manager = { id: 2, name: "Max", role: "manager" } as Employee;
  it.each([
    ["an owner refused as signed out (the program restarted)", "Not signed in.", owner, true],
    ["a manager refused as signed out", "Not signed in.", manager, true],
    ["an owner refused as no owner", "This action requires an Owner sign-in.", owner, true],
    ["a manager refused an owner's action", "This action requires an Owner sign-in.", manager, false],
    ["an owner refused for another reason", "A restore is waiting for Tavrel to restart.", owner, false],
    ["nobody signed in on the page", "Not signed in.", null, false],
  ])("%s", (_n, refusal, user, lost) => {
    expect(signInLost(refusal, user)).toBe(lost);
  });
});

describe("first-render report", () => {
  it("logs the full line, then records the time", async () => {
    const log = vi.fn();
    const call = vi.fn((cmd: string) =>
      Promise.resolve(cmd === "startup_timings" ? { db_open_ms: 12, backend_ready_ms: 30 } : null),
    );
    await sendFirstRender(813, call, log);
    expect(call.mock.calls).toEqual([["startup_timings"], ["record_first_render", { firstRenderMs: 813 }]]);
    expect(log.mock.calls).toEqual([["[startup] db_open=12ms backend_ready=30ms first_render=813ms"]]);
  });

  it("writes both lines when recording fails", async () => {
    const log = vi.fn();
    const call = vi.fn((cmd: string) =>
      cmd === "startup_timings" ? Promise.resolve({ db_open_ms: 1, backend_ready_ms: 2 }) : Promise.reject("nope"),
    );
    await sendFirstRender(40, call, log);
    expect(log.mock.calls).toEqual([
      ["[startup] db_open=1ms backend_ready=2ms first_render=40ms"],
      ["[startup] first_render=40ms"],
    ]);
  });

  it("writes only the short line when the timings can't be read", async () => {
    const log = vi.fn();
    const call = vi.fn(() => Promise.reject("Command startup_timings not found"));
    await expect(sendFirstRender(7, call, log)).resolves.toBeUndefined();
    expect(call).toHaveBeenCalledTimes(1);
    expect(log.mock.calls).toEqual([["[startup] first_render=7ms"]]);
  });
});
