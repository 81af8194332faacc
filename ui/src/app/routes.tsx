// The one table of front-end paths: for each, the screen it shows and how its code arrives, its
// title, the area that guards it, its sidebar entry and the words the search box finds it by. The
// router (AppRouter.tsx), the page title, the sidebar, the search box and the access check for a
// path all read this table; it imports none of them.
//
// The dashboard comes with the main script; every other screen is a file of its own, named
// after the screen, fetched on its first visit. A screen given no component shows a plain
// placeholder.
import { lazy, type ComponentType } from "react";
import { matchPath } from "react-router-dom";
import {
  Banknote,
  Calendar,
  ChartColumn,
  FileText,
  LayoutGrid,
  Package,
  ReceiptText,
  ScrollText,
  Settings as SettingsIcon,
  ShoppingCart,
  Users,
  Wrench,
} from "lucide-react";
import { Dashboard } from "../features/dashboard/Dashboard";
import { canArea, type PermissionArea } from "../lib/access";
import type { Employee } from "../lib/records";

// ---- Screens ----------------------------------------------------------------------------

// Screens take at most the `kind` property; every other input they read from the path.
type Screen = ComponentType<{ kind?: string }>;

export interface ScreenSource {
  /** The screen's name: the component's export name and the name of its file. */
  name: string;
  /** The component, or null while the screen's file is not in the tree. */
  component: Screen | null;
}

/**
 * A screen fetched on its first visit. The import names the file; the name must be one of that
 * module's exports and a component, so a wrong path or a missing export fails the type check.
 */
export function onDemand<M extends { [P in K]: Screen }, K extends keyof M & string>(
  load: () => Promise<M>,
  name: K,
): ScreenSource {
  const component = lazy(() => load().then((mod) => ({ default: mod[name] as Screen })));
  return { name, component };
}

/** A screen that comes with the main script. */
function withMain(name: string, component: Screen): ScreenSource {
  return { name, component };
}

// ---- The table --------------------------------------------------------------------------

export interface SidebarEntry {
  label: string;
  icon: ComponentType<{ className?: string }>;
  /** Position in the sidebar, smallest first. */
  order: number;
}

export interface SearchWords {
  label: string;
  /** What the search matches besides the label. */
  words: string;
  /** Added to the path, e.g. "?section=tax" for a part of a screen. */
  query?: string;
}

export interface ScreenRoute {
  /** The full path; a segment written `:id` matches any one segment. */
  path: string;
  /** The screen's name: its page title, its sidebar entry and its entry in the search box. */
  title: string;
  screen: ScreenSource;
  /** Inside the layout (sidebar, top bar) or a print view of its own. */
  frame: "layout" | "print";
  /** The area an employee needs; null: everyone signed in. Print views are not checked here. */
  area: PermissionArea | null;
  ownerOnly?: boolean;
  /** The one property the route hands the screen. */
  kind?: string;
  sidebar?: SidebarEntry;
  /** The screen's own entry in the search box (its title), then entries for parts of it. */
  search?: SearchWords[];
}

const sources = {
  Dashboard: withMain("Dashboard", Dashboard),
  Tickets: onDemand(() => import("../features/repairs/Tickets"), "Tickets"),
  TicketDetail: onDemand(() => import("../features/repairs/TicketDetail"), "TicketDetail"),
  Customers: onDemand(() => import("../features/customers/Customers"), "Customers"),
  CustomerDetail: onDemand(() => import("../features/customers/CustomerDetail"), "CustomerDetail"),
  Inventory: onDemand(() => import("../features/inventory/Inventory"), "Inventory"),
  PurchaseOrders: onDemand(() => import("../features/purchasing/PurchaseOrders"), "PurchaseOrders"),
  PurchaseOrderPage: onDemand(() => import("../features/purchasing/PurchaseOrderPage"), "PurchaseOrderPage"),
  POS: onDemand(() => import("../features/pos/POS"), "POS"),
  Sales: onDemand(() => import("../features/pos/Sales"), "Sales"),
  DocumentsList: onDemand(() => import("../features/documents/DocumentsList"), "DocumentsList"),
  DocumentPage: onDemand(() => import("../features/documents/DocumentPage"), "DocumentPage"),
  Appointments: onDemand(() => import("../features/diary/Appointments"), "Appointments"),
  Reports: onDemand(() => import("../features/reports/Reports"), "Reports"),
  Settings: onDemand(() => import("../features/settings/Settings"), "Settings"),
  Logging: onDemand(() => import("../features/staff/Logging"), "Logging"),
  TicketPrint: onDemand(() => import("../features/repairs/TicketPrint"), "TicketPrint"),
  LabelPrint: onDemand(() => import("../features/repairs/LabelPrint"), "LabelPrint"),
  SaleReceipt: onDemand(() => import("../features/pos/SaleReceipt"), "SaleReceipt"),
  DocumentPrint: onDemand(() => import("../features/documents/DocumentPrint"), "DocumentPrint"),
  PurchaseOrderPrint: onDemand(() => import("../features/purchasing/PurchaseOrderPrint"), "PurchaseOrderPrint"),
};

