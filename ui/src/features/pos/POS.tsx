// The till: a cart built from the catalogue, free-text lines and job templates, an optional
// customer and repair, a discount, and payment in one or several tenders. A card tender is
// collected first when card payments are on; the sale is recorded once it is paid, and a paid
// collection stays with the cart, so a retry after a failed sale never charges the card again.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { Link2, Minus, Plus, Search, ShoppingCart, Trash2, UserPlus, X } from "lucide-react";
import { useApp } from "../../app/appContext";
import { Button, Card, CardContent, Input, PageHeader, Select, cn } from "../../components/ui";
import { toast } from "../../components/Toast";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import { formatPercent } from "../../lib/format";
import { round2 } from "../../lib/money";
import type { Customer, NewPayment, Product } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { useSettledText } from "../../lib/customerSearch";
import { discountAmount, type DiscountType } from "../../components/lines/discount";
import { storedFigures } from "../../components/lines/figures";
import { LineItemInput } from "../../components/lines/LineItemInput";
import { TemplatePicker } from "../../components/lines/TemplatePicker";
import { CardPaymentModal } from "./CardPaymentModal";
import {
  addProduct,
  cartQty,
  customLine,
  pickByCode,
  repairLines,
  repriceFee,
  saleItems,
  stockWarning,
  templateLines,
  type CartLine,
} from "./cart";
import { type CashInfo, type Confirmed } from "./saleMath";
import { TakePaymentModal } from "./TakePaymentModal";
import { useMoney } from "../../lib/useMoney";

export const POS_SEARCH_PAUSE_MS = 150;
const TILES = 40;

/** A card collection under way: the tenders it is for and the amount being charged now. */
interface Collection {
  tenders: NewPayment[];
  cash: CashInfo | null;
  amount: number;
}

const numberOrZero = (text: string) => {
  const n = Number(text);
  return text.trim() !== "" && Number.isFinite(n) ? n : 0;
};

