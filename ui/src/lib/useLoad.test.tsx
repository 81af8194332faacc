// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { cleanup, render, settle } from "../test/dom";
import { toastStore } from "../components/Toast";
import { useLoad, type LoadOptions, type LoadPolicy, type Loaded } from "./useLoad";

/** A call whose answers the test hands out one by one, in any order. */
function deferredCalls<T>() {
  const pending: { resolve: (v: T) => void; reject: (e: unknown) => void; arg: unknown }[] = [];
  const fn = (arg?: unknown) =>
    new Promise<T>((resolve, reject) => {
      pending.push({ resolve, reject, arg });
    });
  return { fn, pending };
}

let seen: Loaded<string>;
function Probe({
  fn,
  dep,
  policy,
  options,
}: {
  fn: (dep: number) => Promise<string>;
  dep: number;
  policy: LoadPolicy;
  options?: LoadOptions;
}) {
  seen = useLoad(() => fn(dep), [dep], policy, options);
  return <span>{seen.data ?? ""}</span>;
}

const notices = () => toastStore.get().map((n) => n.msg);

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useLoad", () => {
  it("loads on mount, reports loading, then the answer", async () => {
    const calls = deferredCalls<string>();
    const { container } = render(<Probe fn={calls.fn} dep={1} policy="silent" />);
    expect(calls.pending).toHaveLength(1);
    expect(seen).toMatchObject({ data: undefined, error: null, loading: true });
    calls.pending[0].resolve("one");
    await settle();
    expect(seen).toMatchObject({ data: "one", error: null, loading: false });
    expect(container.textContent).toBe("one");
  });

  it("keeps only the newest call's answer when an older one arrives late", async () => {
    const calls = deferredCalls<string>();
    const r = render(<Probe fn={calls.fn} dep={1} policy="notice" />);
    r.rerender(<Probe fn={calls.fn} dep={2} policy="notice" />);
    expect(calls.pending.map((c) => c.arg)).toEqual([1, 2]);

    calls.pending[1].resolve("two");
    await settle();
    calls.pending[0].resolve("one");
    calls.pending[0].reject("late failure");
    await settle();
    expect(seen).toMatchObject({ data: "two", error: null, loading: false });
    expect(notices()).not.toContain("late failure");

    // A reload that overtakes a slower earlier reload wins the same way.
    act(() => void seen.reload());
    act(() => void seen.reload());
    calls.pending[3].resolve("four");
    calls.pending[2].resolve("three");
    await settle();
    expect(seen.data).toBe("four");
  });

  it("drops an answer or failure that arrives after unmount", async () => {
    const calls = deferredCalls<string>();
    const before = notices().length;
    const r = render(<Probe fn={calls.fn} dep={1} policy="notice" />);
    const last = seen;
    r.unmount();
    calls.pending[0].reject("gone");
    await settle();
    expect(last.loading).toBe(true);
    expect(notices().length).toBe(before);
  });

  it.each([
    ["silent", []],
    ["notice", ["database error: disk I/O error"]],
  ] as const)("a failure with the %s policy sets error, keeps the last data and notifies %j", async (policy, shown) => {
    const calls = deferredCalls<string>();
    const before = notices().length;
    render(<Probe fn={calls.fn} dep={1} policy={policy} />);
    calls.pending[0].resolve("kept");
    await settle();

    act(() => void seen.reload());
    await settle();
    expect(seen).toMatchObject({ data: "kept", error: null, loading: true });
    calls.pending[1].reject("database error: disk I/O error");
    await settle();
    expect(seen).toMatchObject({ data: "kept", error: "database error: disk I/O error", loading: false });
    expect(notices().slice(before)).toEqual(shown);

    // A later success clears the error.
    let done!: Promise<void>;
    act(() => {
      done = seen.reload();
    });
    calls.pending[2].resolve("fresh");
    await act(async () => {
      await done;
    });
    expect(seen).toMatchObject({ data: "fresh", error: null, loading: false });
  });

  it("shows an Error's message, not its type name, and settles reload even on failure", async () => {
    render(<Probe fn={() => Promise.reject(new Error("boom"))} dep={1} policy="silent" />);
    await settle();
    expect(seen.error).toBe("boom");
    await act(async () => {
      await expect(seen.reload()).resolves.toBeUndefined();
    });
  });

  it("waits for a pause in the changes, and drops an answer due for dependencies left behind at once", async () => {
    vi.useFakeTimers();
    const calls = deferredCalls<string>();
    const probe = (dep: number) => <Probe fn={calls.fn} dep={dep} policy="notice" options={{ wait: 100 }} />;
    const r = render(probe(1));
    expect(seen.loading).toBe(true);
    await act(async () => vi.advanceTimersByTime(60));
    r.rerender(probe(2));
    await act(async () => vi.advanceTimersByTime(60));
    expect(calls.pending).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(40));
    expect(calls.pending.map((c) => c.arg)).toEqual([2]);
    calls.pending[0].resolve("two");
    await settle();
    expect(seen).toMatchObject({ data: "two", loading: false });

    // The answer for 3 arrives while the call for 4 still waits: it is not shown, not even for a moment.
    r.rerender(probe(3));
    await act(async () => vi.advanceTimersByTime(100));
    r.rerender(probe(4));
    calls.pending[1].resolve("three");
    await settle();
    expect(seen).toMatchObject({ data: "two", loading: true });
    await act(async () => vi.advanceTimersByTime(100));
    calls.pending[2].resolve("four");
    await settle();
    expect(seen).toMatchObject({ data: "four", loading: false });
  });

  it("asks nothing while skipped, not even on reload, keeps its data and drops an answer still to come", async () => {
    const calls = deferredCalls<string>();
    const probe = (dep: number, skip: boolean) => <Probe fn={calls.fn} dep={dep} policy="notice" options={{ skip }} />;
    const r = render(probe(1, true));
    expect(seen.loading).toBe(false);
    r.rerender(probe(1, false));
    calls.pending[0].resolve("one");
    await settle();

    r.rerender(probe(2, false));
    r.rerender(probe(2, true));
    calls.pending[1].resolve("two");
    await settle();
    act(() => void seen.reload());
    await settle();
    expect(calls.pending).toHaveLength(2);
    expect(seen).toMatchObject({ data: "one", error: null, loading: false });

    r.rerender(probe(2, false));
    expect(calls.pending.map((c) => c.arg)).toEqual([1, 2, 2]);
  });

  it.each([
    [false, "kept"],
    [true, undefined],
  ] as const)("with fresh %s a change of dependencies shows data %j, and no error, until the new answer", async (fresh, data) => {
    const calls = deferredCalls<string>();
    const r = render(<Probe fn={calls.fn} dep={1} policy="silent" options={{ fresh }} />);
    calls.pending[0].resolve("kept");
    await settle();
    act(() => void seen.reload());
    calls.pending[1].reject("offline");
    await settle();
    expect(seen).toMatchObject({ data: "kept", error: "offline" });

    r.rerender(<Probe fn={calls.fn} dep={2} policy="silent" options={{ fresh }} />);
    expect(seen).toMatchObject({ data, error: null, loading: true });
    calls.pending[2].resolve("new");
    await settle();
    expect(seen.data).toBe("new");
  });
});