const settingsSections: SearchWords[] = [
  ["Shop details", "shop-details", "shop name address phone email website business contact"],
  ["Tax & currency", "tax", "tax rate gst vat sales tax currency symbol country region"],
  ["Appearance", "appearance", "theme dark light mode display size scale zoom text bigger"],
  ["Company logo", "logo", "logo brand image"],
  ["Staff & permissions", "staff", "users employees staff password permissions unlock photo add"],
  ["Import data", "import", "import csv customers products suppliers devices migrate"],
  [
    "Customer notifications",
    "notifications",
    "sms text email notify notification smtp twilio ready pickup message reminder",
  ],
  [
    "Signature terms",
    "signatures",
    "signature sign terms agreement intake drop-off pickup collection consent liability",
  ],
  ["Card payments", "payments", "card payment stripe checkout credit debit charge key sk_live merchant"],
  ["Job templates", "templates", "templates saved jobs line items"],
  ["Updates", "updates", "update version upgrade check"],
].map(([label, section, words]) => ({ label: `Settings · ${label}`, query: `?section=${section}`, words }));

interface LayoutOptions {
  kind?: string;
  ownerOnly?: boolean;
  /** The sidebar entry, labelled with the screen's title. */
  sidebar?: Omit<SidebarEntry, "label">;
  /** What the search box finds the screen by besides its title. */
  words?: string;
  /** Entries for parts of the screen, after the screen's own. */
  parts?: SearchWords[];
}

const inLayout = (
  path: string,
  title: string,
  screen: ScreenSource,
  area: PermissionArea | null,
  { kind, ownerOnly, sidebar, words, parts = [] }: LayoutOptions = {},
): ScreenRoute => ({
  path,
  title,
  screen,
  frame: "layout",
  area,
  ...(kind !== undefined ? { kind } : {}),
  ...(ownerOnly !== undefined ? { ownerOnly } : {}),
  ...(sidebar ? { sidebar: { label: title, ...sidebar } } : {}),
  ...(words !== undefined ? { search: [{ label: title, words }, ...parts] } : {}),
});
const printView = (path: string, title: string, screen: ScreenSource, area: PermissionArea | null): ScreenRoute => ({
  path,
  title,
  screen,
  frame: "print",
  area,
});
const entry = (icon: SidebarEntry["icon"], order: number) => ({ icon, order });

export const screenRoutes: readonly ScreenRoute[] = [
  inLayout("/", "Dashboard", sources.Dashboard, null, {
    sidebar: entry(LayoutGrid, 10),
    words: "home overview today",
  }),
  inLayout("/tickets", "Repairs", sources.Tickets, "repairs", {
    sidebar: entry(Wrench, 20),
    words: "jobs tickets devices",
  }),
  inLayout("/tickets/:id", "Repair", sources.TicketDetail, "repairs"),
  inLayout("/customers", "Customers", sources.Customers, "customers", {
    sidebar: entry(Users, 30),
    words: "clients people",
  }),
  inLayout("/customers/:id", "Customer", sources.CustomerDetail, "customers"),
  inLayout("/inventory", "Inventory", sources.Inventory, "inventory", {
    sidebar: entry(Package, 40),
    words: "stock products parts",
  }),
  inLayout("/purchase-orders", "Purchase orders", sources.PurchaseOrders, "inventory", {
    words: "po suppliers ordering restock",
  }),
  inLayout("/purchase-orders/:id", "Purchase order", sources.PurchaseOrderPage, "inventory"),
  inLayout("/pos", "Point of Sale", sources.POS, "pos", {
    sidebar: entry(ShoppingCart, 50),
    words: "till checkout sell register",
  }),
  // The sales list is reached from the sidebar only.
  inLayout("/sales", "Sales", sources.Sales, "pos", { sidebar: entry(Banknote, 60) }),
  inLayout("/quotes", "Quotes", sources.DocumentsList, "quotes", {
    kind: "quote",
    sidebar: entry(FileText, 70),
    words: "estimates",
  }),
  inLayout("/quotes/:id", "Quote", sources.DocumentPage, "quotes", { kind: "quote" }),
  inLayout("/invoices", "Invoices", sources.DocumentsList, "invoices", {
    kind: "invoice",
    sidebar: entry(ReceiptText, 80),
    words: "billing",
  }),
  inLayout("/invoices/:id", "Invoice", sources.DocumentPage, "invoices", { kind: "invoice" }),
  inLayout("/calendar", "Appointments", sources.Appointments, "appointments", {
    sidebar: entry(Calendar, 90),
    words: "calendar schedule bookings",
  }),
  inLayout("/reports", "Reports", sources.Reports, "reports", {
    sidebar: entry(ChartColumn, 100),
    words: "metrics sales insights takings",
  }),
  inLayout("/settings", "Settings", sources.Settings, "settings", {
    sidebar: entry(SettingsIcon, 110),
    words: "preferences options configuration",
    parts: settingsSections,
  }),
  inLayout("/logging", "Logging", sources.Logging, null, {
    ownerOnly: true,
    sidebar: entry(ScrollText, 120),
    words: "login history audit sign-in",
  }),
  printView("/tickets/:id/print", "Job sheet", sources.TicketPrint, "repairs"),
  printView("/labels", "Labels", sources.LabelPrint, null),
  printView("/sales/:id/receipt", "Receipt", sources.SaleReceipt, "pos"),
  printView("/documents/:id/print", "Document", sources.DocumentPrint, null),
  printView("/purchase-orders/:id/print", "Purchase order", sources.PurchaseOrderPrint, "inventory"),
];

