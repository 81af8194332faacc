import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Api } from "./api";

const calls: { cmd: string; args: Record<string, unknown> }[] = [];
vi.mock("./invoke", () => ({
  invoke: vi.fn((cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    return Promise.resolve(null);
  }),
}));

const { api, fillArgs } = await import("./api");

function sent(call: () => Promise<unknown>) {
  calls.length = 0;
  void call();
  expect(calls).toHaveLength(1);
  return { cmd: calls[0].cmd, json: JSON.parse(JSON.stringify(calls[0].args)), raw: calls[0].args };
}

describe("api argument filling", () => {
  beforeEach(() => {
    calls.length = 0;
  });

  it.each([
    ["signInEmployee(7)", () => api.signInEmployee(7), "sign_in_employee", { id: 7, password: null }],
    ["signInEmployee(7, null)", () => api.signInEmployee(7, null), "sign_in_employee", { id: 7, password: null }],
    ["signInEmployee(7, '1234')", () => api.signInEmployee(7, "1234"), "sign_in_employee", { id: 7, password: "1234" }],
    [
      "listProducts()",
      () => api.listProducts(),
      "list_products",
      { query: null, lowStockOnly: false, includeArchived: false, category: null },
    ],
    [
      "listProducts('')",
      () => api.listProducts(""),
      "list_products",
      { query: "", lowStockOnly: false, includeArchived: false, category: null },
    ],
    [
      "listProducts(null, true, null, 'Cables')",
      () => api.listProducts(null, true, null, "Cables"),
      "list_products",
      { query: null, lowStockOnly: true, includeArchived: false, category: "Cables" },
    ],
    ["listSales()", () => api.listSales(), "list_sales", { limit: 100 }],
    ["listSales(null)", () => api.listSales(null), "list_sales", { limit: 100 }],
    ["listSales(200)", () => api.listSales(200), "list_sales", { limit: 200 }],
    ["listSales(0)", () => api.listSales(0), "list_sales", { limit: 0 }],
    ["lineItemSuggestions('scr')", () => api.lineItemSuggestions("scr"), "line_item_suggestions", { query: "scr", limit: 8 }],
    ["listMessages()", () => api.listMessages(), "list_messages", { ticketId: null, limit: null }],
    [
      "addAssetField without options",
      () => api.addAssetField(3, "Colour", "text", null, false),
      "add_asset_field",
      { assetTypeId: 3, label: "Colour", fieldType: "text", options: null, required: false },
    ],
    [
      "addAssetField dropdown",
      () => api.addAssetField(3, "Size", "dropdown", ["S", "M"], true),
      "add_asset_field",
      { assetTypeId: 3, label: "Size", fieldType: "dropdown", options: ["S", "M"], required: true },
    ],
    [
      "adjustStock without note or employee",
      () => api.adjustStock(5, -2, "damaged"),
      "adjust_stock",
      { productId: 5, delta: -2, reason: "damaged", note: null, employeeId: null },
    ],
    ["listAssetTypes()", () => api.listAssetTypes(), "list_asset_types", { includeInactive: false }],
    ["listAssetTypes(true)", () => api.listAssetTypes(true), "list_asset_types", { includeInactive: true }],
    ["bootstrap()", () => api.bootstrap(), "app_bootstrap", {}],
    ["search('x')", () => api.search("x"), "search", { query: "x", limit: null }],
  ])("%s", (_name, call, cmd, args) => {
    const s = sent(call as () => Promise<unknown>);
    expect(s.cmd).toBe(cmd);
    expect(s.json).toEqual(args);
  });

  it("leaves out a key without a default when its parameter is missing", () => {
    const s = sent(() => (api.getTicket as (...a: unknown[]) => Promise<unknown>)());
    expect(s.cmd).toBe("get_ticket");
    expect("id" in s.raw).toBe(false);

    const t = sent(() => (api.setTicketStatus as (...a: unknown[]) => Promise<unknown>)(4));
    expect(t.json).toEqual({ ticketId: 4, employeeId: null });
  });

  it("sends false, 0 and empty text unchanged and passes records through as given", () => {
    const record = { customer_id: 3, nested: { a: [1, 2] } };
    const s = sent(() => api.createTicket(record));
    expect(s.raw.input).toBe(record);
    expect(fillArgs([{ key: "a", hasDefault: true, def: true }], [false])).toEqual({ a: false });
    expect(fillArgs([{ key: "a", hasDefault: true, def: 5 }], [0])).toEqual({ a: 0 });
  });

  it("names every method after its command in lower camel case", () => {
    const camel = (name: string) => name.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());
    const seen = new Set<string>();
    for (const [method, fn] of Object.entries(api)) {
      calls.length = 0;
      void (fn as (...a: unknown[]) => Promise<unknown>)();
      const cmd = calls[0].cmd;
      seen.add(cmd);
      expect(method === "bootstrap" ? cmd === "app_bootstrap" : camel(cmd) === method, `${method} -> ${cmd}`).toBe(true);
    }
    expect(seen.size).toBe(137);
  });

  it("returns the transport's promise unchanged, rejections included", async () => {
    const { invoke } = await import("./invoke");
    vi.mocked(invoke).mockImplementationOnce(() => Promise.reject("Command list_sales not found"));
    await expect(api.listSales()).rejects.toBe("Command list_sales not found");
  });
});

// Checked by the type check: no method's result is `any`, so a screen reading a field the record
// lacks fails to compile instead of reading undefined.
type IsAny<T> = 0 extends 1 & T ? true : false;
type AnyResults = { [K in keyof Api]: IsAny<Awaited<ReturnType<Api[K]>>> extends true ? K : never }[keyof Api];
const noAnyResults: [AnyResults] extends [never] ? true : AnyResults = true;
void noAnyResults;
