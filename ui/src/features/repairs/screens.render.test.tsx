// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { button, byText, choose, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";
import { toastStore } from "../../components/Toast";

const api = fakeApi(
  "listAssetTypes",
  "listCustomerAssets",
  "listEmployees",
  "createAsset",
  "createTicket",
  "listTicketStatuses",
  "listTickets",
  "getTicket",
  "getAsset",
  "listSignatures",
);
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/appContext", () => ({
  useApp: () => ({ settings: { trade_preset: "computer", shop_name: "Corner Repairs" }, currentUser: { id: 5, role: "owner" } }),
}));

const { NewRepairModal } = await import("./NewRepairModal");
const { Tickets } = await import("./Tickets");
const { TicketPrint } = await import("./TicketPrint");

const phoneType = {
  id: 1,
  key: "phone",
  label: "Phone",
  fields: [
    { key: "imei", label: "IMEI", field_type: "text", options: null, required: false },
    { key: "passcode", label: "Passcode", field_type: "sensitive", options: null, required: false },
  ],
};
const laptopType = { id: 2, key: "laptop", label: "Laptop", fields: [{ key: "serial", label: "Serial", field_type: "text", options: null, required: false }] };

beforeEach(() => {
  resetFakes(api);
  api.listAssetTypes.mockResolvedValue([phoneType, laptopType]);
  api.listEmployees.mockResolvedValue([
    { id: 5, name: "Olivia", active: true },
    { id: 6, name: "Gone", active: false },
  ]);
});
afterEach(cleanup);

function openDialog(onCreated = vi.fn()) {
  const view = render(<NewRepairModal customerId={9} onClose={vi.fn()} onCreated={onCreated} />);
  return { ...view, onCreated, root: document.body };
}

