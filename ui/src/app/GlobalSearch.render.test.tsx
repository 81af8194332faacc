// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, useLocation } from "react-router-dom";
import { cleanup, fire, key, render, type } from "../test/dom";

const search = vi.fn();
vi.mock("../lib/api", () => ({ api: { search: (...a: unknown[]) => search(...a) } }));
vi.mock("../lib/appContext", () => ({ useApp: () => ({ currentUser: { id: 1, role: "owner", permissions: {} } }) }));

const { GlobalSearch } = await import("./GlobalSearch");

let path = "";
function Where() {
  const loc = useLocation();
  path = loc.pathname + loc.search;
  return null;
}

const hit = (label: string, route: string) => ({ kind: "customer", label, sublabel: null, route, area: "customers" });

function setup() {
  const { container } = render(
    <MemoryRouter>
      <GlobalSearch />
      <Where />
    </MemoryRouter>,
  );
  const input = container.querySelector("input")!;
  act(() => input.focus());
  return { container, input, rows: () => Array.from(container.querySelectorAll('[role="option"]')) };
}

beforeEach(() => {
  vi.useFakeTimers();
  search.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("global search box", () => {
  it("asks the core once per pause, never for blank text, and ignores an answer for older text", async () => {
    const { input, rows } = setup();
    type(input, "   ");
    await act(async () => void vi.advanceTimersByTime(500));
    expect(search).not.toHaveBeenCalled();

    let answerOld!: (v: unknown) => void;
    search.mockReturnValueOnce(new Promise((r) => (answerOld = r)));
    search.mockResolvedValueOnce([hit("Annabel", "/customers/2")]);
    type(input, "an");
    await act(async () => void vi.advanceTimersByTime(140));
    type(input, "ann");
    await act(async () => void vi.advanceTimersByTime(100));
    expect(search).toHaveBeenCalledTimes(1);
    await act(async () => void vi.advanceTimersByTime(40));
    expect(search).toHaveBeenCalledTimes(2);
    expect(search).toHaveBeenLastCalledWith("ann", null);
    await act(async () => void answerOld([hit("Andy", "/customers/1")]));
    expect(rows().map((r) => r.textContent)).toEqual(["Annabel"]);
  });

  it("moves with the arrow keys, opens the highlighted entry with Enter and empties the field", async () => {
    search.mockResolvedValue([hit("Ann", "/customers/1"), hit("Anne", "/customers/2")]);
    const { input, rows, container } = setup();
    type(input, "ann");
    await act(async () => void vi.advanceTimersByTime(140));
    expect(rows()).toHaveLength(2);
    fire(input, key("ArrowDown"));
    fire(input, key("ArrowDown"));
    expect(rows()[1].getAttribute("aria-selected")).toBe("true");
    fire(input, key("Enter"));
    expect(path).toBe("/customers/2");
    expect(input.value).toBe("");
    expect(container.querySelector('[role="listbox"]')).toBeNull();
  });

  it("Escape closes and keeps the text; a failed search leaves the no-matches line", async () => {
    search.mockRejectedValue("Not signed in.");
    const { input, container } = setup();
    type(input, "zzz");
    await act(async () => void vi.advanceTimersByTime(140));
    expect(container.querySelector('[role="listbox"]')?.textContent).toBe("No matches for “zzz”.");
    expect(input.getAttribute("aria-controls")).toBe(container.querySelector('[role="listbox"]')!.id);
    fire(input, key("Escape"));
    expect(container.querySelector('[role="listbox"]')).toBeNull();
    // The closed list is not in the page, so the box names none.
    expect(input.getAttribute("aria-controls")).toBeNull();
    expect(input.value).toBe("zzz");
    type(input, "zzzz");
    expect(container.querySelector('[role="listbox"]')).not.toBeNull();
  });
});
