// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { button, cleanup, click, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi(
  "getTicket",
  "listTicketStatuses",
  "listDocuments",
  "createDocument",
  "listAttachments",
  "listSignatures",
  "getSignatureTerms",
  "notifyChannels",
  "listMessages",
  "listAssetTypes",
  "getAsset",
);
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/appContext", () => ({
  useApp: () => ({
    settings: { shop_name: "Corner Repairs", tax_rate: 0 },
    currentUser: { id: 5, role: "owner" },
  }),
}));

const { TicketDetail } = await import("./TicketDetail");
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

const ticket = {
  id: 3,
  number: 1042,
  status_key: "intake",
  status_label: "Intake",
  status_color: "primary",
  priority: "normal",
  reported_fault: "Cracked screen",
  diagnosis: null,
  promised_at: null,
  created_at: "2024-05-06 09:00:00",
  closed_at: null,
  customer_id: 9,
  customer_name: "Ann Archer",
  customer_phone: null,
  customer_email: null,
  asset_id: null,
  asset_name: null,
  asset_type_label: null,
  asset_fields: null,
  assigned_employee_id: null,
  assigned_name: null,
  events: [],
};

beforeEach(() => {
  resetFakes(api);
  api.getTicket.mockResolvedValue(ticket);
  api.listTicketStatuses.mockResolvedValue([
    { key: "intake", label: "Intake", is_initial: true, is_ready: false, is_terminal: false, color: "primary" },
  ]);
  api.listAttachments.mockResolvedValue([]);
  api.listSignatures.mockResolvedValue([]);
  api.getSignatureTerms.mockResolvedValue({ intake: "", pickup: "" });
  api.notifyChannels.mockResolvedValue({ email_enabled: false, sms_enabled: false });
  api.listMessages.mockResolvedValue([]);
  api.createDocument.mockResolvedValue(77);
});
afterEach(cleanup);

async function openRepair() {
  const view = render(
    <MemoryRouter initialEntries={["/tickets/3"]}>
      <Routes>
        <Route path="/tickets/:id" element={<TicketDetail />} />
        <Route path="/invoices/:id" element={<p>invoice page</p>} />
      </Routes>
    </MemoryRouter>,
  );
  await settle(10);
  return view.container;
}

describe("invoicing a repair", () => {
  it("asks for the repair's own invoices, however old, and offers the one it has", async () => {
    // The core answers only this repair's invoices: an old one the newest 300 no longer hold.
    api.listDocuments.mockResolvedValue([{ id: 12, kind: "invoice", number: 1003, ticket_id: 3 }]);
    const page = await openRepair();
    click(button(page, "Invoice"));
    await settle();
    expect(api.listDocuments).toHaveBeenCalledWith("invoice", null, 3);
    expect(confirmStore.get()).toMatchObject({
      title: "Invoice already exists",
      message: "Invoice #1003 is already linked to this repair. Create another anyway?",
      confirmText: "Create another",
      cancelText: "Open existing",
    });
    answerConfirm(false);
    await settle();
    expect(api.createDocument).not.toHaveBeenCalled();
    expect(page.textContent).toContain("invoice page");
  });

  it("makes the first invoice without asking when the repair has none", async () => {
    api.listDocuments.mockResolvedValue([]);
    const page = await openRepair();
    click(button(page, "Invoice"));
    await settle();
    expect(confirmStore.get()).toBeNull();
    expect(api.createDocument).toHaveBeenCalledTimes(1);
    expect(api.createDocument.mock.calls[0][0]).toMatchObject({ kind: "invoice", ticket_id: 3, note: "Repair #1042" });
  });
});
