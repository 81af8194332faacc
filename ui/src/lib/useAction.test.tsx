// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { cleanup, render, settle } from "../test/dom";
import { toastStore } from "../components/Toast";
import { useAction, type Action } from "./useAction";

let seen: Action;
function Probe({ failure }: { failure?: string }) {
  seen = useAction(failure);
  return null;
}

const notices = () => toastStore.get().map((n) => n.msg);

afterEach(cleanup);

describe("useAction", () => {
  it("turns away a second call while the first runs, and takes calls again once it settles", async () => {
    render(<Probe />);
    let finish!: () => void;
    let calls = 0;
    const work = () => {
      calls += 1;
      return new Promise<void>((resolve) => {
        finish = resolve;
      });
    };
    let first!: Promise<void>;
    await act(async () => {
      first = seen.run(work);
      // Same tick, before any re-render: the guard must not wait for the state.
      void seen.run(work);
    });
    expect(calls).toBe(1);
    expect(seen.busy).toBe(true);
    await act(async () => {
      finish();
      await first;
    });
    expect(seen.busy).toBe(false);
    await act(async () => {
      void seen.run(work);
    });
    expect(calls).toBe(2);
    await act(async () => finish());
  });

  it.each([
    { failure: undefined, shown: "Disk full" },
    { failure: "Couldn't save signature", shown: "Couldn't save signature: Disk full" },
  ])("shows a failure as an error notice and frees the flag ($shown)", async ({ failure, shown }) => {
    render(<Probe failure={failure} />);
    const before = notices().length;
    let outcome = "pending";
    await act(async () => {
      await seen.run(() => Promise.reject(new Error("Disk full"))).then(
        () => (outcome = "settled"),
        () => (outcome = "rejected"),
      );
    });
    await settle();
    expect(outcome).toBe("settled");
    expect(notices().slice(before)).toEqual([shown]);
    expect(seen.busy).toBe(false);
    let ran = false;
    await act(async () => {
      await seen.run(async () => {
        ran = true;
      });
    });
    expect(ran).toBe(true);
  });
});
