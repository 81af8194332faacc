// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { button, byText, cleanup, click, render, settle } from "../../test/dom";
import { fakeApi, resetFakes, type Answer } from "../../test/fakeApi";

const api = fakeApi(
  "getCustomer",
  "listCustomerAssets",
  "listCustomerTickets",
  "listCustomerReminders",
  "deleteCustomer",
  "mergeCustomers",
  "listCustomers",
);
vi.mock("../../lib/api", () => ({ api }));
const ctx = { currentUser: null as null | { id: number; role: string; permissions?: Record<string, boolean> } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));
vi.mock("../../lib/itemTerms", () => ({
  useItemTerms: () => ({ item: "device", items: "devices", Item: "Device", Items: "Devices" }),
}));
vi.mock("../repairs/NewRepairModal", () => ({ NewRepairModal: () => <div>new repair</div> }));

const { CustomerDetail } = await import("./CustomerDetail");
const { toastStore } = await import("../../components/Toast");
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const owner = { id: 1, role: "owner" };
const ann = {
  id: 5,
  name: "Ann Lee",
  phone: "+1 (555) 010-99.99",
  email: "ann@example.com",
  address: "1 High St\nTown",
  notes: "Prefers texts",
};
const zed = { id: 8, name: "Zed Old", phone: null, email: null, address: null, notes: null };

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function open(path = "/customers/5") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/customers/:id" element={<CustomerDetail />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const where = () => document.querySelector('[data-testid="where"]')?.textContent;
const cardOf = (title: string) => byText(document.body, title)?.closest(".rounded-lg") as HTMLElement;

function answers(
  customer: Answer<"getCustomer"> = ann,
  assets: Answer<"listCustomerAssets"> = [],
  tickets: Answer<"listCustomerTickets"> = [],
) {
  api.getCustomer.mockImplementation((id: number) => Promise.resolve(id === ann.id ? customer : id === zed.id ? zed : null));
  api.listCustomerAssets.mockResolvedValue(assets);
  api.listCustomerTickets.mockResolvedValue(tickets);
  api.listCustomerReminders.mockRejectedValue("Command list_customer_reminders not found");
}

beforeEach(() => {
  resetFakes(api);
  ctx.currentUser = owner;
});
afterEach(cleanup);

