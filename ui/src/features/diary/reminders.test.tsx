// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { byText, choose, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";
import type { Reminder } from "../../lib/records";
import { toastStore } from "../../components/Toast";

const api = fakeApi("createReminder", "updateReminder", "setReminderStatus", "deleteReminder");
vi.mock("../../lib/api", () => ({ api }));
const user = { current: { role: "owner", permissions: {} } as unknown };
vi.mock("../../lib/appContext", () => ({ useApp: () => ({ settings: {}, currentUser: user.current }) }));

const { defaultDueDay, repeatLabel } = await import("./reminders");
const { ReminderList } = await import("./ReminderList");
const { ReminderModal } = await import("./ReminderModal");

afterEach(() => {
  cleanup();
  resetFakes(api);
  vi.useRealTimers();
});

const reminder = (over: Partial<Reminder>): Reminder => ({
  id: 1,
  customer_id: 7,
  customer_name: "Ann Lee",
  title: "Annual service",
  due_at: "2025-06-10",
  status: "open",
  overdue: false,
  recurrence_months: null,
  ...over,
});

const buttonLabels = (root: ParentNode) =>
  Array.from(root.querySelectorAll("button")).map((b) => b.getAttribute("aria-label") ?? b.textContent);

describe("reminder rules", () => {
  it.each([
    [1, "Monthly"],
    [3, "Quarterly"],
    [12, "Yearly"],
    [6, "Every 6 mo"],
    [24, "Every 24 mo"],
  ])("repeat of %i months reads %s", (months, label) => {
    expect(repeatLabel(months)).toBe(label);
  });

  it.each([
    ["2025-01-01T09:00:00", "2025-07-02"],
    // Late in the evening and across the spring clock change the count stays in calendar days.
    ["2025-01-01T23:59:00", "2025-07-02"],
    ["2025-03-01T00:30:00", "2025-08-30"],
    ["2024-12-31T12:00:00", "2025-07-01"],
  ])("a new reminder made at %s falls due on %s", (now, due) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(now));
    expect(defaultDueDay()).toBe(due);
  });
});

describe("reminder list", () => {
  it("shows each state's badge, repeat and buttons", () => {
    const { container } = render(
      <ReminderList
        onChanged={() => {}}
        reminders={[
          reminder({ id: 1, overdue: true, recurrence_months: 6 }),
          reminder({ id: 2, status: "done", overdue: true, title: "Battery check" }),
          reminder({ id: 3, status: "dismissed", title: "Old one" }),
        ]}
      />,
    );
    const rows = Array.from(container.querySelectorAll("li"));
    expect(rows[0].textContent).toContain("Annual service · Ann Lee");
    expect(rows[0].textContent).toContain("Every 6 mo");
    expect(rows[0].textContent).toContain("Overdue");
    expect(buttonLabels(rows[0])).toEqual(["Edit reminder", "Mark done", "Delete"]);
    // A done reminder: faded, "Done" and no "Overdue" although past its day, only delete.
    expect(rows[1].className).toContain("opacity-50");
    expect(rows[1].textContent).toContain("Done");
    expect(rows[1].textContent).not.toContain("Overdue");
    expect(buttonLabels(rows[1])).toEqual(["Delete"]);
    expect(rows[2].textContent).not.toMatch(/Done|Overdue/);
  });

  it("reads the due day as that calendar day", () => {
    const { container } = render(<ReminderList onChanged={() => {}} reminders={[reminder({})]} />);
    const shown = new Date(2025, 5, 10).toLocaleDateString(undefined, { dateStyle: "medium" });
    expect(container.textContent).toContain(`Due ${shown}`);
  });

  it("hides names when told, and delete from an employee without the right", () => {
    user.current = { role: "employee", permissions: { "action.delete": false } };
    const { container } = render(
      <ReminderList onChanged={() => {}} showCustomer={false} reminders={[reminder({})]} />,
    );
    expect(container.textContent).not.toContain("Ann Lee");
    expect(buttonLabels(container)).toEqual(["Edit reminder", "Mark done"]);
    user.current = { role: "owner", permissions: {} };
  });

  it("reports a change after mark done, and a failure as a notice without one", async () => {
    const changed = vi.fn();
    api.setReminderStatus.mockResolvedValueOnce(null).mockRejectedValueOnce("reminder not found");
    const { container } = render(<ReminderList onChanged={changed} reminders={[reminder({ id: 4 })]} />);
    click(container.querySelector('[aria-label="Mark done"]')!);
    await settle();
    expect(api.setReminderStatus).toHaveBeenCalledWith(4, "done");
    expect(changed).toHaveBeenCalledTimes(1);
    click(container.querySelector('[aria-label="Mark done"]')!);
    await settle();
    expect(changed).toHaveBeenCalledTimes(1);
    expect(toastStore.get().map((n) => n.msg)).toContain("reminder not found");
  });

  it("shows only the empty text for no reminders", () => {
    const { container } = render(<ReminderList onChanged={() => {}} reminders={[]} emptyText="Nothing due." />);
    expect(container.textContent).toBe("Nothing due.");
  });
});

