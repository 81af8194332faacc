// The order a purchase-order page works on: the stored order with the suppliers to choose from,
// and the draft the page edits (lines, supplier, note, expected date), taken from the stored order
// each time it loads. Changes to the order run one at a time; a failure is a notice, a success
// loads the order again. The address "new" is an order not created yet.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { dateError } from "../../lib/dates";
import type { Product, PurchaseOrderDetail, Supplier } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { lineKey, linesOf, newPO, type OrderLine } from "./orderRules";
import { useRefusedQtys } from "../../components/lines/QtyField";

export interface PurchaseOrderDraft {
  /** The order's address parameter: a new one is another order. */
  idParam: string | undefined;
  isNew: boolean;
  /** The stored order's id; null for a new order. */
  id: number | null;
  /** The stored order; null until it has loaded, and for a new order. */
  order: PurchaseOrderDetail | null;
  /** Why the stored order can't be shown ("Not found." for an address that names none), while
   * it can't; null while it loads and once it is shown. */
  unreadable: string | null;
  suppliers: Supplier[];
  /** True for a new order and a draft: its lines, supplier, note and date can be changed. */
  editable: boolean;
  lines: OrderLine[];
  supplierId: string;
  setSupplierId: (id: string) => void;
  note: string;
  setNote: (note: string) => void;
  expectedAt: string;
  setExpectedAt: (date: string) => void;
  addProduct: (p: Product) => void;
  changeLine: (key: string, patch: Partial<OrderLine>) => void;
  removeLine: (key: string) => void;
  /** Creates the order, or saves the draft's changes; nothing without lines, or while a typed
   *  quantity is refused. */
  save: () => void;
  /** True while a quantity box of the page (a line's, or one of a delivery) holds a refused text. */
  qtyRefused: boolean;
  /** The `onRefused` of one quantity box of the page, by its own key. */
  reportQty: (key: string) => (refused: boolean) => void;
  /** The signed-in employee, named by the order's changes. */
  employeeId: number | null;
  /** True while a change of the order runs. */
  busy: boolean;
  /** Runs one change of the order, then `after` (by default the order loads again). */
  act: (work: () => Promise<unknown>, after?: () => Promise<void> | void) => Promise<void>;
}

/**
 * The order an address's id names, or null when there is none: an id that is not a whole
 * number names no order and is not asked for.
 */
export function readOrder(idParam: string | undefined): Promise<PurchaseOrderDetail | null> {
  const n = Number(idParam);
  if (!Number.isSafeInteger(n) || n <= 0) return Promise.resolve(null);
  return api.getPurchaseOrder(n);
}

export function usePurchaseOrderDraft(idParam: string | undefined): PurchaseOrderDraft {
  const isNew = idParam === "new";
  const id = isNew ? null : Number(idParam);
  const navigate = useNavigate();
  const { currentUser } = useApp();
  const employeeId = currentUser?.id ?? null;
  const { busy, run } = useAction();

  const suppliers = useLoad<Supplier[]>(() => api.listSuppliers(), [idParam], "notice");
  const stored = useLoad<PurchaseOrderDetail | null>(
    () => (isNew ? Promise.resolve(null) : readOrder(idParam)),
    [idParam],
    "notice",
  );

  const [order, setOrder] = useState<PurchaseOrderDetail | null>(null);
  const [lines, setLines] = useState<OrderLine[]>([]);
  const [supplierId, setSupplierId] = useState("");
  const [note, setNote] = useState("");
  const [expectedAt, setExpectedAt] = useState("");

  // A new address is another order: nothing of the last one stays shown while it loads.
  useEffect(() => {
    setOrder(null);
    setLines([]);
    setSupplierId("");
    setNote("");
    setExpectedAt("");
  }, [idParam]);

  // Each answer replaces the draft with what is stored.
  useEffect(() => {
    const o = stored.data;
    if (o === undefined) return;
    setOrder(o);
    if (o) {
      setLines(linesOf(o));
      setSupplierId(o.supplier_id != null ? String(o.supplier_id) : "");
      setNote(o.note ?? "");
      setExpectedAt(o.expected_at ?? "");
    }
  }, [stored.data]);

  const reload = async () => {
    await suppliers.reload();
    await stored.reload();
  };

  const act = (work: () => Promise<unknown>, after: () => Promise<void> | void = reload) =>
    run(async () => {
      await work();
      await after();
    });

  const qtys = useRefusedQtys();
  const save = () => {
    if (lines.length === 0 || qtys.any) return;
    const wrongDate = dateError(expectedAt, true);
    if (wrongDate) {
      void act(() => Promise.reject(new Error(wrongDate)), () => undefined);
      return;
    }
    const po = newPO(supplierId, employeeId, note, expectedAt, lines);
    if (id === null) {
      void act(async () => {
        const newId = await api.createPurchaseOrder(po);
        navigate(`/purchase-orders/${newId}`, { replace: true });
      }, () => undefined);
    } else {
      void act(() => api.updatePurchaseOrder(id, po));
    }
  };

  let unreadable: string | null = null;
  if (!isNew && order === null && !stored.loading) {
    unreadable = stored.error ?? (stored.data === null ? "Not found." : null);
  }

  return {
    idParam,
    isNew,
    id,
    order,
    unreadable,
    suppliers: suppliers.data ?? [],
    editable: isNew || order?.status === "draft",
    lines,
    supplierId,
    setSupplierId,
    note,
    setNote,
    expectedAt,
    setExpectedAt,
    addProduct: (p) =>
      setLines((ls) => [
        ...ls,
        { key: lineKey(), id: null, product_id: p.id, description: p.name, qty: 1, unit_cost: p.cost, qty_received: 0 },
      ]),
    changeLine: (key, patch) => setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l))),
    removeLine: (key) => setLines((ls) => ls.filter((x) => x.key !== key)),
    save,
    qtyRefused: qtys.any,
    reportQty: qtys.report,
    employeeId,
    busy,
    act,
  };
}
