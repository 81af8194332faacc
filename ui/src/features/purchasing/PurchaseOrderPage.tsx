// One purchase order: edits a draft, moves it to ordered, books deliveries in (all that is
// outstanding, or line by line), cancels and deletes. The id "new" opens an empty order.
import { useEffect, useState } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { ArrowLeft, Printer, Search, Trash2 } from "lucide-react";
import { useApp } from "../../app/appContext";
import { Field } from "../../components/Field";
import { Badge, Button, Card, CardContent, Input, PageHeader, Select, cn } from "../../components/ui";
import { toast } from "../../components/Toast";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import type { Product, PurchaseOrderDetail, Supplier } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { useSettledText } from "../../lib/customerSearch";
import { NotesCard, QtyStepper } from "../../components/lines/LineEditor";
import {
  clampReceive,
  displayedTotal,
  lineKey,
  linesOf,
  lineTotal,
  newPO,
  outstanding,
  outstandingOf,
  partlyReceived,
  purchaseOrderStatus,
  receiveLines,
  receivePreset,
  type OrderLine,
} from "./orderRules";
import { useMoney } from "../../lib/useMoney";

/** How long the product search waits for typing to pause. */
export const ORDER_SEARCH_PAUSE_MS = 150;
const SEARCH_RESULTS = 24;

