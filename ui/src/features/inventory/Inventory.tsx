// The inventory screen: the catalogue with its search and filters, archiving and restoring, and
// the product, stock and suppliers dialogs.
import { useMemo, useState, type ReactNode } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { ClipboardList, Package, Plus, Printer, Search, Truck } from "lucide-react";
import { useApp } from "../../app/appContext";
import { confirm } from "../../components/Confirm";
import { DataTable, type Column } from "../../components/DataTable";
import { Badge, Button, Card, CardContent, Input, PageHeader, Select, cn } from "../../components/ui";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import { formatMoney } from "../../lib/format";
import type { Product } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { useSettledText } from "../../lib/customerSearch";
import { ProductModal } from "./ProductModal";
import { StockModal } from "./StockModal";
import { SuppliersModal } from "./SuppliersModal";

/** How long the filters must stay unchanged before the list is read again. */
export const INVENTORY_FILTER_PAUSE_MS = 200;

const kindLabels: Record<string, string> = { product: "Product", part: "Part", service: "Service" };

interface Filter {
  query: string;
  lowStockOnly: boolean;
  includeArchived: boolean;
  category: string;
}

type Dialog =
  | { kind: "new" }
  | { kind: "edit"; product: Product }
  | { kind: "stock"; product: Product }
  | { kind: "suppliers" }
  | null;

const tracked = (p: Product) => p.kind !== "service" && p.track_stock;

/** Archived rows are drawn dimmed. */
const dim = (p: Product, node: ReactNode) => <span className={cn(p.archived && "opacity-60")}>{node}</span>;

function Pill({ on, tone, onClick, children }: { on: boolean; tone: "warning" | "primary"; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onClick}
      className={cn(
        "h-11 rounded-full border px-4 text-sm font-medium transition-colors",
        "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
        on
          ? tone === "warning"
            ? "border-warning/40 bg-warning/15 text-warning"
            : "border-primary/40 bg-primary/10 text-primary"
          : "border-border bg-surface text-muted-foreground hover:bg-surface-muted",
      )}
    >
      {children}
    </button>
  );
}