describe("customer page", () => {
  it.each([
    ["an unknown customer", () => answers(null)],
    ["a refused repairs list", () => {
      answers();
      api.listCustomerTickets.mockRejectedValue("You don't have access to repairs.");
    }],
  ])("stays on Loading… for %s", async (_, arrange) => {
    arrange();
    const { container } = open();
    await settle();
    expect(api.getCustomer).toHaveBeenCalledWith(5);
    expect(api.listCustomerAssets).toHaveBeenCalledWith(5);
    expect(api.listCustomerTickets).toHaveBeenCalledWith(5);
    expect(container.textContent).toBe("Loading…");
  });

  it("shows the contact lines with links to the phone's digits and plus signs", async () => {
    answers();
    open();
    await settle();
    const contact = cardOf("Contact");
    const href = (text: string) => byText(contact, text)?.getAttribute("href");
    expect(href("Call")).toBe("tel:+15550109999");
    expect(href("Text")).toBe("sms:+15550109999");
    expect(href("Email")).toBe("mailto:ann@example.com");
    // Through the one opener of outside addresses: in a browser, a tab of its own.
    const opened = vi.spyOn(window, "open").mockReturnValue({ opener: window } as unknown as Window);
    click(byText(contact, "Text")!);
    expect(opened).toHaveBeenCalledWith("sms:+15550109999", "_blank");
    opened.mockRestore();
    expect(contact.textContent).toContain("+1 (555) 010-99.99");
    expect(contact.textContent).toContain("1 High St\nTown");
    expect(contact.textContent).toContain("Prefers texts");
    expect(contact.textContent).not.toContain("No contact details.");
    // The reminders the core cannot answer yet leave an empty list, not an error.
    expect(cardOf("Reminders").textContent).toContain("No reminders. Add one with the Reminder button.");
    expect(toastStore.get().map((n) => n.msg)).not.toContain("Command list_customer_reminders not found");
  });

  it("says when there are no contact details, items or repairs", async () => {
    answers({ ...zed, id: 5, phone: "", email: "" });
    open();
    await settle();
    const contact = cardOf("Contact");
    expect(contact.textContent).toBe("ContactNo contact details.");
    expect(contact.querySelector("a")).toBeNull();
    expect(cardOf("Devices (0)").textContent).toContain("No devices yet. Start a repair to add one.");
    expect(cardOf("Repairs (0)").textContent).toContain("No repairs yet for this customer.");
  });

  it("lists the items with their type and the repairs", async () => {
    const assets = [
      { id: 1, customer_id: 5, asset_type_id: 2, asset_type_label: "Phone / Tablet", name: "iPhone 12", fields: {} },
      { id: 2, customer_id: 5, asset_type_id: null, asset_type_label: null, name: "Old radio", fields: {} },
    ];
    const ticket = {
      id: 30, number: 1001, customer_id: 5, customer_name: "Ann Lee", asset_name: "iPhone 12", status_key: "new",
      status_label: "New", status_color: "primary", priority: "normal", promised_at: null, assigned_name: null,
      created_at: "2026-12-16 01:00:00",
    };
    answers(ann, assets, [ticket]);
    open();
    await settle();
    expect(Array.from(cardOf("Devices (2)").querySelectorAll("li")).map((li) => li.textContent)).toEqual([
      "iPhone 12 · Phone / Tablet",
      "Old radio",
    ]);
    const repairs = cardOf("Repairs (1)");
    expect(repairs.textContent).toContain("#1001");
    expect(repairs.textContent).not.toContain("Ann Lee");
  });

  it("offers merge and delete only to those who may delete", async () => {
    answers();
    ctx.currentUser = { id: 2, role: "technician", permissions: { "action.delete": false } };
    const { container } = open();
    await settle();
    const labels = () => Array.from(container.querySelectorAll("button")).map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(labels()).toEqual(["Edit", "Reminder", "New repair"]);
    cleanup();

    ctx.currentUser = owner;
    const again = open();
    await settle();
    expect(Array.from(again.container.querySelectorAll("button")).map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual([
      "Edit", "Reminder", "New repair", "Merge customer", "Delete customer",
    ]);
    expect(again.container.querySelector('[aria-label="Merge customer"]')?.getAttribute("title")).toBe("Merge into another customer");
  });
});

describe("merging and deleting", () => {
  async function pickInPicker(name: string) {
    click(document.querySelector('[aria-label="Merge customer"]')!);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 220));
    });
    await settle();
    click(Array.from(document.querySelectorAll("li button")).find((b) => b.textContent?.includes(name))!);
    await settle();
  }

  it("refuses the customer itself as the merge target", async () => {
    answers();
    api.listCustomers.mockResolvedValue([ann, zed]);
    open();
    await settle();
    api.getCustomer.mockClear();
    await pickInPicker("Ann Lee");
    expect(lastNotice()).toBe("Pick a different customer to merge into.");
    expect(api.getCustomer).not.toHaveBeenCalled();
    expect(confirmStore.get()).toBeNull();
    expect(byText(document.body, "Choose a customer")).toBeNull();
  });

  it("merges this customer into the picked one after a confirmation naming both", async () => {
    answers();
    api.listCustomers.mockResolvedValue([ann, zed]);
    api.mergeCustomers.mockResolvedValue(null);
    open();
    await settle();
    await pickInPicker("Zed Old");
    expect(confirmStore.get()).toMatchObject({
      title: "Merge into Zed Old?",
      message:
        "All of Ann Lee's repairs, devices, sales, invoices, appointments and reminders move to Zed Old, and this duplicate record is removed. This can't be undone.",
      confirmText: "Merge customers",
      danger: true,
    });
    answerConfirm(true);
    await settle();
    expect(api.mergeCustomers).toHaveBeenCalledWith(8, 5);
    expect(lastNotice()).toBe("Customers merged");
    await settle();
    expect(document.querySelector("h1")?.textContent).toBe("Zed Old");
  });

  it("names an unreadable target in general words", async () => {
    answers();
    api.listCustomers.mockResolvedValue([ann, { ...zed, id: 9, name: "Gone" }]);
    open();
    await settle();
    await pickInPicker("Gone");
    expect(confirmStore.get()?.title).toBe("Merge into customer?");
    expect(confirmStore.get()?.message).toContain("move to the other customer, and");
    answerConfirm(false);
    await settle();
    expect(api.mergeCustomers).not.toHaveBeenCalled();
  });

  it("stays on the page with the refusal when the delete is refused, and leaves when it works", async () => {
    answers();
    api.deleteCustomer
      .mockRejectedValueOnce("This customer has open repairs — close or reassign them first.")
      .mockResolvedValueOnce(null);
    open();
    await settle();
    click(document.querySelector('[aria-label="Delete customer"]')!);
    expect(confirmStore.get()).toMatchObject({
      title: "Delete Ann Lee?",
      message: "They'll be removed from lists. Past repairs and sales keep their record. This can't be undone from the app.",
      confirmText: "Delete customer",
      danger: true,
    });
    answerConfirm(true);
    await settle();
    expect(lastNotice()).toBe("This customer has open repairs — close or reassign them first.");
    expect(where()).toBeUndefined();

    click(document.querySelector('[aria-label="Delete customer"]')!);
    answerConfirm(true);
    await settle();
    expect(api.deleteCustomer).toHaveBeenLastCalledWith(5);
    expect(lastNotice()).toBe("Customer deleted");
    expect(where()).toBe("/customers");
  });

  it("opens the new-repair dialog for this customer", async () => {
    answers();
    open();
    await settle();
    click(button(document.body, "New repair"));
    expect(document.body.textContent).toContain("new repair");
  });
});