export function PurchaseOrderPage() {
  const { id: idParam } = useParams();
  const isNew = idParam === "new";
  const id = isNew ? null : Number(idParam);
  const navigate = useNavigate();
  const { currentUser } = useApp();
  const money = useMoney();

  const [order, setOrder] = useState<PurchaseOrderDetail | null>(null);
  const [suppliers, setSuppliers] = useState<Supplier[]>([]);
  const [lines, setLines] = useState<OrderLine[]>([]);
  const [supplierId, setSupplierId] = useState("");
  const [note, setNote] = useState("");
  const [expectedAt, setExpectedAt] = useState("");
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState(false);
  const [receiving, setReceiving] = useState(false);
  const [toReceive, setToReceive] = useState<Record<number, number>>({});

  const load = async () => {
    try {
      setSuppliers(await api.listSuppliers());
    } catch (e) {
      toast.error(errorText(e));
    }
    if (id === null) return;
    try {
      const o = await api.getPurchaseOrder(id);
      setOrder(o);
      if (o) {
        setLines(linesOf(o));
        setSupplierId(o.supplier_id != null ? String(o.supplier_id) : "");
        setNote(o.note ?? "");
        setExpectedAt(o.expected_at ?? "");
      }
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  useEffect(() => {
    setOrder(null);
    setLines([]);
    setSupplierId("");
    setNote("");
    setExpectedAt("");
    setReceiving(false);
    void load();
    // A new address is another order.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [idParam]);

  const settledSearch = useSettledText(search, ORDER_SEARCH_PAUSE_MS);
  const found = useLoad<Product[]>(
    () => (settledSearch ? api.listProducts(settledSearch).then((r) => r.slice(0, SEARCH_RESULTS)) : Promise.resolve([])),
    [settledSearch],
    "silent",
  );

  const editable = isNew || order?.status === "draft";
  const left = outstanding(lines);
  const status = order ? purchaseOrderStatus(order.status) : null;
  const employeeId = currentUser?.id ?? null;

  /** Runs one action with the busy flag; its failure is a notice, its success reloads. */
  const run = async (work: () => Promise<unknown>, after: () => Promise<void> | void = load) => {
    setBusy(true);
    try {
      await work();
      await after();
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const addProduct = (p: Product) => {
    setLines((ls) => [
      ...ls,
      { key: lineKey(), id: null, product_id: p.id, description: p.name, qty: 1, unit_cost: p.cost, qty_received: 0 },
    ]);
    setSearch("");
  };
  const change = (key: string, patch: Partial<OrderLine>) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));

  const save = () => {
    if (lines.length === 0) return;
    const po = newPO(supplierId, employeeId, note, expectedAt, lines);
    if (id === null) {
      void run(async () => {
        const newId = await api.createPurchaseOrder(po);
        navigate(`/purchase-orders/${newId}`, { replace: true });
      }, () => undefined);
    } else {
      void run(() => api.updatePurchaseOrder(id, po));
    }
  };

  const confirmReceived = () => {
    if (id === null) return;
    const picked = receiveLines(lines, toReceive);
    if (picked.length === 0) {
      toast.error("Enter a quantity to receive on at least one line.");
      return;
    }
    void run(async () => {
      await api.receivePurchaseOrderItems(id, picked, employeeId);
      setReceiving(false);
    });
  };

  if (!isNew && order === null) {
    return <div className="py-10 text-center text-muted-foreground">Loading…</div>;
  }

  const showResults = editable && search !== "" && (found.data ?? []).length > 0;

  return (
    <div>
      <Link
        to="/purchase-orders"
        className="mb-3 inline-flex items-center gap-1.5 rounded-sm text-sm text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        <ArrowLeft className="h-4 w-4" aria-hidden="true" />
        All purchase orders
      </Link>
      <PageHeader
        title={
          <span className="inline-flex flex-wrap items-center gap-3">
            {order ? `PO #${order.number}` : "New purchase order"}
            {status ? <Badge tone={status.tone}>{status.label}</Badge> : null}
          </span>
        }
        action={
          <div className="flex gap-2">
            {order ? (
              <Button variant="secondary" onClick={() => navigate(`/purchase-orders/${order.id}/print`)}>
                <Printer className="h-4 w-4" aria-hidden="true" />
                Print
              </Button>
            ) : null}
            {editable ? (
              <Button disabled={lines.length === 0 || busy} onClick={save}>
                {busy ? "Saving…" : isNew ? "Create" : "Save"}
              </Button>
            ) : null}
          </div>
        }
      />
      <div className="grid gap-5 xl:grid-cols-[1fr_18rem]">
        <div className="flex min-w-0 flex-col gap-5">
          {editable ? (
            <div className="relative">
              <Search
                className="pointer-events-none absolute top-1/2 left-3.5 h-4 w-4 -translate-y-1/2 text-muted-foreground"
                aria-hidden="true"
              />
              <Input
                aria-label="Search products to order"
                placeholder="Search products to order…"
                className="pl-10"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
              {showResults ? (
                <ul className="absolute z-20 mt-1 max-h-72 w-full overflow-y-auto rounded-md border border-border bg-surface shadow-lg">
                  {(found.data ?? []).map((p) => (
                    <li key={p.id}>
                      <button
                        type="button"
                        onClick={() => addProduct(p)}
                        className="flex w-full items-center justify-between gap-3 px-3.5 py-2 text-left hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
                      >
                        <span className="truncate">{p.name}</span>
                        <span className="shrink-0 text-sm text-muted-foreground">cost {money(p.cost)}</span>
                      </button>
                    </li>
                  ))}
                </ul>
              ) : null}
            </div>
          ) : null}
          <Card>
            <CardContent className="p-0">
              {lines.length === 0 ? (
                <p className="p-5 text-muted-foreground">No items yet.</p>
              ) : (
                <div className="overflow-x-auto">
                  <table className="w-full text-left text-sm" aria-label="Order lines">
                    <thead className="bg-surface-muted text-muted-foreground">
                      <tr>
                        <th className="px-3 py-2 font-medium">Item</th>
                        <th className="px-3 py-2 font-medium">Qty</th>
                        {!editable ? <th className="px-3 py-2 font-medium">Received</th> : null}
                        {receiving ? <th className="px-3 py-2 font-medium">Receive now</th> : null}
                        <th className="px-3 py-2 font-medium">Unit cost</th>
                        <th className="px-3 py-2 text-right font-medium">Total</th>
                        {editable ? <th className="px-3 py-2" /> : null}
                      </tr>
                    </thead>
                    <tbody>
                      {lines.map((l) => (
                        <tr key={l.key} className="border-t border-border">
                          <td className="px-3 py-2">
                            {editable ? (
                              <Input
                                aria-label="Description"
                                className="h-9 min-w-40"
                                value={l.description}
                                onChange={(e) => change(l.key, { description: e.target.value })}
                              />
                            ) : (
                              l.description
                            )}
                          </td>
                          <td className="px-3 py-2 tabular-nums">
                            {editable ? (
                              <QtyStepper qty={l.qty} onChange={(qty) => change(l.key, { qty })} />
                            ) : (
                              l.qty
                            )}
                          </td>
                          {!editable ? (
                            <td
                              className={cn(
                                "px-3 py-2 tabular-nums",
                                l.qty_received >= l.qty
                                  ? "text-success"
                                  : l.qty_received > 0
                                    ? "text-warning"
                                    : "text-muted-foreground",
                              )}
                            >
                              {l.qty_received}/{l.qty}
                            </td>
                          ) : null}
                          {receiving ? (
                            <td className="px-3 py-2">
                              <Input
                                type="number"
                                aria-label="Receive now"
                                className="h-9 w-24"
                                min={0}
                                max={outstandingOf(l)}
                                step={1}
                                disabled={l.id === null || outstandingOf(l) <= 0}
                                value={l.id !== null ? (toReceive[l.id] ?? 0) : 0}
                                onChange={(e) => {
                                  const lineId = l.id;
                                  if (lineId === null) return;
                                  const v = clampReceive(e.target.value, l);
                                  setToReceive((r) => ({ ...r, [lineId]: v }));
                                }}
                              />
                            </td>
                          ) : null}
                          <td className="px-3 py-2 tabular-nums">
                            {editable ? (
                              <Input
                                type="number"
                                aria-label="Unit cost"
                                className="h-9 w-28"
                                step={0.01}
                                value={Number.isFinite(l.unit_cost) ? l.unit_cost : 0}
                                onChange={(e) => {
                                  const n = Number(e.target.value);
                                  change(l.key, { unit_cost: Number.isFinite(n) ? n : 0 });
                                }}
                              />
                            ) : (
                              money(l.unit_cost)
                            )}
                          </td>
                          <td className="px-3 py-2 text-right tabular-nums">{money(lineTotal(l))}</td>
                          {editable ? (
                            <td className="px-3 py-2 text-right">
                              <Button
                                variant="ghost"
                                size="sm"
                                onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}
                              >
                                <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
                                Remove
                              </Button>
                            </td>
                          ) : null}
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </div>
              )}
            </CardContent>
          </Card>
          <NotesCard
            editable={editable}
            value={note}
            onChange={setNote}
            placeholder="Notes for the supplier…"
            stored={order?.note}
          />
        </div>
        <div className="flex flex-col gap-5">
          <Card>
            <CardContent className="flex flex-col gap-4 pt-5">
              <Field label="Supplier" hint={suppliers.length === 0 ? "Add suppliers in Inventory → Suppliers." : undefined}>
                <Select value={supplierId} disabled={!editable} onChange={(e) => setSupplierId(e.target.value)}>
                  <option value="">— none —</option>
                  {suppliers.map((s) => (
                    <option key={s.id} value={String(s.id)}>
                      {s.name}
                    </option>
                  ))}
                  {/* A deleted supplier still named by the order stays shown. */}
                  {supplierId !== "" && !suppliers.some((s) => String(s.id) === supplierId) ? (
                    <option value={supplierId}>{order?.supplier_name ?? supplierId}</option>
                  ) : null}
                </Select>
              </Field>
              <Field label="Expected date">
                <Input
                  type="date"
                  disabled={!editable}
                  value={expectedAt}
                  onChange={(e) => setExpectedAt(e.target.value)}
                />
              </Field>
              <div className="flex items-baseline justify-between border-t border-border pt-3">
                <span className="text-muted-foreground">Total</span>
                <span className="text-lg font-semibold tabular-nums">{money(displayedTotal(lines))}</span>
              </div>
            </CardContent>
          </Card>
          {order ? (
            <Actions
              order={order}
              outstandingQty={left}
              partly={partlyReceived(lines)}
              receiving={receiving}
              busy={busy}
              mayDelete={canAction(currentUser, "delete")}
              onOrdered={() => void run(() => api.setPurchaseOrderStatus(order.id, "ordered"))}
              onReceiveAll={() => void run(() => api.receivePurchaseOrder(order.id, employeeId))}
              onReceiveSome={() => {
                setToReceive(receivePreset(lines));
                setReceiving(true);
              }}
              onConfirmReceived={confirmReceived}
              onLeaveReceiving={() => setReceiving(false)}
              onCancelOrder={() => void run(() => api.cancelPurchaseOrder(order.id))}
              onDelete={() =>
                void run(
                  () => api.deletePurchaseOrder(order.id),
                  () => navigate("/purchase-orders"),
                )
              }
            />
          ) : null}
        </div>
      </div>
    </div>
  );
}

interface ActionsProps {
  order: PurchaseOrderDetail;
  outstandingQty: number;
  partly: boolean;
  receiving: boolean;
  busy: boolean;
  mayDelete: boolean;
  onOrdered: () => void;
  onReceiveAll: () => void;
  onReceiveSome: () => void;
  onConfirmReceived: () => void;
  onLeaveReceiving: () => void;
  onCancelOrder: () => void;
  onDelete: () => void;
}

function Actions(p: ActionsProps) {
  const s = p.order.status;
  const open = s === "draft" || s === "ordered";
  return (
    <Card>
      <CardContent className="flex flex-col gap-2 pt-5">
        {s === "draft" ? (
          <Button variant="secondary" disabled={p.busy} onClick={p.onOrdered}>
            Mark as ordered
          </Button>
        ) : null}
        {open && p.outstandingQty > 0 && !p.receiving ? (
          <>
            <Button disabled={p.busy} onClick={p.onReceiveAll}>
              Receive all remaining
            </Button>
            <Button variant="secondary" disabled={p.busy} onClick={p.onReceiveSome}>
              Receive some…
            </Button>
          </>
        ) : null}
        {p.receiving ? (
          <>
            <p className="text-sm text-muted-foreground">Enter the quantity arrived for each line, then confirm.</p>
            <Button disabled={p.busy} onClick={p.onConfirmReceived}>
              Confirm received
            </Button>
            <Button variant="ghost" onClick={p.onLeaveReceiving}>
              Cancel
            </Button>
          </>
        ) : null}
        {s === "received" && p.order.received_at ? (
          <p className="text-sm text-success">Received — stock updated.</p>
        ) : null}
        {s === "ordered" && p.partly && p.outstandingQty > 0 && !p.receiving ? (
          <p className="text-sm text-warning">
            Partially received — {p.outstandingQty} item(s) still outstanding.
          </p>
        ) : null}
        {open ? (
          <Button variant="secondary" disabled={p.busy} onClick={p.onCancelOrder}>
            Cancel order
          </Button>
        ) : null}
        {s !== "received" && p.mayDelete ? (
          <Button variant="danger" disabled={p.busy} onClick={p.onDelete}>
            Delete
          </Button>
        ) : null}
      </CardContent>
    </Card>
  );
}
