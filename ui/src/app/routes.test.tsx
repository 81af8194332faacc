// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { matchRoutes, MemoryRouter, Route, Routes, useNavigate } from "react-router-dom";
import {
  canOpenPath,
  isCurrentEntry,
  navItems,
  routeArea,
  screenRoutes,
  screenTitle,
  searchPages,
  visibleNavItems,
} from "./routes";
import { AppRouter, buildRoutes, Placeholder } from "./AppRouter";
import { AppLayout } from "./Layout";
import { cleanup, click, render, settle } from "../test/dom";

// The frame around the screens reads the signed-in employee and asks the core for updates and
// counts; every call here fails, which the frame and the dashboard keep quiet about.
vi.mock("../lib/invoke", () => ({ invoke: () => Promise.reject("offline"), Channel: class {} }));
const ctx = { settings: { shop_name: "Fixit" }, currentUser: { id: 1, name: "Ann", role: "owner", permissions: {} } };
vi.mock("../lib/appContext", () => ({ useApp: () => ctx }));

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

  it("gives every screen one component, and has a placeholder for a screen still to come", () => {
    const byName = new Map<string, unknown>();
    for (const r of screenRoutes) {
      if (byName.has(r.screen.name)) expect(r.screen.component).toBe(byName.get(r.screen.name));
      byName.set(r.screen.name, r.screen.component);
    }
    const { container } = render(<Placeholder />);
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

  it("shows an unknown address inside the frame, with a way back to the dashboard", async () => {
    window.location.hash = "#/nope";
    const { container } = render(<AppRouter />);
    await settle();
    const main = container.querySelector("main")!;
    expect(main.textContent).toContain("Page not found.");
    expect(container.querySelector("aside nav")?.textContent).toContain("Dashboard");
    expect(container.querySelector("header input[aria-label='Search']")).not.toBeNull();

    const back = main.querySelector("a")!;
    expect(back.getAttribute("href")).toBe("#/");
    click(back);
    await settle();
    expect(window.location.hash).toBe("#/");
    expect(main.querySelector("h1")?.textContent).toBe("Dashboard");
  });
});

describe("page titles", () => {
  it.each([
    ["/", "Dashboard"],
    ["/tickets", "Repairs"],
    ["/tickets/42", "Repair"],
    ["/tickets/42/print", "Job sheet"],
    ["/quotes/new", "Quote"],
    ["/invoices", "Invoices"],
    ["/purchase-orders/5", "Purchase order"],
    ["/sales/3/receipt", "Receipt"],
    ["/labels", "Labels"],
    ["/calendar", "Appointments"],
    ["/sales/3", "Page not found"],
    ["/nowhere", "Page not found"],
  ])("%s is named %s", (path, title) => {
    expect(screenTitle(path)).toBe(title);
  });

  it("names the sidebar entry and the search box's entry of a screen after its title", () => {
    for (const item of navItems) expect(item.label).toBe(screenRoutes.find((r) => r.path === item.path)?.title);
    expect(searchPages.find((p) => p.route === "/tickets")?.label).toBe("Repairs");
    expect(searchPages.find((p) => p.route === "/settings?section=tax")?.label).toBe("Settings · Tax & currency");
  });

  it("puts the name of the screen on show in the page title as the address changes", async () => {
    window.location.hash = "#/nope";
    const { container } = render(<AppRouter />);
    await settle();
    expect(document.title).toBe("Page not found · Tavrel");
    click(container.querySelector("main a")!);
    await settle();
    expect(document.title).toBe("Dashboard · Tavrel");
    click(container.querySelector("aside a[href='#/customers']")!);
    await settle();
    expect(document.title).toBe("Customers · Tavrel");
  });
});

describe("the frame by keyboard", () => {
  it("starts the Tab order with a skip link that moves the focus to the main area", async () => {
    window.location.hash = "#/";
    const { container } = render(<AppRouter />);
    await settle();
    const stops = container.querySelectorAll<HTMLElement>("a[href], button, input, select, textarea");
    expect(stops[0].textContent).toBe("Skip to content");
    click(stops[0]);
    expect(document.activeElement).toBe(container.querySelector("main"));
    expect(window.location.hash).toBe("#/");
  });

  it("gives a screen opened by a control that went with the last one the focus on its heading", async () => {
    window.location.hash = "#/nope";
    const { container } = render(<AppRouter />);
    await settle();
    const back = container.querySelector<HTMLElement>("main a")!;
    back.focus();
    // The link goes with its screen, which leaves the focus on the page.
    click(back);
    await settle();
    expect(document.activeElement).toBe(container.querySelector("main h1"));
    expect(document.activeElement?.textContent).toBe("Dashboard");
  });
});

