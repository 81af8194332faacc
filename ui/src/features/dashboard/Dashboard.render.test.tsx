// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter } from "react-router-dom";
import { byText, cleanup, render } from "../../test/dom";
import { fakeApi } from "../../test/fakeApi";

const api = fakeApi("dashboardCounts", "listTickets", "lowStockCount", "salesToday", "listOpenReminders");
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/appContext", () => ({ useApp: () => ({ settings: { currency_symbol: "£" } }) }));

const { Dashboard } = await import("./Dashboard");

const ticket = (id: number) => ({
  id,
  number: 1000 + id,
  customer_id: 1,
  customer_name: "Ann",
  asset_name: `Phone ${id}`,
  status_key: "new",
  status_label: "New",
  status_color: "primary",
  priority: "normal",
  promised_at: null,
  assigned_name: null,
  created_at: "2026-01-01 10:00:00",
});

afterEach(cleanup);

describe("dashboard", () => {
  it("shows the eight newest active repairs and the counts; failures stay silent", async () => {
    api.dashboardCounts.mockRejectedValue("Command dashboard_counts not found");
    api.listTickets.mockResolvedValue(Array.from({ length: 12 }, (_, i) => ticket(12 - i)));
    api.lowStockCount.mockResolvedValue(3);
    api.salesToday.mockResolvedValue({ total: 1234.5, count: 4 });
    api.listOpenReminders.mockRejectedValue("Command list_open_reminders not found");
    const { container } = render(
      <MemoryRouter>
        <Dashboard />
      </MemoryRouter>,
    );
    await act(async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
    expect(api.listTickets).toHaveBeenCalledWith("active", null);
    const rows = Array.from(container.querySelectorAll("button")).map((b) => b.textContent);
    expect(rows).toHaveLength(8);
    expect(rows[0]).toContain("#1012");
    expect(rows[7]).toContain("#1005");
    expect(byText(container, "Open repairs")?.previousElementSibling?.textContent).toBe("0");
    expect(byText(container, "Low stock items")?.previousElementSibling?.textContent).toBe("3");
    expect(byText(container, "Sales today (4)")?.previousElementSibling?.textContent).toMatch(/^£1,?234\.50$/);
    expect(byText(container, "No open reminders. Add one from a customer.")).not.toBeNull();
    // A pound shop's sales card draws no dollar: its icon names no currency.
    expect(container.querySelector(".lucide-dollar-sign")).toBeNull();
    expect(container.querySelector(".lucide-banknote")).not.toBeNull();
  });

  it("groups the thousands of its counts as it does those of money", async () => {
    api.dashboardCounts.mockResolvedValue({ open: 33324, ready: 1250 });
    api.listTickets.mockResolvedValue([]);
    api.lowStockCount.mockResolvedValue(10000);
    api.salesToday.mockResolvedValue({ total: 70234.35, count: 1500 });
    api.listOpenReminders.mockResolvedValue([]);
    const { container } = render(
      <MemoryRouter>
        <Dashboard />
      </MemoryRouter>,
    );
    await act(async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
    const tile = (label: string) => byText(container, label)?.previousElementSibling?.textContent;
    expect([tile("Open repairs"), tile("Ready for pickup"), tile("Low stock items"), tile("Sales today (1,500)")]).toEqual([
      "33,324",
      "1,250",
      "10,000",
      "£70,234.35",
    ]);
  });
});