// ---- Readers of the table -----------------------------------------------------------------

type User = Pick<Employee, "role" | "permissions"> | null | undefined;

/** Whether the employee may open a route of the table: its area, and owners only where marked. */
export function mayOpen(user: User, route: Pick<ScreenRoute, "area" | "ownerOnly">): boolean {
  if (route.ownerOnly && user?.role !== "owner") return false;
  return canArea(user, route.area);
}

const firstSegment = (path: string) => path.split(/[/?#]/).find((s) => s !== "") ?? "";

/**
 * The in-layout route that guards a path: the one whose first segment is the path's. Every path
 * under a screen (its records, their print views) belongs to that screen's area.
 */
function guardOf(path: string): ScreenRoute | undefined {
  const first = firstSegment(path);
  return screenRoutes.find((r) => r.frame === "layout" && firstSegment(r.path) === first);
}

/** The area that guards a front-end path, or null (dashboard, sign-in log, unknown paths). */
export function routeArea(path: string): PermissionArea | null {
  return guardOf(path)?.area ?? null;
}

/** Whether the employee may see the screen at this path inside the layout. */
export function canOpenPath(user: User, path: string): boolean {
  const route = guardOf(path);
  return route ? mayOpen(user, route) : true;
}

export interface NavItem extends SidebarEntry {
  path: string;
  area: PermissionArea | null;
  ownerOnly: boolean;
}

/** Every sidebar entry, in display order. */
export const navItems: readonly NavItem[] = screenRoutes
  .flatMap((r) => (r.sidebar ? [{ ...r.sidebar, path: r.path, area: r.area, ownerOnly: r.ownerOnly === true }] : []))
  .sort((a, b) => a.order - b.order);

/** The sidebar entries the employee may use, in display order. */
export function visibleNavItems(user: User): NavItem[] {
  return navItems.filter((item) => mayOpen(user, item));
}

/** Whether a sidebar entry is the current one for this path. */
export function isCurrentEntry(itemPath: string, path: string): boolean {
  if (itemPath === "/") return path === "/";
  return path === itemPath || path.startsWith(`${itemPath}/`);
}

export interface PageEntry {
  label: string;
  route: string;
  area: PermissionArea | null;
  ownerOnly: boolean;
  keywords: string;
}

/** The pages the search box offers: each screen's own entry in table order, then its parts. */
export const searchPages: readonly PageEntry[] = [0, 1].flatMap((part) =>
  screenRoutes.flatMap((r) =>
    (r.search ?? [])
      .filter((_, i) => (part === 0 ? i === 0 : i > 0))
      .map((s) => ({
        label: s.label,
        route: r.path + (s.query ?? ""),
        area: r.area,
        ownerOnly: r.ownerOnly === true,
        keywords: s.words,
      })),
  ),
);

/** The page title of an address no route names. */
export const NOT_FOUND_TITLE = "Page not found";

/** The name of the screen at a path (without its query): its route's title. */
export function screenTitle(path: string): string {
  return screenRoutes.find((r) => matchPath(r.path, path) !== null)?.title ?? NOT_FOUND_TITLE;
}
