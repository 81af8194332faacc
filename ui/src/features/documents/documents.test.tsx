// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { act } from "react";
import { byText, choose, cleanup, click, fire, key, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";
import { noticesFrom } from "../../test/notices";
import { toastStore } from "../../components/Toast";

const api = fakeApi(
  "getDocument",
  "createDocument",
  "updateDocument",
  "convertQuoteToInvoice",
  "documentToTicket",
  "recordDocumentPayment",
  "reconcileDocumentPayments",
  "paymentEnabled",
  "listProducts",
  "getCustomer",
  "setDocumentStatus",
  "listDocuments",
  "lineItemSuggestions",
);
vi.mock("../../lib/api", () => ({ api }));
const app = {
  settings: { currency_symbol: "$", tax_rate: 0.1, tax_label: "VAT", tax_after_discount: true } as Record<string, unknown>,
  currentUser: { id: 2, role: "owner" },
};
vi.mock("../../lib/appContext", () => ({ useApp: () => app }));

const { documentStatusDisplay, paymentAllowed, withExpeditedFee } = await import("./documentRules");
const { RecordPaymentModal } = await import("./RecordPaymentModal");
const { DocumentPage } = await import("./DocumentPage");
const { DocumentPrint } = await import("./DocumentPrint");
const { DocumentsList } = await import("./DocumentsList");

afterEach(() => {
  cleanup();
  resetFakes(api);
});

const button = (text: string) =>
  Array.from(document.querySelectorAll("button")).find(
    (b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text,
  ) as HTMLButtonElement | undefined;

describe("document rules", () => {
  it.each([
    ["draft", "neutral", "Draft"],
    ["sent", "primary", "Sent"],
    ["accepted", "success", "Accepted"],
    ["declined", "danger", "Declined"],
    ["converted", "primary", "Converted"],
    ["expired", "warning", "Expired"],
    ["partial", "warning", "Part-paid"],
    ["paid", "success", "Paid"],
    ["void", "danger", "Void"],
    ["on_hold", "neutral", "on_hold"],
    ["constructor", "neutral", "constructor"],
  ])("status %s shows a %s badge reading %s", (status, tone, label) => {
    expect(documentStatusDisplay(status)).toEqual({ tone, label });
  });

  it.each([
    [100, 100, true],
    [100.004, 100, true],
    [100.01, 100, false],
    [0.01, 100, true],
    [0, 100, false],
    [-5, 100, false],
    [Number.NaN, 100, false],
    [10, 0, false],
  ])("a payment of %d on a balance of %d is allowed: %s", (amount, balance, ok) => {
    expect(paymentAllowed(amount, balance)).toBe(ok);
  });

  it("holds the expedited line at the shop's share of the other lines", () => {
    const settings = { expedited_fee_mode: "percent", expedited_fee_amount: 25, expedited_fee_enabled: true };
    const lines = [
      { description: "Screen", kind: "part", qty: 2, unit_price: 50, taxable: true },
      { description: "Urgent", kind: "expedited", qty: 3, unit_price: 1, taxable: true },
    ];
    const held = withExpeditedFee(lines, settings as never);
    expect(held[1].qty).toBe(1);
    expect(withExpeditedFee(held, settings as never)).toBe(held);
    expect(withExpeditedFee(lines, { ...settings, expedited_fee_mode: "fixed" } as never)).toBe(lines);
  });
});

describe("payment dialog", () => {
  it("refuses more than the balance with its message and records the balance itself", async () => {
    const confirm = vi.fn().mockResolvedValue(undefined);
    render(<RecordPaymentModal open balance={100} symbol="$" onClose={() => {}} onConfirm={confirm} />);
    const amount = document.querySelector('input[type="number"]') as HTMLInputElement;
    expect(amount.value).toBe("100");
    type(amount, "100.01");
    expect(document.body.textContent).toContain("Amount can\u2019t exceed the $100.00 balance due.");
    expect(button("Record $100.01")!.disabled).toBe(true);
    type(amount, "100");
    expect(document.body.textContent).not.toContain("exceed");
    choose(document.querySelector("select"), "cash");
    click(button("Record $100.00")!);
    click(button("Record $100.00")!);
    await settle();
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(confirm).toHaveBeenCalledWith("cash", 100);
  });
});

const quote = {
  id: 7,
  kind: "quote",
  number: 1001,
  customer_id: 3,
  customer_name: "Ann Lee",
  ticket_id: null,
  status: "sent",
  subtotal: 250,
  discount: 25,
  tax: 22.5,
  total: 247.5,
  amount_paid: 0,
  balance: 247.5,
  note: "Line one\nLine two",
  valid_until: null,
  due_at: null,
  created_at: "2026-01-02 10:00:00",
  items: [{ product_id: null, description: "Screen", kind: "custom", qty: 1, unit_price: 250, taxable: true, line_total: 250 }],
  payments: [],
};

function showPage(path: string, kind: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path={kind === "quote" ? "/quotes/:id" : "/invoices/:id"} element={<DocumentPage kind={kind} />} />
        <Route path="*" element={<p>elsewhere</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

/** Both kinds' pages and the print view, as the route table has them. */
function showRoutes(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/quotes/:id" element={<DocumentPage kind="quote" />} />
        <Route path="/invoices/:id" element={<DocumentPage kind="invoice" />} />
        <Route path="/documents/:id/print" element={<DocumentPrint />} />
      </Routes>
    </MemoryRouter>,
  );
}

describe("totals while editing", () => {
  /** The figure beside a totals row's label. */
  const figure = (label: string) =>
    Array.from(document.querySelectorAll("dt")).find((dt) => dt.textContent?.startsWith(label))?.nextElementSibling?.textContent;

  it("shows the figures the core stores for prices with fractions of a cent, and sends the discount shown", async () => {
    const priced = (description: string, qty: number, unit_price: number) =>
      ({ product_id: null, description, kind: "part", qty, unit_price, taxable: true, line_total: 0 });
    const draft = {
      ...quote,
      status: "draft",
      subtotal: 11.37,
      discount: 1.42,
      tax: 1,
      total: 10.95,
      tax_rate: 0.1,
      items: [priced("Washer", 3, 0.335), priced("Board", 1, 10.125), priced("Clip", 2, 0.115)],
    };
    api.getDocument.mockResolvedValue(draft);
    api.paymentEnabled.mockResolvedValue(false);
    api.listProducts.mockResolvedValue([]);
    api.updateDocument.mockResolvedValue(null);
    showPage("/quotes/7", "quote");
    await settle();
    // As stored: 1.01 + 10.13 + 0.23, less 1.42, and 10 % of what the discount leaves taxable of
    // the lines shown (9.95; of the unrounded 11.36 it would be 9.94, and the tax $0.99).
    expect([figure("Subtotal"), figure("VAT"), figure("Total")]).toEqual(["$11.37", "$1.00", "$10.95"]);
    choose(document.querySelector('[aria-label="Discount type"]'), "percent");
    type(document.querySelector('[aria-label="Discount"]'), "12.5");
    expect(document.body.textContent).toContain("(−$1.42)");
    expect(figure("Total")).toBe("$10.95");
    expect(document.querySelector('p[role="status"]')).toBeNull();
    click(button("Save")!);
    await settle();
    expect(api.updateDocument).toHaveBeenCalledWith(7, expect.objectContaining({ discount: 1.42 }));
  });

  it("starts the draft again from what the core stored once it is saved", async () => {
    const draft = { ...quote, status: "draft", discount: 0, note: "" };
    api.getDocument
      .mockResolvedValueOnce(draft)
      .mockResolvedValue({ ...draft, discount: 25, note: "Stored", items: [{ ...quote.items[0], description: "Screen, fitted" }] });
    api.paymentEnabled.mockResolvedValue(false);
    api.listProducts.mockResolvedValue([]);
    api.updateDocument.mockResolvedValue(null);
    showPage("/quotes/7", "quote");
    await settle();
    choose(document.querySelector('[aria-label="Discount type"]'), "percent");
    type(document.querySelector('[aria-label="Discount"]'), "10");
    type(document.querySelector("textarea"), "Typed");
    click(button("Save")!);
    await settle();
    expect(api.updateDocument).toHaveBeenCalledWith(7, expect.objectContaining({ discount: 25, note: "Typed" }));
    // The percentage becomes the stored amount, and the note and lines are those read back.
    expect((document.querySelector('[aria-label="Discount type"]') as HTMLSelectElement).value).toBe("fixed");
    expect((document.querySelector('[aria-label="Discount"]') as HTMLInputElement).value).toBe("25");
    expect(document.body.textContent).not.toContain("(−");
    expect((document.querySelector("textarea") as HTMLTextAreaElement).value).toBe("Stored");
    expect((document.querySelector('[aria-label="Description"]') as HTMLInputElement | null)?.value).toBe("Screen, fitted");
  });
});

describe("an address that names no document of its kind", () => {
  const answers = {
    "the missing-row error": () => api.getDocument.mockRejectedValue("database error: Query returned no rows"),
    null: () => api.getDocument.mockResolvedValue(null),
    "a refusal": () => api.getDocument.mockRejectedValue("You don't have access to invoices."),
  };
  it.each([
    ["/invoices/999", "the missing-row error", "Not found.", "All invoices"],
    ["/quotes/999", "null", "Not found.", "All quotes"],
    ["/invoices/abc", "the missing-row error", "Not found.", "All invoices"],
    ["/invoices/7", "a refusal", "You don't have access to invoices.", "All invoices"],
    ["/documents/999/print", "the missing-row error", "Not found.", "Back"],
    ["/documents/999/print", "null", "Not found.", "Back"],
  ] as const)("%s answered by %s says %s with %s", async (path, answer, said, back) => {
    answers[answer]();
    api.paymentEnabled.mockResolvedValue(false);
    showRoutes(path);
    await settle();
    expect(document.body.textContent).not.toContain("Loading…");
    expect(byText(document.body, said)).not.toBeNull();
    expect(document.body.textContent).toContain(back);
  });

  it("shows an invoice opened under a quote's address as the invoice it is", async () => {
    api.getDocument.mockResolvedValue({ ...quote, kind: "invoice", status: "draft" });
    api.paymentEnabled.mockResolvedValue(false);
    api.listProducts.mockResolvedValue([]);
    showRoutes("/quotes/7");
    await settle(10);
    expect(byText(document.body, "Invoice #1001")).not.toBeNull();
    expect(document.body.textContent).not.toContain("Quote #1001");
    expect(button("Convert to invoice")).toBeUndefined();
    expect(byText(document.body, "All invoices")).not.toBeNull();
  });
});

describe("document page", () => {
  it("converts a quote once however often the button is pressed", async () => {
    api.getDocument.mockResolvedValue(quote);
    api.paymentEnabled.mockResolvedValue(false);
    api.listProducts.mockResolvedValue([]);
    let answer: (id: number) => void = () => {};
    api.convertQuoteToInvoice.mockReturnValue(new Promise((r) => (answer = r)));
    showPage("/quotes/7", "quote");
    await settle();
    expect(byText(document.body, "Quote #1001")).not.toBeNull();
    expect(button("Record payment")).toBeUndefined();
    expect(button("Start repair")).toBeDefined();
    click(button("Convert to invoice")!);
    click(button("Convert to invoice")!);
    answer(12);
    await settle();
    expect(api.convertQuoteToInvoice).toHaveBeenCalledTimes(1);
    expect(byText(document.body, "elsewhere")).not.toBeNull();
  });

  it("sends a percent discount as its amount, with the shop's rate and the trimmed note", async () => {
    api.paymentEnabled.mockRejectedValue("Command payment_enabled not found");
    api.listProducts.mockResolvedValue([]);
    api.createDocument.mockResolvedValue(30);
    showPage("/quotes/new", "quote");
    await settle();
    expect(button("Create")!.disabled).toBe(true);
    type(document.querySelector('input[placeholder="Or add a custom line…"]'), "  Diagnostic ");
    type(document.querySelector('input[placeholder="Price"]'), "250");
    click(button("Add line item")!);
    choose(document.querySelector('[aria-label="Discount type"]'), "percent");
    type(document.querySelector('[aria-label="Discount"]'), "10");
    expect(document.body.textContent).toContain("(−$25.00)");
    type(document.querySelector("textarea"), "  Thanks  ");
    click(button("Create")!);
    await settle();
    expect(api.createDocument).toHaveBeenCalledWith({
      kind: "quote",
      customer_id: null,
      ticket_id: null,
      employee_id: 2,
      discount: 25,
      tax_rate: 0.1,
      note: "Thanks",
      valid_until: null,
      due_at: null,
      items: [{ product_id: null, description: "Diagnostic", kind: "custom", qty: 1, unit_price: 250, taxable: true }],
    });
  });

  it.each([
    ["/quotes/new", "quote", "Valid until"],
    ["/invoices/new", "invoice", "Due date"],
  ])("keeps Create disabled on %s while its date is one the core refuses, and says so once", async (path, kind, label) => {
    api.paymentEnabled.mockResolvedValue(false);
    api.listProducts.mockResolvedValue([]);
    api.createDocument.mockResolvedValue(31);
    api.lineItemSuggestions.mockResolvedValue([]);
    showPage(path, kind);
    await settle();
    type(document.querySelector('input[placeholder="Or add a custom line…"]'), "Diagnostic");
    type(document.querySelector('input[placeholder="Price"]'), "25");
    click(button("Add line item")!);
    expect(button("Create")!.disabled).toBe(false);
    const shown = noticesFrom();
    for (const refused of ["3000-01-01", "1899-12-31"]) {
      type(document.getElementById("document-date"), refused);
      expect(button("Create")!.disabled).toBe(true);
      click(button("Create")!);
      await settle();
      expect(document.body.textContent!.split("Enter a real date.").length - 1).toBe(1);
    }
    expect(shown()).toEqual([]);
    expect(api.createDocument).not.toHaveBeenCalled();
    expect(document.querySelector("label[for='document-date']")?.textContent).toBe(label);

    type(document.getElementById("document-date"), "2999-12-31");
    expect(document.body.textContent).not.toContain("Enter a real date");
    click(button("Create")!);
    await settle();
    expect(api.createDocument).toHaveBeenCalledWith(
      expect.objectContaining(kind === "quote" ? { valid_until: "2999-12-31" } : { due_at: "2999-12-31" }),
    );
  });

  it("offers payments on an invoice with a balance and reconciles its card payments on opening", async () => {
    const invoice = { ...quote, kind: "invoice", status: "partial", amount_paid: 100, balance: 147.5 };
    api.getDocument.mockResolvedValue(invoice);
    api.paymentEnabled.mockResolvedValue(true);
    api.reconcileDocumentPayments.mockResolvedValue(0);
    api.recordDocumentPayment.mockRejectedValue("amount exceeds the balance due");
    showPage("/invoices/7", "invoice");
    await settle(10);
    expect(api.reconcileDocumentPayments).toHaveBeenCalledTimes(1);
    expect(byText(document.body, "Part-paid")).not.toBeNull();
    expect(button("Charge card")).toBeDefined();
    expect(button("Check for payment")).toBeDefined();
    // Sent and read-only: no editing, the note as text with its line break.
    expect(document.querySelector("textarea")).toBeNull();
    expect(byText(document.body, "Line one\nLine two")).not.toBeNull();
    click(button("Record payment")!);
    click(button("Record $147.50")!);
    await settle();
    expect(api.recordDocumentPayment).toHaveBeenCalledWith(7, "card", 147.5);
    expect(toastStore.get().map((n) => n.msg)).toContain("amount exceeds the balance due");
    expect(button("Record $147.50")).toBeDefined();
  });
});

describe("document list", () => {
  it.each(["Enter", " "])("opens the focused row with %j", async (pressed) => {
    api.listDocuments.mockResolvedValue([
      { id: 7, kind: "invoice", number: 1001, customer_name: "Ann Lee", status: "partial", total: 247.5, balance: 147.5, created_at: "2026-01-02 10:00:00", ticket_id: null },
    ]);
    render(
      <MemoryRouter initialEntries={["/invoices"]}>
        <Routes>
          <Route path="/invoices" element={<DocumentsList kind="invoice" />} />
          <Route path="/invoices/:id" element={<p>invoice page</p>} />
        </Routes>
      </MemoryRouter>,
    );
    await settle();
    expect(api.listDocuments).toHaveBeenCalledWith("invoice", "all");
    const row = byText(document.body, "Invoice #1001")!.closest("tr")!;
    expect(row.textContent).toContain("$147.50");
    fire(row, key(pressed));
    await settle();
    expect(byText(document.body, "invoice page")).not.toBeNull();
  });
});

describe("the printed document's tax", () => {
  // A taxable line of 100, an untaxed one of 50 and 30 off: the tax is 20 % of the taxable 80.
  const invoice = {
    ...quote,
    kind: "invoice",
    status: "sent",
    subtotal: 150,
    discount: 30,
    tax: 16,
    total: 136,
    balance: 136,
    note: null,
    items: [
      { product_id: null, description: "Screen", kind: "custom", qty: 1, unit_price: 100, taxable: true, line_total: 100 },
      { product_id: null, description: "Courier", kind: "custom", qty: 1, unit_price: 50, taxable: false, line_total: 50 },
    ],
  };
  const taxRow = () => {
    const dt = Array.from(document.querySelectorAll("dt")).find((d) => d.textContent?.startsWith("VAT"));
    return [dt?.textContent, dt?.nextElementSibling?.textContent];
  };

  /** The page at `path` with the shop's settings changed by `shop`. */
  async function showWith(path: string, doc: object, shop: Record<string, unknown>) {
    const saved = app.settings;
    app.settings = { ...saved, ...shop };
    api.getDocument.mockResolvedValue(doc);
    api.paymentEnabled.mockResolvedValue(false);
    api.listProducts.mockResolvedValue([]);
    showRoutes(path);
    await settle(10);
    return () => {
      app.settings = saved;
    };
  }
  const totalRow = () =>
    Array.from(document.querySelectorAll("dt")).find((d) => d.textContent === "Total")?.nextElementSibling?.textContent;
  const note = () => document.querySelector('p[role="status"]')?.textContent ?? null;

  // The editor and the paper name the rate the stored tax was worked at, whatever the shop's rate
  // is now; a draft opened after a change shows its stored figures and says what saving makes.
  it.each([
    ["sent at 20 %, the shop now at 17.5 %", "sent", 0.2, { tax_rate: 0.175 }, "VAT (20%)", null],
    [
      "a draft at 20 %, the shop now at 17.5 %",
      "draft",
      0.2,
      { tax_rate: 0.175 },
      "VAT (20%)",
      "Saving applies the new VAT rate, 17.5%: VAT $14.00, total $134.00.",
    ],
    ["a draft at the shop's rate", "draft", 0.2, { tax_rate: 0.2 }, "VAT (20%)", null],
    ["sent before rates were kept", "sent", null, { tax_rate: 0.175 }, "VAT", null],
    ["a draft from before, at the shop's rate", "draft", null, { tax_rate: 0.2 }, "VAT", null],
    [
      "a draft from before, the shop's rate moved",
      "draft",
      null,
      { tax_rate: 0.175 },
      "VAT",
      "Saving works these figures out again with the shop's VAT settings (17.5%): VAT $14.00, total $134.00.",
    ],
    [
      "a draft at the shop's rate, the discount now after tax",
      "draft",
      0.2,
      { tax_rate: 0.2, tax_after_discount: false },
      "VAT (20%)",
      "Saving works these figures out again with the shop's VAT settings (20%): VAT $20.00, total $140.00.",
    ],
  ] as const)("%s: the editor and the paper read %s", async (_what, status, stored, shop, label, said) => {
    const doc = { ...invoice, status, tax_rate: stored };
    const restore = await showWith("/invoices/7", doc, shop);
    try {
      expect(taxRow()).toEqual([label, "$16.00"]);
      expect(totalRow()).toBe("$136.00");
      expect(note()).toBe(said);
      cleanup();

      showRoutes("/documents/7/print");
      await settle();
      expect(taxRow()).toEqual([label, "$16.00"]);
      expect(totalRow()).toBe("$136.00");
      expect(note()).toBeNull();
      const rows = Array.from(document.querySelectorAll("tbody tr")).map((tr) => Array.from(tr.children, (td) => td.textContent));
      expect(rows).toEqual([
        ["Screen", "1", "$100.00", "$100.00"],
        ["CourierNo VAT", "1", "$50.00", "$50.00"],
      ]);
      // The discount takes the minus sign the editor and the till write, not a hyphen.
      const discount = Array.from(document.querySelectorAll("dt")).find((d) => d.textContent === "Discount");
      expect(discount?.nextElementSibling?.textContent).toBe("\u2212$30.00");
    } finally {
      restore();
    }
  });

  it("prints each unit price with the digits it has, so each line checks by hand", async () => {
    const screws = { product_id: null, description: "Screws M1.4", kind: "part", qty: 3, unit_price: 0.335, taxable: true, line_total: 1.01 };
    const restore = await showWith("/documents/7/print", { ...invoice, items: [screws, { ...screws, qty: 2, unit_price: 10.125, line_total: 20.25 }] }, {});
    try {
      const rows = Array.from(document.querySelectorAll("tbody tr")).map((tr) => Array.from(tr.children, (td) => td.textContent));
      expect(rows).toEqual([
        ["Screws M1.4", "3", "$0.335", "$1.01"],
        ["Screws M1.4", "2", "$10.125", "$20.25"],
      ]);
    } finally {
      restore();
    }
  });

  it("works a changed draft at the shop's new rate, says so, and saves that rate", async () => {
    const draft = { ...invoice, status: "draft", tax_rate: 0.2 };
    const restore = await showWith("/invoices/7", draft, { tax_rate: 0.175 });
    try {
      api.updateDocument.mockResolvedValue(null);
      // £20 off instead of £30: 17.5 % of the taxable 86.67 is 15.17.
      type(document.querySelector('[aria-label="Discount"]'), "20");
      expect(taxRow()).toEqual(["VAT (17.5%)", "$15.17"]);
      expect(note()).toBe("Saved at VAT 20%. Saving applies the new rate, 17.5%, as shown.");
      // Back to the stored discount: the stored figures again.
      type(document.querySelector('[aria-label="Discount"]'), "30");
      expect(taxRow()).toEqual(["VAT (20%)", "$16.00"]);

      api.getDocument.mockResolvedValue({ ...draft, tax: 14, total: 134, balance: 134, tax_rate: 0.175 });
      click(button("Save")!);
      await settle();
      expect(api.updateDocument).toHaveBeenCalledWith(7, expect.objectContaining({ tax_rate: 0.175, discount: 30 }));
      expect(taxRow()).toEqual(["VAT (17.5%)", "$14.00"]);
      expect(note()).toBeNull();
    } finally {
      restore();
    }
  });
});

describe("a line's quantity in the editor", () => {
  it("is typed, and a text that is no whole number holds Save until it is mended", async () => {
    api.getDocument.mockResolvedValue({ ...quote, status: "draft" });
    api.paymentEnabled.mockResolvedValue(false);
    api.listProducts.mockResolvedValue([]);
    api.updateDocument.mockResolvedValue(null);
    showPage("/quotes/7", "quote");
    await settle();
    const qty = document.querySelector<HTMLInputElement>('input[aria-label="Quantity"]')!;
    act(() => qty.focus());
    for (const typed of ["2.5", "-3", "1e6"]) {
      type(qty, typed);
      act(() => qty.blur());
      expect([qty.value, qty.getAttribute("aria-invalid"), button("Save")!.disabled], typed).toEqual([typed, "true", true]);
    }
    type(qty, "3");
    click(button("Save")!);
    await settle();
    expect(api.updateDocument).toHaveBeenCalledWith(7, expect.objectContaining({ items: [expect.objectContaining({ qty: 3 })] }));
  });
});