describe("reminder dialog", () => {
  const field = (label: string) => {
    const l = byText(document.body, label) as HTMLLabelElement;
    return document.getElementById(l.htmlFor) as HTMLInputElement;
  };
  const primary = () => { const all = document.querySelectorAll("button"); return all[all.length - 1]; };

  it("adds a reminder for the customer: blanks are no title, a blank note is sent as null", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-01-01T10:00:00"));
    api.createReminder.mockResolvedValue(9);
    const saved = vi.fn();
    render(<ReminderModal open onClose={() => {}} customerId={7} onSaved={saved} />);
    expect(byText(document.body, "New service reminder")).not.toBeNull();
    expect(field("Due date *").value).toBe("2025-07-02");
    expect(primary().textContent).toBe("Add reminder");
    type(field("What for? *"), "   ");
    expect(primary().disabled).toBe(true);
    type(field("What for? *"), "  Battery check ");
    type(field("Note"), "   ");
    choose(field("Repeat"), "6");
    expect(primary().disabled).toBe(false);
    click(primary());
    await settle();
    expect(api.createReminder).toHaveBeenCalledWith({
      customer_id: 7,
      title: "Battery check",
      note: null,
      due_at: "2025-07-02",
      recurrence_months: 6,
    });
    expect(saved).toHaveBeenCalled();
  });

  it.each(["122026-02-04", "1899-12-31"])("refuses the due day %s before anything is sent", async (due) => {
    render(<ReminderModal open onClose={() => {}} customerId={7} onSaved={vi.fn()} />);
    type(field("What for? *"), "Battery check");
    type(field("Due date *"), due);
    expect(byText(document.body, "Enter a real date.")).not.toBeNull();
    expect(field("Due date *").getAttribute("aria-invalid")).toBe("true");
    expect(primary().disabled).toBe(true);
    click(primary());
    await settle();
    expect(api.createReminder).not.toHaveBeenCalled();
    type(field("Due date *"), "2026-02-04");
    expect(byText(document.body, "Enter a real date.")).toBeNull();
    expect(primary().disabled).toBe(false);
  });

  it("edits a reminder with its own customer and keeps the dialog open on a failure", async () => {
    api.updateReminder.mockRejectedValue("due_at must be a date");
    const saved = vi.fn();
    const r = reminder({ id: 5, customer_id: 3, note: "Bring charger", recurrence_months: 12 });
    render(<ReminderModal open onClose={() => {}} customerId={8} reminder={r} onSaved={saved} />);
    expect(byText(document.body, "Edit reminder")).not.toBeNull();
    expect(field("Repeat").value).toBe("12");
    expect(field("Note").value).toBe("Bring charger");
    choose(field("Repeat"), "");
    click(primary());
    await settle();
    expect(api.updateReminder).toHaveBeenCalledWith(5, {
      customer_id: 3,
      title: "Annual service",
      note: "Bring charger",
      due_at: "2025-06-10",
      recurrence_months: null,
    });
    expect(saved).not.toHaveBeenCalled();
    expect(toastStore.get().map((n) => n.msg)).toContain("due_at must be a date");
    expect(primary().textContent).toBe("Save changes");
  });
});
