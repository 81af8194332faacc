import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast, toastStore } from "./Toast";
import { answerConfirm, confirm, confirmStore } from "./Confirm";

describe("notices", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.runAllTimers();
    vi.useRealTimers();
  });

  const shown = () => toastStore.get().map((n) => `${n.kind}:${n.msg}`);

  it("stacks notices oldest first and removes each after its own time", () => {
    toast.error("a");
    vi.advanceTimersByTime(100);
    toast.error("b");
    vi.advanceTimersByTime(100);
    toast.error("c");
    expect(shown()).toEqual(["error:a", "error:b", "error:c"]);
    vi.advanceTimersByTime(5800);
    expect(shown()).toEqual(["error:b", "error:c"]);
    vi.advanceTimersByTime(100);
    expect(shown()).toEqual(["error:c"]);
    vi.advanceTimersByTime(100);
    expect(shown()).toEqual([]);
  });

  it("lets a success shown after an error leave first", () => {
    toast.error("failed");
    vi.advanceTimersByTime(1000);
    toast.success("saved");
    vi.advanceTimersByTime(3500);
    expect(shown()).toEqual(["error:failed"]);
    vi.advanceTimersByTime(1500);
    expect(shown()).toEqual([]);
  });

  it("keeps two equal messages as two notices with their own ids", () => {
    toast("same");
    toast("same");
    const list = toastStore.get();
    expect(list.map((n) => n.msg)).toEqual(["same", "same"]);
    expect(list[1].id).toBe(list[0].id + 1);
    expect(list[0].kind).toBe("info");
  });

  it("tells subscribers of every change", () => {
    const cb = vi.fn();
    const off = toastStore.subscribe(cb);
    toast("x");
    vi.advanceTimersByTime(3500);
    off();
    toast("y");
    expect(cb).toHaveBeenCalledTimes(2);
  });
});

describe("confirm", () => {
  it("resolves true on the confirming answer and false on any other", async () => {
    const yes = confirm({ title: "Delete?", danger: true, confirmText: "Delete" });
    expect(confirmStore.get()).toEqual({ title: "Delete?", danger: true, confirmText: "Delete" });
    answerConfirm(true);
    await expect(yes).resolves.toBe(true);
    expect(confirmStore.get()).toBeNull();

    const no = confirm({ title: "Merge?" });
    answerConfirm(false);
    await expect(no).resolves.toBe(false);
  });

  it("answers an open question false when a new one is asked", async () => {
    const first = confirm({ title: "First" });
    const second = confirm({ title: "Second" });
    await expect(first).resolves.toBe(false);
    expect(confirmStore.get()?.title).toBe("Second");
    answerConfirm(true);
    await expect(second).resolves.toBe(true);
  });

  it("ignores an answer when nothing is pending", async () => {
    const cb = vi.fn();
    const off = confirmStore.subscribe(cb);
    answerConfirm(true);
    expect(cb).not.toHaveBeenCalled();
    const p = confirm({});
    answerConfirm(true);
    answerConfirm(false);
    await expect(p).resolves.toBe(true);
    off();
  });
});
