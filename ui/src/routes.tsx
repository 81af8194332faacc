// Every path of the front end. The dashboard comes with the main script; every other screen is
// a file of its own, fetched on its first visit. A screen file that is not in the tree yet
// shows a plain placeholder in its place.
import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { HashRouter, useRoutes, type RouteObject } from "react-router-dom";
import { AppLayout, ScreenBoundary } from "./components/Layout";
import { Dashboard } from "./pages/Dashboard";

type Screen = ComponentType<any>;

const screenFiles = import.meta.glob<Record<string, Screen>>([
  "./pages/*.tsx",
  "!./pages/Dashboard.tsx",
  "!./pages/SetupWizard.tsx",
  "!./pages/SignInScreen.tsx",
  "!./pages/*.test.tsx",
]);

function Placeholder() {
  return <div className="p-8 text-center text-muted-foreground">This screen is not available yet.</div>;
}

const screens = new Map<string, Screen>();

/** The screen exported as `name` by pages/<name>.tsx, loaded on its first use. */
export function screen(name: string): Screen {
  const known = screens.get(name);
  if (known) return known;
  const load = screenFiles[`./pages/${name}.tsx`];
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

export function buildRoutes(): RouteObject[] {
  return [
    {
      path: "/",
      element: <AppLayout />,
      children: [
        { index: true, element: <Dashboard /> },
        { path: "tickets", element: el("Tickets") },
        { path: "tickets/:id", element: el("TicketDetail") },
        { path: "customers", element: el("Customers") },
        { path: "customers/:id", element: el("CustomerDetail") },
        { path: "inventory", element: el("Inventory") },
        { path: "purchase-orders", element: el("PurchaseOrders") },
        { path: "purchase-orders/:id", element: el("PurchaseOrderPage") },
        { path: "pos", element: el("POS") },
        { path: "sales", element: el("Sales") },
        { path: "quotes", element: el("DocumentsList", "quote") },
        { path: "quotes/:id", element: el("DocumentPage", "quote") },
        { path: "invoices", element: el("DocumentsList", "invoice") },
        { path: "invoices/:id", element: el("DocumentPage", "invoice") },
        { path: "calendar", element: el("Appointments") },
        { path: "reports", element: el("Reports") },
        { path: "settings", element: el("Settings") },
        { path: "logging", element: el("Logging") },
      ],
    },
    { path: "/tickets/:id/print", element: <PrintView>{el("TicketPrint")}</PrintView> },
    { path: "/labels", element: <PrintView>{el("LabelPrint")}</PrintView> },
    { path: "/sales/:id/receipt", element: <PrintView>{el("SaleReceipt")}</PrintView> },
    { path: "/documents/:id/print", element: <PrintView>{el("DocumentPrint")}</PrintView> },
    { path: "/purchase-orders/:id/print", element: <PrintView>{el("PurchaseOrderPrint")}</PrintView> },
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
