// The sale being built at the till: its lines (the urgent-repair fee following them), the
// customer and repair it is for, the discount, and the figures the core will store for it. A
// repair charged from its page opens the till with its lines, customer and repair filled in.
// While a card payment is held for a cart, the draft is that cart and nothing changes it; a cart
// let go unpaid is restored as it stood.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import type { Customer, Product, TemplateItem } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import type { DiscountType } from "../../components/lines/discount";
import { shownFigures, type StoredFigures } from "../../components/lines/figures";
import { useRefusedQtys } from "../../components/lines/QtyField";
import { addProduct, cartQty, customLine, repairLines, repriceFee, templateLines, type CartLine } from "./cart";
import type { HeldCart } from "./heldPayment";
import { amountOf } from "./saleMath";

/** What the till shows and sends of the sale's customer. */
export type SaleCustomer = Pick<Customer, "id" | "name" | "phone" | "email">;

export interface SaleDraft {
  lines: CartLine[];
  addProduct: (p: Product) => void;
  addCustom: (description: string, price: number) => void;
  addTemplate: (items: TemplateItem[]) => void;
  /** Stable, so that a change to one line redraws only that line. */
  setQty: (key: string, qty: number) => void;
  /** True while a line's quantity box holds a typed text it refused: the sale waits for it. */
  qtyRefused: boolean;
  /** The `onRefused` of a line's quantity box (stable for each line). */
  reportQty: (key: string) => (refused: boolean) => void;
  removeLine: (key: string) => void;
  customer: SaleCustomer | null;
  /** The customer the sale is recorded for. */
  customerId: number | null;
  /** Reads the chosen customer and puts them on the sale. */
  pickCustomer: (id: number) => void;
  removeCustomer: () => void;
  /** The repair the sale settles, when it was charged from one. */
  ticketId: number | null;
  mayDiscount: boolean;
  discountType: DiscountType;
  setDiscountType: (type: DiscountType) => void;
  /** The discount as typed. */
  discountText: string;
  setDiscountText: (text: string) => void;
  /** The discount amount the sale carries: 0 for an employee who may not give one. */
  discount: number;
  figures: StoredFigures;
  /** The cart as it stands, to bind to a card payment. */
  snapshot: () => HeldCart;
  /** An empty cart for a new sale. */
  clear: () => void;
  /** The cart as it stood when it was bound, free to change again. */
  restore: (cart: HeldCart) => void;
}

const idParam = (text: string | null) => (text && Number.isFinite(Number(text)) ? Number(text) : null);

export function useSaleDraft(bound: HeldCart | null = null): SaleDraft {
  const [params] = useSearchParams();
  const { settings, currentUser } = useApp();
  const mayDiscount = canAction(currentUser, "discount");
  // Every change asks this first: a bound cart takes none, whichever control it came from.
  const isBound = useRef(bound !== null);
  isBound.current = bound !== null;

  const [ownLines, setLinesRaw] = useState<CartLine[]>(() => {
    const number = params.get("ticketNumber");
    return number ? repriceFee(repairLines(number, params.get("priority"), settings), settings) : [];
  });
  useEffect(() => {
    setLinesRaw((ls) => repriceFee(ls, settings));
  }, [settings]);
  const change = useCallback(
    (fn: (ls: CartLine[]) => CartLine[]) => {
      if (!isBound.current) setLinesRaw((ls) => repriceFee(fn(ls), settings));
    },
    [settings],
  );
  const setQty = useCallback(
    (key: string, value: number) => change((ls) => ls.map((l) => (l.key === key ? { ...l, qty: cartQty(value) } : l))),
    [change],
  );
  const removeLine = useCallback((key: string) => change((ls) => ls.filter((l) => l.key !== key)), [change]);
  const qtys = useRefusedQtys();
  const lines = bound?.lines ?? ownLines;

  // The customer is read when chosen, and on opening when the address names one.
  const [ownCustomerId, setCustomerId] = useState<number | null>(() => idParam(params.get("customer")));
  const customerId = bound ? bound.customerId : ownCustomerId;
  const read = useLoad<{ id: number | null; customer: SaleCustomer | null }>(
    async () => {
      const c = customerId === null ? null : await api.getCustomer(customerId);
      return { id: customerId, customer: c ? { id: c.id, name: c.name, phone: c.phone, email: c.email } : null };
    },
    [customerId],
    "notice",
  );
  // Until the chosen customer's answer is in, the sale has none; a bound cart keeps the one it had.
  const customer = read.data?.id === customerId ? read.data.customer : null;
  const pickCustomer = (id: number) => {
    if (isBound.current) return;
    // Choosing again the customer whose reading failed reads them again.
    if (id === customerId) void read.reload();
    else setCustomerId(id);
  };
  const [ownTicketId, setTicketId] = useState(() => idParam(params.get("ticket")));
  const ticketId = bound ? bound.ticketId : ownTicketId;

  const [ownDiscountType, setDiscountType] = useState<DiscountType>("fixed");
  const [ownDiscountText, setDiscountText] = useState("");
  const discountType = bound?.discountType ?? ownDiscountType;
  const discountText = bound?.discountText ?? ownDiscountText;
  // An employee who may not give a discount sends none, whatever the box holds.
  const discountValue = mayDiscount ? amountOf(discountText) : 0;
  const figures = useMemo(
    () => shownFigures(lines, discountType, discountValue, settings.tax_rate, settings.tax_after_discount ?? false),
    [lines, discountType, discountValue, settings.tax_rate, settings.tax_after_discount],
  );
  const saleCustomerId = bound ? bound.customerId : (customer?.id ?? null);
  const unlessBound =
    <T,>(set: (v: T) => void) =>
    (v: T) => {
      if (!isBound.current) set(v);
    };

  return {
    lines,
    addProduct: (p) => change((ls) => addProduct(ls, p)),
    addCustom: (description, price) => change((ls) => [...ls, customLine(description, price)]),
    addTemplate: (items) => change((ls) => [...ls, ...templateLines(items)]),
    setQty,
    qtyRefused: qtys.any,
    reportQty: qtys.report,
    removeLine,
    customer,
    customerId: saleCustomerId,
    pickCustomer,
    removeCustomer: () => unlessBound(setCustomerId)(null),
    ticketId,
    mayDiscount,
    discountType,
    setDiscountType: unlessBound(setDiscountType),
    discountText,
    setDiscountText: unlessBound(setDiscountText),
    discount: figures.discount,
    figures,
    snapshot: () => ({ lines, discountType, discountText, customerId: saleCustomerId, ticketId }),
    clear: () => {
      setLinesRaw([]);
      setCustomerId(null);
      setTicketId(null);
      setDiscountType("fixed");
      setDiscountText("");
    },
    restore: (cart) => {
      setLinesRaw(repriceFee(cart.lines, settings));
      setCustomerId(cart.customerId);
      setTicketId(cart.ticketId);
      setDiscountType(cart.discountType);
      setDiscountText(cart.discountText);
    },
  };
}
