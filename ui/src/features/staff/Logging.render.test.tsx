// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { button, cleanup, click, render, settle } from "../../test/dom";
import { fakeApi } from "../../test/fakeApi";

const api = fakeApi("listLoginEvents");
vi.mock("../../lib/api", () => ({ api }));

const { Logging } = await import("./Logging");

afterEach(cleanup);

const event = (id: number, outcome: string, role: string | null) => ({
  id,
  employee_id: id,
  employee_name: `Emp ${id}`,
  role,
  outcome,
  at: "2026-03-01 09:30:00",
});

describe("sign-in log", () => {
  it("asks for 500 rows, lists them with their outcome, and on a failed refresh keeps waiting", async () => {
    api.listLoginEvents.mockResolvedValueOnce([event(2, "locked_out", "cashier"), event(1, "odd", null)]);
    const { container } = render(<Logging />);
    expect(container.textContent).toContain("Loading…");
    await settle();
    expect(api.listLoginEvents).toHaveBeenCalledWith(500);
    const rows = Array.from(container.querySelectorAll("tbody tr")).map((tr) =>
      Array.from(tr.querySelectorAll("td")).map((td) => td.textContent?.trim()),
    );
    expect(rows.map((r) => r.slice(0, 3))).toEqual([
      ["Emp 2", "Cashier", "Locked out"],
      ["Emp 1", "—", "odd"],
    ]);

    api.listLoginEvents.mockRejectedValueOnce("database error: disk I/O error");
    click(button(container, "Refresh"));
    await settle();
    expect(container.querySelector("table")).toBeNull();
    expect(container.textContent).toContain("Loading…");
  });

  it("says so when nobody has signed in yet", async () => {
    api.listLoginEvents.mockResolvedValueOnce([]);
    const { container } = render(<Logging />);
    await settle();
    expect(container.textContent).toContain("No sign-in activity yet.");
  });
});