describe("back from a print view", () => {
  function Screen() {
    const navigate = useNavigate();
    return (
      <div>
        <h1>Repair #1001</h1>
        <button type="button">Edit</button>
        <button type="button" onClick={() => navigate("/print")}>
          Print
        </button>
        <button type="button" onClick={() => navigate("/label")}>
          Label
        </button>
      </div>
    );
  }
  function PrintView() {
    const navigate = useNavigate();
    return (
      <button type="button" onClick={() => navigate(-1)}>
        Back
      </button>
    );
  }

  it.each(["Print", "Label"])("gives the focus back to %s, which opened it", async (opener) => {
    const { container } = render(
      <MemoryRouter initialEntries={["/tickets/1"]}>
        <Routes>
          <Route element={<AppLayout />}>
            <Route path="/tickets/:id" element={<Screen />} />
          </Route>
          <Route path="/print" element={<PrintView />} />
          <Route path="/label" element={<PrintView />} />
        </Routes>
      </MemoryRouter>,
    );
    await settle();
    const button = () => Array.from(container.querySelectorAll("main button")).find((b) => b.textContent === opener) as HTMLButtonElement;
    button().focus();
    click(button());
    await settle();
    expect(container.querySelector("main")).toBeNull();
    const back = container.querySelector("button") as HTMLButtonElement;
    back.focus();
    click(back);
    await settle();
    expect(document.activeElement).toBe(button());
  });
});

describe("routeArea", () => {
  it.each([
    ["/tickets", "repairs"],
    ["/tickets/7", "repairs"],
    ["/customers/3", "customers"],
    ["/inventory", "inventory"],
    ["/purchase-orders/5", "inventory"],
    ["/pos", "pos"],
    ["/sales/3", "pos"],
    ["/sales/3/receipt", "pos"],
    ["/quotes/new", "quotes"],
    ["/invoices/2", "invoices"],
    ["/calendar", "appointments"],
    ["/reports", "reports"],
    ["/settings", "settings"],
    ["/", null],
    ["/logging", null],
    ["/labels", null],
  ])("%s is guarded by %s", (path, area) => {
    expect(routeArea(path)).toBe(area);
  });
});

const tech = (permissions: Record<string, boolean> = {}) => ({ role: "technician", permissions });
const owner = { role: "owner", permissions: { reports: false } };
const labels = (u: Parameters<typeof visibleNavItems>[0]) => visibleNavItems(u).map((i) => i.label);

describe("sidebar entries", () => {
  it("shows an owner all twelve and a non-owner all but Logging", () => {
    expect(labels(owner)).toHaveLength(12);
    expect(labels(tech())).toEqual(navItems.map((i) => i.label).filter((l) => l !== "Logging"));
  });

  it("hides both point-of-sale entries when pos is denied and leaves no gap", () => {
    expect(labels(tech({ pos: false, repairs: false }))).toEqual([
      "Dashboard", "Customers", "Inventory", "Quotes", "Invoices", "Appointments", "Reports", "Settings",
    ]);
  });
});

describe("access to a path", () => {
  it.each([
    [tech({ repairs: false }), "/tickets", false],
    [tech({ repairs: false }), "/tickets/7", false],
    [tech({ repairs: false }), "/", true],
    [tech({ pos: false }), "/pos", false],
    [tech({ pos: false }), "/sales", false],
    [tech({ inventory: false }), "/purchase-orders/5", false],
    [tech({ inventory: false }), "/inventory", false],
    [tech({ reports: false }), "/reports", false],
    [tech(), "/logging", false],
    [tech({ logging: true }), "/logging", false],
    [owner, "/logging", true],
    [owner, "/reports", true],
  ])("%j on %s: %s", (user, path, allowed) => {
    expect(canOpenPath(user, path)).toBe(allowed);
  });
});

describe("current entry", () => {
  const current = (path: string) => navItems.filter((i) => isCurrentEntry(i.path, path)).map((i) => i.label);
  it.each([
    ["/", ["Dashboard"]],
    ["/tickets", ["Repairs"]],
    ["/tickets/42", ["Repairs"]],
    ["/purchase-orders", []],
    ["/salesman", []],
    ["/sales", ["Sales"]],
  ])("%s highlights %j", (path, entries) => {
    expect(current(path)).toEqual(entries);
  });
});