export function POS() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const { settings, currentUser } = useApp();
  const money = useMoney();
  const mayDiscount = canAction(currentUser, "discount");

  const [lines, setLinesRaw] = useState<CartLine[]>(() => {
    const number = params.get("ticketNumber");
    return number ? repriceFee(repairLines(number, params.get("priority"), settings), settings) : [];
  });
  const setLines = (fn: (ls: CartLine[]) => CartLine[]) => setLinesRaw((ls) => repriceFee(fn(ls), settings));
  // An emptied cart is a new sale: card money paid for the old one does not carry over.
  useEffect(() => {
    if (lines.length === 0) setCardPaid(0);
  }, [lines.length]);
  useEffect(() => {
    setLinesRaw((ls) => repriceFee(ls, settings));
  }, [settings]);

  const [search, setSearch] = useState("");
  const [discountType, setDiscountType] = useState<DiscountType>("fixed");
  const [discountText, setDiscountText] = useState("");
  const [customer, setCustomer] = useState<Pick<Customer, "id" | "name" | "phone" | "email"> | null>(null);
  const ticketParam = params.get("ticket");
  const ticketId = ticketParam && Number.isFinite(Number(ticketParam)) ? Number(ticketParam) : null;
  const [customDesc, setCustomDesc] = useState("");
  const [customPrice, setCustomPrice] = useState("");
  const [cardOn, setCardOn] = useState(false);
  const [picking, setPicking] = useState(false);
  const [paying, setPaying] = useState(false);
  const [collection, setCollection] = useState<Collection | null>(null);
  // Card money the service has reported paid for this cart; it is never charged again.
  const [cardPaid, setCardPaid] = useState(0);
  const [collecting, setCollecting] = useState(false);
  const [busy, setBusy] = useState(false);
  const searchBox = useRef<HTMLInputElement>(null);

  const readCustomer = (id: number) =>
    api.getCustomer(id).then(
      (c) => setCustomer(c ? { id: c.id, name: c.name, phone: c.phone, email: c.email } : null),
      (e: unknown) => toast.error(errorText(e)),
    );

  useEffect(() => {
    api.paymentEnabled().then(
      (on) => setCardOn(on === true),
      () => setCardOn(false),
    );
    const c = params.get("customer");
    if (c && Number.isFinite(Number(c))) void readCustomer(Number(c));
    // Once, on opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const settled = useSettledText(search, POS_SEARCH_PAUSE_MS);
  const tiles = useLoad<Product[]>(
    () => (settled === undefined ? Promise.resolve([]) : api.listProducts(settled).then((r) => r.slice(0, TILES))),
    [settled],
    "silent",
  );

  const gross = useMemo(() => lines.reduce((s, l) => s + l.qty * l.unit_price, 0), [lines]);
  const discount = mayDiscount ? discountAmount(discountType, numberOrZero(discountText), gross) : 0;
  const figures = useMemo(
    () => storedFigures(lines, discount, settings.tax_rate, settings.tax_after_discount ?? false),
    [lines, discount, settings.tax_rate, settings.tax_after_discount],
  );

  const add = (p: Product) => setLines((ls) => addProduct(ls, p));

  const lookUp = async () => {
    const text = search.trim();
    if (text === "") return;
    try {
      const found = await api.listProducts(text);
      const picked = pickByCode(text, found);
      if ("error" in picked) {
        toast.error(picked.error);
        return;
      }
      add(picked.product);
      setSearch("");
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  const addCustom = () => {
    if (customDesc.trim() === "") return;
    setLines((ls) => [...ls, customLine(customDesc, numberOrZero(customPrice))]);
    setCustomDesc("");
    setCustomPrice("");
  };

  // Stable, so that a change to one line redraws only that line.
  const setQty = useCallback(
    (key: string, value: number) =>
      setLinesRaw((ls) => repriceFee(ls.map((l) => (l.key === key ? { ...l, qty: cartQty(value) } : l)), settings)),
    [settings],
  );
  const removeLine = useCallback(
    (key: string) => setLinesRaw((ls) => repriceFee(ls.filter((l) => l.key !== key), settings)),
    [settings],
  );

  const record = async (tenders: NewPayment[], cash: CashInfo | null) => {
    setBusy(true);
    try {
      const id = await api.createSale({
        customer_id: customer?.id ?? null,
        ticket_id: ticketId,
        employee_id: currentUser?.id ?? null,
        discount,
        tax_rate: settings.tax_rate,
        items: saleItems(lines),
        payments: tenders,
        note: null,
      });
      setPaying(false);
      navigate(`/sales/${id}/receipt`, { state: cash ?? undefined });
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const onConfirm = ({ tenders, cash }: Confirmed) => {
    const card = tenders.filter((t) => t.method === "card");
    if (!cardOn || card.length === 0) {
      void record(tenders, cash);
      return;
    }
    const amount = round2(card.reduce((s, t) => s + t.amount, 0)) || figures.total;
    const toCollect = round2(amount - cardPaid);
    if (toCollect <= 0.005) {
      void record(tenders, cash);
      return;
    }
    setPaying(false);
    setCollection({ tenders, cash, amount: toCollect });
    setCollecting(true);
  };

  const onCardPaid = async () => {
    if (!collection) return;
    setCardPaid((p) => round2(p + collection.amount));
    await record(collection.tenders, collection.cash);
  };

  const discountLabel =
    discountType === "percent" && numberOrZero(discountText) > 0 ? `(−${money(discount)})` : null;

  return (
    <div>
      <PageHeader title="Point of Sale" />
      <div className="grid gap-5 lg:grid-cols-[minmax(0,1fr)_24rem]">
        <div className="flex min-w-0 flex-col gap-4">
          <div className="flex flex-col gap-3">
            <div>
              <TemplatePicker onApply={(items) => setLines((ls) => [...ls, ...templateLines(items)])} />
            </div>
            <div className="relative">
              <Search
                className="pointer-events-none absolute top-1/2 left-3.5 h-4 w-4 -translate-y-1/2 text-muted-foreground"
                aria-hidden="true"
              />
              <Input
                ref={searchBox}
                autoFocus
                aria-label="Search products"
                placeholder="Search products, parts, services… (or scan a barcode)"
                className="pl-10"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    void lookUp();
                  }
                }}
              />
            </div>
          </div>
          {/* As many columns of tiles as the room holds, each wide enough for a name's words and a large price. */}
          <div className="grid grid-cols-[repeat(auto-fill,minmax(min(9rem,100%),1fr))] gap-2">
            {(tiles.data ?? []).map((p) => (
              <button
                key={p.id}
                type="button"
                title={p.name}
                onClick={() => add(p)}
                className="flex min-h-20 flex-col justify-between gap-1 rounded-lg border border-border bg-surface p-3 text-left shadow-sm transition-colors hover:bg-surface-muted focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
              >
                <span className="line-clamp-2 font-medium [overflow-wrap:anywhere]">{p.name}</span>
                <span className="text-sm tabular-nums text-muted-foreground [overflow-wrap:anywhere]">{money(p.price)}</span>
              </button>
            ))}
          </div>
          <Card>
            <CardContent className="pt-5">
              <h2 className="mb-3 font-semibold">Add a custom item</h2>
              <div className="flex flex-wrap items-start gap-2">
                <LineItemInput
                  className="min-w-48 flex-1"
                  placeholder="Description"
                  value={customDesc}
                  onChange={setCustomDesc}
                  onPick={(s) => {
                    setCustomDesc(s.description);
                    setCustomPrice(s.unit_price === 0 ? "" : String(s.unit_price));
                  }}
                  onEnter={addCustom}
                />
                <Input
                  type="number"
                  step={0.01}
                  aria-label="Price"
                  placeholder="Price"
                  className="w-32"
                  value={customPrice}
                  onChange={(e) => setCustomPrice(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      addCustom();
                    }
                  }}
                />
                <Button aria-label="Add custom item" disabled={customDesc.trim() === ""} onClick={addCustom}>
                  <Plus className="h-5 w-5" aria-hidden="true" />
                </Button>
              </div>
            </CardContent>
          </Card>
        </div>

        {/* The cart stays in view beside the catalogue; its lines scroll, the totals and Charge do not. */}
        <Card className="flex min-h-0 flex-col self-start lg:sticky lg:top-0 lg:max-h-[calc(100cqh-10.5rem)]">
          <div className="flex items-center justify-between gap-2 border-b border-border px-4 py-3">
            <div className="min-w-0">
              {customer ? (
                <span className="flex items-center gap-1">
                  <span className="truncate font-medium">{customer.name}</span>
                  <Button variant="ghost" size="sm" aria-label="Remove customer" onClick={() => setCustomer(null)}>
                    <X className="h-4 w-4" aria-hidden="true" />
                  </Button>
                </span>
              ) : (
                <Button variant="secondary" size="sm" onClick={() => setPicking(true)}>
                  <UserPlus className="h-4 w-4" aria-hidden="true" />
                  Add customer
                </Button>
              )}
              {ticketId !== null ? (
                <span className="mt-1 flex items-center gap-1 text-xs text-muted-foreground">
                  <Link2 className="h-3.5 w-3.5" aria-hidden="true" />
                  Linked to repair
                </span>
              ) : null}
            </div>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-4 py-2">
            {lines.length === 0 ? (
              <div className="flex flex-col items-center gap-2 py-10 text-center text-muted-foreground">
                <ShoppingCart className="h-8 w-8" aria-hidden="true" />
                Add items to start a sale
              </div>
            ) : (
              <ul className="divide-y divide-border" aria-label="Cart">
                {lines.map((l) => (
                  <CartRow key={l.key} line={l} onQty={setQty} onRemove={removeLine} />
                ))}
              </ul>
            )}
          </div>
          <dl className="grid grid-cols-[1fr_auto] items-center gap-x-3 gap-y-2 border-t border-border px-4 py-3 text-sm">
            <dt className="text-muted-foreground">Subtotal</dt>
            <dd className="text-right tabular-nums">{money(figures.subtotal)}</dd>
            <dt className="flex flex-wrap items-center gap-2 text-muted-foreground">
              Discount {discountLabel}
            </dt>
            <dd className="flex items-center justify-end gap-1">
              <Select
                aria-label="Discount type"
                className="h-9 w-16 px-2"
                disabled={!mayDiscount}
                value={discountType}
                onChange={(e) => setDiscountType(e.target.value as DiscountType)}
              >
                <option value="fixed">{settings.currency_symbol}</option>
                <option value="percent">%</option>
              </Select>
              <Input
                type="number"
                step={0.01}
                aria-label="Discount"
                className="h-9 w-24 px-2 text-right"
                disabled={!mayDiscount}
                title={mayDiscount ? undefined : "You're not allowed to give discounts."}
                value={discountText}
                onChange={(e) => setDiscountText(e.target.value)}
              />
            </dd>
            <dt className="text-muted-foreground">
              {settings.tax_label} ({formatPercent(settings.tax_rate)})
            </dt>
            <dd className="text-right tabular-nums">{money(figures.tax)}</dd>
            <dt className="text-base font-semibold">Total</dt>
            <dd className="text-right text-xl font-semibold tabular-nums">{money(figures.total)}</dd>
            {cardPaid > 0 ? (
              <>
                <dt className="text-success">Card payment received</dt>
                <dd className="text-right tabular-nums text-success">{money(cardPaid)}</dd>
              </>
            ) : null}
          </dl>
          <div className="px-4 pb-4">
            <Button size="lg" className={cn("w-full")} disabled={lines.length === 0 || busy} onClick={() => setPaying(true)}>
              Charge {money(figures.total)}
            </Button>
          </div>
        </Card>
      </div>

      <TakePaymentModal
        open={paying}
        total={figures.total}
        busy={busy}
        onCancel={() => setPaying(false)}
        onConfirm={onConfirm}
      />
      <CardPaymentModal
        open={collecting && collection !== null}
        amount={collection?.amount ?? 0}
        description="Point of sale"
        reference="pos-sale"
        customerPhone={customer?.phone || null}
        customerEmail={customer?.email || null}
        onClose={() => {
          setCollecting(false);
          searchBox.current?.focus();
        }}
        onPaid={onCardPaid}
      />
      <CustomerPickerModal
        open={picking}
        onClose={() => setPicking(false)}
        onPick={(id) => {
          setPicking(false);
          void readCustomer(id);
        }}
      />
    </div>
  );
}

interface CartRowProps {
  line: CartLine;
  onQty: (key: string, qty: number) => void;
  onRemove: (key: string) => void;
}

const CartRow = memo(function CartRow({ line: l, onQty, onRemove }: CartRowProps) {
  const money = useMoney();
  const warning = stockWarning(l);
  return (
    <li className="py-2.5">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="break-words font-medium">{l.description}</div>
          <div className="text-sm text-muted-foreground">{money(l.unit_price)} each</div>
        </div>
        <div className="text-right">
          <div className="font-medium tabular-nums">{money(l.qty * l.unit_price)}</div>
          {warning ? <div className="text-xs text-warning">{warning}</div> : null}
        </div>
      </div>
      <div className="mt-1.5 flex items-center gap-1">
        <Button variant="ghost" size="sm" aria-label="Decrease quantity" onClick={() => onQty(l.key, l.qty - 1)}>
          <Minus className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Input
          type="number"
          min={1}
          aria-label="Quantity"
          className="h-9 w-16 px-2 text-center"
          value={l.qty}
          onFocus={(e) => e.target.select()}
          onChange={(e) => onQty(l.key, e.target.value === "" ? Number.NaN : Number(e.target.value))}
        />
        <Button variant="ghost" size="sm" aria-label="Increase quantity" onClick={() => onQty(l.key, l.qty + 1)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Button variant="ghost" size="sm" aria-label="Remove" className="ml-auto" onClick={() => onRemove(l.key)}>
          <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
        </Button>
      </div>
    </li>
  );
});