export function Inventory() {
  const navigate = useNavigate();
  const { settings } = useApp();
  const [params] = useSearchParams();
  const [filter, setFilter] = useState<Filter>(() => ({
    query: params.get("q") ?? "",
    lowStockOnly: false,
    includeArchived: false,
    category: "",
  }));
  const [dialog, setDialog] = useState<Dialog>(null);
  const settledKey = useSettledText(JSON.stringify(filter), INVENTORY_FILTER_PAUSE_MS);
  const settled = useMemo<Filter | undefined>(() => (settledKey ? JSON.parse(settledKey) : undefined), [settledKey]);

  // The categories are read again each time a list has arrived.
  const [listsRead, setListsRead] = useState(0);
  const products = useLoad<Product[] | undefined>(
    () =>
      settled
        ? api
            .listProducts(settled.query, settled.lowStockOnly, settled.includeArchived, settled.category || null)
            .then((list) => {
              setListsRead((n) => n + 1);
              return list;
            })
        : Promise.resolve(undefined),
    [settled],
    "notice",
  );
  const categories = useLoad<string[]>(
    () => (listsRead === 0 ? Promise.resolve([]) : api.listProductCategories()),
    [listsRead],
    "silent",
  );
  const set = <K extends keyof Filter>(key: K, value: Filter[K]) => setFilter((f) => ({ ...f, [key]: value }));
  const reload = () => void products.reload();
  const loading = settled === undefined || (products.loading && products.data === undefined);
  const rows = products.data ?? [];
  const cats = categories.data ?? [];

  const toggleArchived = async (p: Product) => {
    if (!p.archived) {
      const ok = await confirm({
        title: `Archive “${p.name}”?`,
        message:
          "It will be hidden from the catalogue and the Point of Sale. Past sales keep it. You can restore it any time from “Show archived”.",
        confirmText: "Archive",
        danger: true,
      });
      if (!ok) return;
    }
    try {
      await api.setProductArchived(p.id, !p.archived);
      toast.success(p.archived ? "Product restored" : "Product archived");
      reload();
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  const columns: Column<Product>[] = [
    {
      key: "name",
      header: "Name",
      cell: (p) => (
        <div className={cn(p.archived && "opacity-60")}>
          <span className="font-medium">{p.name}</span>
          {p.archived ? (
            <Badge tone="neutral" className="ml-2">
              Archived
            </Badge>
          ) : null}
          {p.sku ? <div className="text-xs text-muted-foreground">{p.sku}</div> : null}
        </div>
      ),
    },
    { key: "kind", header: "Type", cell: (p) => dim(p, kindLabels[p.kind] ?? p.kind) },
    {
      key: "price",
      header: "Price",
      className: "tabular-nums",
      cell: (p) => dim(p, formatMoney(p.price, settings.currency_symbol)),
    },
    {
      key: "stock",
      header: "Stock",
      className: "tabular-nums",
      cell: (p) =>
        dim(
          p,
          tracked(p) ? (
            <span className="inline-flex items-center gap-2">
              {p.stock_qty}
              {p.low_stock ? <Badge tone="warning">Low</Badge> : null}
            </span>
          ) : (
            "—"
          ),
        ),
    },
    { key: "supplier", header: "Supplier", cell: (p) => dim(p, p.supplier_name || "—") },
    {
      key: "actions",
      header: <span className="block text-right">Actions</span>,
      className: "text-right",
      cell: (p) => (
        <div className="flex flex-wrap justify-end gap-1">
          {tracked(p) ? (
            <Button variant="ghost" size="sm" onClick={() => setDialog({ kind: "stock", product: p })}>
              Adjust stock
            </Button>
          ) : null}
          {p.kind !== "service" ? (
            <Button
              variant="ghost"
              size="sm"
              aria-label="Print label"
              title="Print barcode label"
              onClick={() => navigate(`/labels?type=product&id=${p.id}`)}
            >
              <Printer className="h-4 w-4" aria-hidden="true" />
            </Button>
          ) : null}
          <Button variant="ghost" size="sm" onClick={() => setDialog({ kind: "edit", product: p })}>
            Edit
          </Button>
          <Button
            variant="ghost"
            size="sm"
            title={p.archived ? "Restore product" : "Archive product"}
            onClick={() => void toggleArchived(p)}
          >
            {p.archived ? "Restore" : "Archive"}
          </Button>
        </div>
      ),
    },
  ];

  const filtered = filter.query !== "" || filter.lowStockOnly;
  const close = () => setDialog(null);
  const saved = () => {
    setDialog(null);
    reload();
  };

  return (
    <div>
      <PageHeader
        title="Inventory"
        action={
          <div className="flex flex-wrap justify-end gap-2">
            <Button variant="secondary" onClick={() => navigate("/purchase-orders")}>
              <ClipboardList className="h-4 w-4" aria-hidden="true" />
              Purchase orders
            </Button>
            <Button variant="secondary" onClick={() => setDialog({ kind: "suppliers" })}>
              <Truck className="h-4 w-4" aria-hidden="true" />
              Suppliers
            </Button>
            <Button onClick={() => setDialog({ kind: "new" })}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              New product
            </Button>
          </div>
        }
      />
      <div className="mb-5 flex flex-wrap items-center gap-3">
        <div className="relative min-w-60 flex-1">
          <Search
            className="pointer-events-none absolute top-1/2 left-3.5 h-4 w-4 -translate-y-1/2 text-muted-foreground"
            aria-hidden="true"
          />
          <Input
            aria-label="Search products"
            placeholder="Search by name, SKU, or barcode…"
            className="pl-10"
            value={filter.query}
            onChange={(e) => set("query", e.target.value)}
          />
        </div>
        <Pill on={filter.lowStockOnly} tone="warning" onClick={() => set("lowStockOnly", !filter.lowStockOnly)}>
          Low stock only
        </Pill>
        <Pill on={filter.includeArchived} tone="primary" onClick={() => set("includeArchived", !filter.includeArchived)}>
          Show archived
        </Pill>
        {cats.length > 0 ? (
          <Select
            aria-label="Filter by category"
            className="w-auto"
            value={filter.category}
            onChange={(e) => set("category", e.target.value)}
          >
            <option value="">All categories</option>
            {cats.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </Select>
        ) : null}
      </div>
      {loading ? (
        <div className="py-10 text-center text-muted-foreground">Loading…</div>
      ) : rows.length === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-center gap-3 p-10 text-center">
            <Package className="h-10 w-10 text-muted-foreground" aria-hidden="true" />
            {filtered ? (
              <p className="text-muted-foreground">No matching products</p>
            ) : (
              <>
                <p className="text-muted-foreground">No products yet</p>
                <Button onClick={() => setDialog({ kind: "new" })}>
                  <Plus className="h-4 w-4" aria-hidden="true" />
                  Add your first product
                </Button>
              </>
            )}
          </CardContent>
        </Card>
      ) : (
        <DataTable columns={columns} rows={rows} rowKey={(p) => p.id} empty="" aria-label="Products" />
      )}
      {dialog?.kind === "new" || dialog?.kind === "edit" ? (
        <ProductModal product={dialog.kind === "edit" ? dialog.product : null} onClose={close} onSaved={saved} />
      ) : null}
      {dialog?.kind === "stock" ? <StockModal product={dialog.product} onClose={close} onDone={saved} /> : null}
      {dialog?.kind === "suppliers" ? <SuppliersModal onClose={close} /> : null}
    </div>
  );
}
