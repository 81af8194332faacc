// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { COMMIT_HINT, CommitSelect, WAITING_HINT } from "./CommitSelect";
import { cleanup, fire, key, render } from "../test/dom";

afterEach(cleanup);

const statuses = ["intake", "diagnosing", "awaiting_approval", "awaiting_parts"];

function setup(onCommit = vi.fn()) {
  const r = render(
    <CommitSelect aria-label="Status" value="intake" onCommit={onCommit}>
      {statuses.map((s) => (
        <option key={s} value={s}>
          {s}
        </option>
      ))}
    </CommitSelect>,
  );
  const select = r.container.querySelector("select")!;
  select.focus();
  return { ...r, select, onCommit };
}

/** A key press in the closed list that moves its choice, as the browser does it: the key, then the change. */
function press(select: HTMLSelectElement, k: string, to?: string) {
  fire(select, key(k));
  if (to !== undefined) {
    select.value = to;
    fire(select, new Event("change", { bubbles: true }));
  }
}

/** A pick from the opened list: a change with no key press of the closed list before it. */
function pick(select: HTMLSelectElement, to: string) {
  select.value = to;
  fire(select, new Event("change", { bubbles: true }));
}

const turn = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

describe("CommitSelect", () => {
  it("stores nothing while the arrow keys move, then the one choice Enter makes, keeping the focus", async () => {
    const { select, onCommit } = setup();
    press(select, "ArrowDown", "diagnosing");
    await turn();
    press(select, "ArrowDown", "awaiting_approval");
    await turn();
    press(select, "ArrowDown", "awaiting_parts");
    expect(onCommit).not.toHaveBeenCalled();
    expect(select.value).toBe("awaiting_parts");
    await turn();
    press(select, "Enter");
    await turn();
    expect(onCommit.mock.calls).toEqual([["awaiting_parts"]]);
    expect(document.activeElement).toBe(select);
    expect(select.disabled).toBe(false);
  });

  it("stores a pick from the opened list at once", async () => {
    const { select, onCommit } = setup();
    pick(select, "awaiting_approval");
    await turn();
    expect(onCommit.mock.calls).toEqual([["awaiting_approval"]]);
  });

  it("stores a value typed to by its first letters only on Enter", async () => {
    const { select, onCommit } = setup();
    press(select, "a", "awaiting_approval");
    await turn();
    expect(onCommit).not.toHaveBeenCalled();
    press(select, "Enter");
    await turn();
    expect(onCommit.mock.calls).toEqual([["awaiting_approval"]]);
  });

  it.each([
    ["Escape", (s: HTMLSelectElement) => press(s, "Escape")],
    ["leaving the list", (s: HTMLSelectElement) => s.blur()],
  ])("puts the stored value back on %s after moving, storing nothing", async (_, leave) => {
    const { select, onCommit } = setup();
    press(select, "ArrowDown", "diagnosing");
    await turn();
    act(() => leave(select));
    await turn();
    expect(select.value).toBe("intake");
    press(select, "Enter");
    await turn();
    expect(onCommit).not.toHaveBeenCalled();
  });

  it("says that Enter saves, and shows it while a moved-to choice waits for Enter", async () => {
    const { container, select } = setup();
    const description = () =>
      (select.getAttribute("aria-describedby") ?? "")
        .split(" ")
        .map((id) => document.getElementById(id)?.textContent)
        .join(" ");
    const waiting = () => container.textContent?.includes(WAITING_HINT);
    expect(description()).toBe(COMMIT_HINT);
    expect(waiting()).toBe(false);
    press(select, "ArrowDown", "diagnosing");
    await turn();
    expect(waiting()).toBe(true);
    press(select, "Escape");
    await turn();
    expect(waiting()).toBe(false);
    press(select, "ArrowDown", "diagnosing");
    await turn();
    press(select, "Enter");
    await turn();
    expect(waiting()).toBe(false);
    expect(description()).toBe(COMMIT_HINT);
  });

  it("shows the choice while it is stored, takes no other meanwhile, and the stored value after a failure", async () => {
    let fail!: (e: unknown) => void;
    const onCommit = vi.fn(() => new Promise((_, reject) => (fail = reject)));
    const { select } = setup(onCommit);
    pick(select, "diagnosing");
    await turn();
    pick(select, "awaiting_parts");
    await turn();
    expect(onCommit).toHaveBeenCalledTimes(1);
    expect(select.value).toBe("diagnosing");
    await act(async () => fail("refused"));
    await turn();
    expect(select.value).toBe("intake");
  });
});
