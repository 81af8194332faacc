// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { matchRoutes } from "react-router-dom";
import { AppRouter, buildRoutes, screen } from "./routes";
import { cleanup, render } from "../test/dom";

afterEach(cleanup);

const routes = buildRoutes();
const matched = (path: string) => (matchRoutes(routes, path) ?? []).map((m) => [m.route.handle, m.params.id]);

describe("routes", () => {
  it.each([
    ["/", [["AppLayout"], ["Dashboard"]]],
    ["/tickets/42", [["AppLayout", "42"], ["TicketDetail", "42"]]],
    ["/tickets/42/print", [["TicketPrint", "42"]]],
    ["/quotes/new", [["AppLayout", "new"], ["DocumentPage", "new"]]],
    ["/invoices", [["AppLayout"], ["DocumentsList"]]],
    ["/purchase-orders/5", [["AppLayout", "5"], ["PurchaseOrderPage", "5"]]],
    ["/purchase-orders/5/print", [["PurchaseOrderPrint", "5"]]],
    ["/sales/3/receipt", [["SaleReceipt", "3"]]],
    ["/documents/9/print", [["DocumentPrint", "9"]]],
    ["/labels", [["LabelPrint"]]],
    ["/settings", [["AppLayout"], ["Settings"]]],
  ])("%s shows %j", (path, expected) => {
    expect(matched(path).map((m) => m.filter((v) => v !== undefined))).toEqual(expected);
  });

  it.each([["/sales/3"], ["/tickets/1/2"], ["/nowhere"]])("%s matches no screen", (path) => {
    expect(matched(path).some(([h]) => h !== undefined && h !== "AppLayout")).toBe(false);
  });

  it("gives a screen whose file is not in the tree a placeholder and keeps each screen once", () => {
    expect(screen("NoSuchScreen")).toBe(screen("NoSuchScreen"));
    const Missing = screen("NoSuchScreen");
    const { container } = render(<Missing />);
    expect(container.textContent).toBe("This screen is not available yet.");
  });

  it("reads a fragment without its leading slash as if it had one", async () => {
    window.location.hash = "labels";
    const { container } = render(<AppRouter />);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(container.textContent).not.toContain("Page not found.");
  });
});