describe("new-repair dialog", () => {
  it("for a customer without items: no toggle, creation waits for a name, a type change drops the typed fields", async () => {
    api.listCustomerAssets.mockResolvedValue([]);
    const { root } = openDialog();
    await settle();
    expect(button(root, "Existing device")).toBeUndefined();
    const create = button(root, "Create repair ticket");
    expect(create.disabled).toBe(true);
    type(root.querySelector('input[placeholder="e.g. Dell XPS 13"]'), "   ");
    expect(create.disabled).toBe(true);
    type(root.querySelector("#field-imei"), "3550001");
    expect((root.querySelector("#field-passcode") as HTMLInputElement).type).toBe("password");
    choose(byText(root, "Laptop")!.parentElement, "2");
    choose(byText(root, "Phone")!.parentElement, "1");
    expect((root.querySelector("#field-imei") as HTMLInputElement).value).toBe("");
    expect(Array.from(root.querySelectorAll("option")).map((o) => o.textContent)).not.toContain("Gone");
  });

  it.each([
    ["without items", [], "SELECT"],
    ["with an item", [{ id: 4, name: "Pixel 7", asset_type_id: 1 }], "BUTTON"],
  ])("for a customer %s: the form's first control has the focus once it is drawn, not Close", async (_, assets, tag) => {
    api.listCustomerAssets.mockResolvedValue(assets);
    const { root } = openDialog();
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Close");
    await settle();
    const first = root.querySelector("form")!.querySelector("button, input, select, textarea");
    expect(document.activeElement).toBe(first);
    expect(first?.tagName).toBe(tag);
  });

  it("a double click makes one item and one ticket, with the fields typed for the chosen type", async () => {
    api.listCustomerAssets.mockResolvedValue([]);
    let finish!: (id: number) => void;
    api.createAsset.mockResolvedValue(31);
    api.createTicket.mockReturnValue(new Promise((r) => (finish = r)));
    const { root, onCreated } = openDialog();
    await settle();
    type(root.querySelector('input[placeholder="e.g. Dell XPS 13"]'), "  Pixel 8 ");
    type(root.querySelector("#field-passcode"), "1234");
    type(root.querySelector("textarea"), "   ");
    const create = button(root, "Create repair ticket");
    click(create);
    click(create);
    await settle();
    expect(button(root, "Creating…").disabled).toBe(true);
    await act(async () => finish(77));
    expect(api.createAsset).toHaveBeenCalledTimes(1);
    expect(api.createAsset).toHaveBeenCalledWith({ customer_id: 9, asset_type_id: 1, name: "Pixel 8", fields: { passcode: "1234" } });
    expect(api.createTicket).toHaveBeenCalledTimes(1);
    expect(api.createTicket.mock.calls[0][0]).toMatchObject({ customer_id: 9, asset_id: 31, reported_fault: null, priority: "normal", created_by: 5 });
    expect(onCreated).toHaveBeenCalledWith(77);
  });

  it("a promised date typed the wrong way round is refused before anything is sent", async () => {
    api.listCustomerAssets.mockResolvedValue([
      { id: 40, customer_id: 9, asset_type_id: 1, asset_type_label: "Phone", name: "iPhone 12", fields: {} },
    ]);
    const { root } = openDialog();
    await settle();
    const promised = root.querySelector('input[type="date"]') as HTMLInputElement;
    expect(promised.min).toBe("1900-01-01");
    expect(promised.max).toBe("2999-12-31");
    type(promised, "122026-02-04");
    expect(byText(root, "Enter a real date.")).not.toBeNull();
    const create = button(root, "Create repair ticket");
    expect(create.disabled).toBe(true);
    click(create);
    await settle();
    expect(api.createTicket).not.toHaveBeenCalled();
    type(promised, "2026-02-04");
    click(create);
    await settle();
    expect(api.createTicket.mock.calls[0][0]).toMatchObject({ promised_at: "2026-02-04" });
  });

  it("an existing item is offered first; a failed ticket keeps the dialog and shows the error", async () => {
    api.listCustomerAssets.mockResolvedValue([
      { id: 40, customer_id: 9, asset_type_id: 1, asset_type_label: "Phone", name: "iPhone 12", fields: {} },
    ]);
    api.createTicket.mockRejectedValue("Not signed in.");
    const { root, onCreated } = openDialog();
    await settle();
    expect(button(root, "Existing device").getAttribute("aria-pressed")).toBe("true");
    expect(byText(root, "iPhone 12 — Phone")).not.toBeNull();
    click(button(root, "Create repair ticket"));
    await settle();
    expect(api.createAsset).not.toHaveBeenCalled();
    expect(api.createTicket.mock.calls[0][0]).toMatchObject({ asset_id: 40 });
    expect(onCreated).not.toHaveBeenCalled();
    expect(toastStore.get().map((n) => n.msg)).toContain("Couldn't create the repair: Not signed in.");
    expect(button(root, "Create repair ticket").disabled).toBe(false);
  });
});

