// Every path of the front end. The dashboard comes with the main script; every other screen is
// a file of its own, fetched on its first visit. A screen file that is not in the tree yet
// shows a plain placeholder in its place.
import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { HashRouter, useRoutes, type RouteObject } from "react-router-dom";
import { AppLayout, ScreenBoundary } from "./Layout";
import { Dashboard } from "../features/dashboard/Dashboard";

type Screen = ComponentType<any>;

const screenFiles = import.meta.glob<Record<string, Screen>>([
  "../features/*/*.tsx",
  "!../features/dashboard/Dashboard.tsx",
  "!../features/setup/SetupWizard.tsx",
  "!../features/staff/SignInScreen.tsx",
  "!../features/*/*.test.tsx",
  "!../features/*/*Card.tsx",
  "!../features/updates/UpdateBanner.tsx",
]);
const screenFileByName = new Map(
  Object.entries(screenFiles).map(([path, load]) => [path.slice(path.lastIndexOf("/") + 1, -".tsx".length), load]),
);

function Placeholder() {
  return <div className="p-8 text-center text-muted-foreground">This screen is not available yet.</div>;
}

const screens = new Map<string, Screen>();

/** The screen exported as `name` by features/<area>/<name>.tsx, loaded on its first use. */
export function screen(name: string): Screen {
  const known = screens.get(name);
  if (known) return known;
  const load = screenFileByName.get(name);
  const component: Screen = load
    ? lazy(() => load().then((mod) => ({ default: (mod[name] ?? Placeholder) as Screen })))
    : Placeholder;
  screens.set(name, component);
  return component;
}

function NotFound() {
  return <div className="p-8 text-center text-muted-foreground">Page not found.</div>;
}

function PrintLoading() {
  return <div className="flex h-full min-h-40 items-center justify-center text-muted-foreground">Loading…</div>;
}

function PrintView({ children }: { children: ReactNode }) {
  return (
    <ScreenBoundary>
      <Suspense fallback={<PrintLoading />}>{children}</Suspense>
    </ScreenBoundary>
  );
}

function el(name: string, kind?: string) {
  const C = screen(name);
  return kind ? <C key={kind} kind={kind} /> : <C />;
}

// Each route carries its screen's name as its handle (read by the tests).
function inLayout(path: string, name: string, kind?: string): RouteObject {
  return { path, element: el(name, kind), handle: name };
}

function printView(path: string, name: string): RouteObject {
  return { path, element: <PrintView>{el(name)}</PrintView>, handle: name };
}

export function buildRoutes(): RouteObject[] {
  return [
    {
      path: "/",
      element: <AppLayout />,
      handle: "AppLayout",
      children: [
        { index: true, element: <Dashboard />, handle: "Dashboard" },
        inLayout("tickets", "Tickets"),
        inLayout("tickets/:id", "TicketDetail"),
        inLayout("customers", "Customers"),
        inLayout("customers/:id", "CustomerDetail"),
        inLayout("inventory", "Inventory"),
        inLayout("purchase-orders", "PurchaseOrders"),
        inLayout("purchase-orders/:id", "PurchaseOrderPage"),
        inLayout("pos", "POS"),
        inLayout("sales", "Sales"),
        inLayout("quotes", "DocumentsList", "quote"),
        inLayout("quotes/:id", "DocumentPage", "quote"),
        inLayout("invoices", "DocumentsList", "invoice"),
        inLayout("invoices/:id", "DocumentPage", "invoice"),
        inLayout("calendar", "Appointments"),
        inLayout("reports", "Reports"),
        inLayout("settings", "Settings"),
        inLayout("logging", "Logging"),
      ],
    },
    printView("/tickets/:id/print", "TicketPrint"),
    printView("/labels", "LabelPrint"),
    printView("/sales/:id/receipt", "SaleReceipt"),
    printView("/documents/:id/print", "DocumentPrint"),
    printView("/purchase-orders/:id/print", "PurchaseOrderPrint"),
    { path: "*", element: <NotFound /> },
  ];
}

const routes = buildRoutes();

function RoutedScreens() {
  return useRoutes(routes);
}

export function AppRouter() {
  return (
    <HashRouter>
      <RoutedScreens />
    </HashRouter>
  );
}