describe("repairs list", () => {
  it("searches 250 ms after the last keystroke, trimmed, and never for text cleared in between", async () => {
    vi.useFakeTimers();
    try {
      api.listTicketStatuses.mockResolvedValue([{ key: "ready", label: "Ready", color: "success" }]);
      api.listTickets.mockResolvedValue([]);
      const { container } = render(
        <MemoryRouter>
          <Tickets />
        </MemoryRouter>,
      );
      await settle();
      expect(api.listTickets.mock.calls).toEqual([["active", null]]);
      expect(byText(container, "No repairs here")).not.toBeNull();
      const box = container.querySelector('input[type="search"]');
      type(box, "pix");
      await act(async () => vi.advanceTimersByTime(100));
      type(box, "");
      await act(async () => vi.advanceTimersByTime(300));
      type(box, " pixel ");
      await act(async () => vi.advanceTimersByTime(249));
      expect(api.listTickets).toHaveBeenCalledTimes(1);
      await act(async () => vi.advanceTimersByTime(1));
      await settle();
      click(button(container, "Ready"));
      await settle();
      expect(api.listTickets.mock.calls).toEqual([
        ["active", null],
        ["active", "pixel"],
        ["ready", "pixel"],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("print-out", () => {
  const ticket = {
    id: 3,
    number: 1001,
    status_label: "Ready",
    priority: "urgent",
    reported_fault: "<b>cracked</b>\nscreen",
    diagnosis: null,
    promised_at: null,
    created_at: "2026-12-16 09:00:00",
    customer_name: "Ann",
    customer_phone: null,
    customer_email: null,
    asset_id: 31,
    asset_name: "Pixel 8",
    asset_type_label: "Phone",
    asset_fields: { imei: "3550001", passcode: "1234", gone: "x", empty: "" },
    assigned_name: null,
    events: [],
  };

  async function printOut() {
    const view = render(
      <MemoryRouter initialEntries={["/tickets/3/print"]}>
        <Routes>
          <Route path="/tickets/:id/print" element={<TicketPrint />} />
        </Routes>
      </MemoryRouter>,
    );
    await settle(10);
    return view.container;
  }

  it("masks sensitive values by the item's own type, even when that type is hidden from new repairs", async () => {
    api.getTicket.mockResolvedValue(ticket);
    api.getAsset.mockResolvedValue({ id: 31, asset_type_id: 1 });
    // A type with the same label comes first; the item's own type is inactive.
    api.listAssetTypes.mockResolvedValue([{ ...laptopType, label: "Phone" }, phoneType]);
    api.listSignatures.mockResolvedValue([]);
    const page = await printOut();
    expect(api.listAssetTypes).toHaveBeenCalledWith(true);
    const text = page.textContent ?? "";
    expect(text).toContain("IMEI: 3550001");
    expect(text).toContain("Passcode: ••••");
    expect(text).not.toContain("1234");
    expect(text).toContain("gone: x");
    expect(text).not.toContain("empty");
    expect(page.querySelector("b")).toBeNull();
    expect(byText(page, "<b>cracked</b>\nscreen")).not.toBeNull();
    expect(text).toContain("Customer signature");
  });

  it("keeps the values of a removed sensitive field masked, under the field's last label", async () => {
    api.getTicket.mockResolvedValue({ ...ticket, asset_fields: { imei: "3550001", pin: "4321" } });
    api.getAsset.mockResolvedValue({ id: 31, asset_type_id: 1 });
    const removed = [{ key: "pin", label: "Screen PIN", field_type: "sensitive", options: null, required: false }];
    api.listAssetTypes.mockResolvedValue([{ ...phoneType, removed_fields: removed }]);
    api.listSignatures.mockResolvedValue([]);
    const text = (await printOut()).textContent ?? "";
    expect(text).toContain("Screen PIN: ••••");
    expect(text).not.toContain("4321");
    expect(text).toContain("IMEI: 3550001");
  });

  it("still masks when the item cannot be read, by the type's label", async () => {
    api.getTicket.mockResolvedValue(ticket);
    api.getAsset.mockRejectedValue("You don't have access to customers.");
    api.listAssetTypes.mockResolvedValue([phoneType]);
    api.listSignatures.mockResolvedValue([]);
    const text = (await printOut()).textContent ?? "";
    expect(text).toContain("Passcode: ••••");
    expect(text).not.toContain("1234");
  });

  it.each([
    ["a missing repair", () => api.getTicket.mockResolvedValue(null), "Not found."],
    ["a failed read", () => api.getTicket.mockRejectedValue("database error: disk I/O error"), "database error: disk I/O error"],
  ])("shows %s with Back instead of waiting", async (_name, arrange, shown) => {
    arrange();
    api.listSignatures.mockResolvedValue([]);
    const page = await printOut();
    expect(byText(page, shown)).not.toBeNull();
    expect(button(page, "Back")).toBeDefined();
    expect(page.textContent).not.toContain("Loading…");
  });
});
