// One quote or invoice: written and changed while it is a draft, then sent, paid by hand or by
// a card link, converted to an invoice, turned into a repair, printed or deleted. The totals
// shown while editing are the page's own; the core stores the real figures on save.
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { ArrowLeft, CreditCard, Minus, Plus, Printer, Search, Send, X } from "lucide-react";
import { useApp } from "../../app/App";
import { Checkbox } from "../../components/Checkbox";
import { confirm } from "../../components/Confirm";
import { toast } from "../../components/Toast";
import { Badge, Button, Card, CardContent, CardHeader, CardTitle, Input, Label, PageHeader, Select, Textarea } from "../../components/ui";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import { formatMoney, formatPercent } from "../../lib/format";
import type { DocumentDetail, Product, TemplateItem } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { CustomerPickerModal } from "../customers/CustomerPickerModal";
import { CardPaymentModal } from "../pos/CardPaymentModal";
import { expeditedFeeAmount } from "../repairs/itemTerms";
import { discountAmount, type DiscountType } from "./lines/discount";
import { LineItemInput } from "./lines/LineItemInput";
import { TemplatePicker } from "./lines/TemplatePicker";
import { RecordPaymentModal } from "./RecordPaymentModal";
import { documentStatusDisplay, kindWord, listPath, shownTotals } from "./documentRules";

interface Line extends TemplateItem {
  key: number;
}

let nextKey = 1;
const keyed = (item: TemplateItem): Line => ({
  product_id: item.product_id ?? null,
  description: item.description,
  kind: item.kind,
  qty: item.qty,
  unit_price: item.unit_price,
  taxable: item.taxable,
  key: nextKey++,
});

const num = (text: string) => {
  const n = Number(text);
  return text.trim() === "" || !Number.isFinite(n) ? 0 : n;
};

/** Holds the first expedited line at the shop's percentage of the other lines, when it charges one. */
export function withExpeditedFee<L extends TemplateItem>(lines: L[], settings: Parameters<typeof expeditedFeeAmount>[0]): L[] {
  if (settings.expedited_fee_mode !== "percent") return lines;
  const at = lines.findIndex((l) => l.kind === "expedited");
  if (at < 0) return lines;
  const base = lines.reduce((s, l, i) => (i === at ? s : s + l.qty * l.unit_price), 0);
  const fee = expeditedFeeAmount(settings, base);
  const line = lines[at];
  if (line.qty === 1 && Math.abs(line.unit_price - fee) < 0.005) return lines;
  return lines.map((l, i) => (i === at ? { ...l, qty: 1, unit_price: fee } : l));
}

export function DocumentPage({ kind = "invoice" }: { kind?: string }) {
  const { id } = useParams();
  return <DocumentView key={`${kind}:${id}`} kind={kind} id={id ?? "new"} />;
}

function DocumentView({ kind, id }: { kind: string; id: string }) {
  const navigate = useNavigate();
  const { settings, currentUser } = useApp();
  const symbol = typeof settings.currency_symbol === "string" ? settings.currency_symbol : "$";
  const money = (n: number) => formatMoney(n, symbol);
  const taxRate = typeof settings.tax_rate === "number" ? settings.tax_rate : 0;
  const creating = id === "new";
  const W = kindWord(kind);
  const w = W.toLowerCase();
  const path = listPath(kind);
  const isQuote = kind === "quote";

  const [doc, setDoc] = useState<DocumentDetail | null>(null);
  const [lines, setLinesRaw] = useState<Line[]>([]);
  const [customerId, setCustomerId] = useState<number | null>(null);
  const [customerName, setCustomerName] = useState<string | null>(null);
  const [discountType, setDiscountType] = useState<DiscountType>("fixed");
  const [discountText, setDiscountText] = useState("");
  const [note, setNote] = useState("");
  const [date, setDate] = useState("");
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<Product[]>([]);
  const [custom, setCustom] = useState("");
  const [customPrice, setCustomPrice] = useState("");
  const [cardsOn, setCardsOn] = useState(false);
  const [busy, setBusyState] = useState(false);
  const busyRef = useRef(false);
  const [dialog, setDialog] = useState<"customer" | "payment" | "card" | null>(null);
  const reconciled = useRef(false);

  const editable = creating || doc?.status === "draft";
  const setLines = useCallback(
    (change: (ls: Line[]) => Line[]) => setLinesRaw((ls) => withExpeditedFee(change(ls), settings)),
    [settings],
  );

  const load = useCallback(async () => {
    if (creating) return;
    try {
      const d = await api.getDocument(Number(id));
      if (!d) return;
      setDoc(d);
      setLinesRaw(d.items.map(keyed));
      setCustomerId(d.customer_id ?? null);
      setCustomerName(d.customer_name ?? null);
      setDiscountType("fixed");
      setDiscountText(d.discount ? String(d.discount) : "");
      setNote(d.note ?? "");
      setDate((isQuote ? d.valid_until : d.due_at) ?? "");
    } catch {
      // The page stays as it was.
    }
  }, [creating, id, isQuote]);

  useEffect(() => {
    void load();
    api.paymentEnabled().then(
      (on) => setCardsOn(on === true),
      () => {},
    );
  }, [load]);

  // Card payments made through a link while the invoice was closed are picked up on opening.
  useEffect(() => {
    if (!doc || isQuote || !cardsOn || doc.balance <= 0 || reconciled.current) return;
    reconciled.current = true;
    api.reconcileDocumentPayments(doc.id).then(
      (amount) => {
        if (amount > 0) void load();
      },
      () => {},
    );
  }, [doc, isQuote, cardsOn, load]);

  useEffect(() => {
    if (!editable) return;
    let live = true;
    const timer = setTimeout(() => {
      api.listProducts(query).then(
        (list) => live && setFound(Array.isArray(list) ? list.slice(0, 24) : []),
        () => {},
      );
    }, 150);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, editable]);

  /** Runs one action under the page's busy flag, set before the first call. */
  const run = async (action: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusyState(true);
    try {
      await action();
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      busyRef.current = false;
      setBusyState(false);
    }
  };

  const totals = shownTotals(lines, discountType, num(discountText), taxRate, settings.tax_after_discount === true);
  const mayDiscount = canAction(currentUser, "discount");

  const save = () =>
    run(async () => {
      if (lines.length === 0) return;
      const trimmed = note.trim();
      const input = {
        kind,
        customer_id: customerId,
        ticket_id: doc?.ticket_id ?? null,
        employee_id: currentUser?.id ?? null,
        discount: discountAmount(discountType, num(discountText), totals.subtotal),
        tax_rate: taxRate,
        note: trimmed === "" ? null : trimmed,
        valid_until: isQuote && date !== "" ? date : null,
        due_at: !isQuote && date !== "" ? date : null,
        items: lines.map(({ product_id, description, kind: k, qty, unit_price, taxable }) => ({
          product_id: product_id ?? null,
          description,
          kind: k,
          qty,
          unit_price,
          taxable,
        })),
      };
      if (creating) {
        const newId = await api.createDocument(input);
        navigate(`${path}/${newId}`);
      } else if (doc) {
        await api.updateDocument(doc.id, input);
        await load();
      }
    });

  const pickCustomer = async (picked: number) => {
    setDialog(null);
    setCustomerId(picked);
    setCustomerName(null);
    try {
      const c = await api.getCustomer(picked);
      setCustomerName(c?.name ?? null);
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  const remove = async () => {
    if (!doc) return;
    const ok = await confirm({
      title: `Delete this ${w}?`,
      message: "This can't be undone.",
      confirmText: "Delete",
      danger: true,
    });
    if (!ok) return;
    await run(async () => {
      await api.deleteDocument(doc.id);
      navigate(path);
    });
  };

  const checkPayment = () =>
    run(async () => {
      if (!doc) return;
      const amount = await api.reconcileDocumentPayments(doc.id);
      await load();
      if (amount > 0) toast.success(`${money(amount)} card payment recorded.`);
      else toast("No new card payment yet.");
    });

  if (!creating && !doc) return <div className="py-10 text-center text-muted-foreground">Loading…</div>;
  const badge = doc ? documentStatusDisplay(doc.status) : null;
  const payable = !!doc && !isQuote && doc.status !== "void" && doc.balance > 0;

  return (
    <div>
      <Link
        to={path}
        className="mb-3 inline-flex items-center gap-1.5 rounded-sm text-sm text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        <ArrowLeft className="h-4 w-4" aria-hidden="true" />
        {`All ${w}s`}
      </Link>
      <PageHeader
        className="flex-wrap"
        title={creating || !doc ? `New ${w}` : `${W} #${doc.number}`}
        action={
          <div className="flex flex-wrap items-center gap-2">
            {badge && <Badge tone={badge.tone}>{badge.label}</Badge>}
            {doc && (
              <Button variant="secondary" onClick={() => navigate(`/documents/${doc.id}/print`)}>
                <Printer className="h-4 w-4" aria-hidden="true" />
                Print
              </Button>
            )}
            {editable && (
              <Button disabled={busy || lines.length === 0} onClick={() => void save()}>
                {busy ? "Saving…" : creating ? "Create" : "Save"}
              </Button>
            )}
          </div>
        }
      />
      <div className="@container">
        <div className="grid grid-cols-1 gap-5 @3xl:grid-cols-3">
          <div className="flex min-w-0 flex-col gap-5 @3xl:col-span-2">
            {editable && (
              <Card>
                <CardContent className="flex flex-col gap-3 pt-5">
                  <div className="flex flex-wrap gap-2">
                    <TemplatePicker onApply={(items) => setLines((ls) => [...ls, ...items.map(keyed)])} />
                    <div className="relative min-w-48 flex-1">
                      <Search className="pointer-events-none absolute left-3 top-3.5 h-4 w-4 text-muted-foreground" aria-hidden="true" />
                      <Input
                        className="pl-9"
                        aria-label="Search products to add…"
                        placeholder="Search products to add…"
                        value={query}
                        onChange={(e) => setQuery(e.target.value)}
                      />
                      {query !== "" && found.length > 0 && (
                        <ul className="absolute inset-x-0 top-full z-10 mt-1 max-h-72 overflow-y-auto rounded-md border border-border bg-surface shadow-lg">
                          {found.map((p) => (
                            <li key={p.id}>
                              <button
                                type="button"
                                className="flex w-full items-center justify-between gap-3 px-3 py-2 text-left hover:bg-surface-muted focus-visible:bg-surface-muted focus-visible:outline-none"
                                onClick={() => {
                                  setLines((ls) => [
                                    ...ls,
                                    keyed({ product_id: p.id, description: p.name, kind: p.kind, qty: 1, unit_price: p.price, taxable: p.taxable }),
                                  ]);
                                  setQuery("");
                                }}
                              >
                                <span className="min-w-0 truncate">{p.name}</span>
                                <span className="shrink-0 text-sm text-muted-foreground">{money(p.price)}</span>
                              </button>
                            </li>
                          ))}
                        </ul>
                      )}
                    </div>
                  </div>
                  <div className="flex gap-2">
                    <LineItemInput
                      className="min-w-0 flex-1"
                      value={custom}
                      onChange={setCustom}
                      placeholder="Or add a custom line…"
                      onPick={(s) => {
                        setCustom(s.description);
                        setCustomPrice(String(s.unit_price));
                      }}
                    />
                    <Input
                      className="w-28"
                      type="number"
                      step="0.01"
                      aria-label="Price"
                      placeholder="Price"
                      value={customPrice}
                      onChange={(e) => setCustomPrice(e.target.value)}
                    />
                    <Button
                      variant="secondary"
                      aria-label="Add line item"
                      disabled={custom.trim() === ""}
                      onClick={() => {
                        setLines((ls) => [
                          ...ls,
                          keyed({ product_id: null, description: custom.trim(), kind: "custom", qty: 1, unit_price: num(customPrice), taxable: true }),
                        ]);
                        setCustom("");
                        setCustomPrice("");
                      }}
                    >
                      <Plus className="h-4 w-4" aria-hidden="true" />
                    </Button>
                  </div>
                </CardContent>
              </Card>
            )}
            <Card>
              <CardContent className="pt-5">
                {lines.length === 0 ? (
                  <p className="text-muted-foreground">No line items yet.</p>
                ) : (
                  <ul className="divide-y divide-border">
                    {lines.map((l) =>
                      editable ? (
                        <li key={l.key} className="flex flex-wrap items-center gap-2 py-2">
                          <Input
                            className="min-w-40 flex-1"
                            aria-label="Description"
                            value={l.description}
                            onChange={(e) =>
                              setLines((ls) => ls.map((x) => (x.key === l.key ? { ...x, description: e.target.value } : x)))
                            }
                          />
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label="Less"
                            onClick={() => setLines((ls) => ls.map((x) => (x.key === l.key ? { ...x, qty: Math.max(1, x.qty - 1) } : x)))}
                          >
                            <Minus className="h-4 w-4" aria-hidden="true" />
                          </Button>
                          <span className="w-8 text-center tabular-nums">{l.qty}</span>
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label="More"
                            onClick={() => setLines((ls) => ls.map((x) => (x.key === l.key ? { ...x, qty: x.qty + 1 } : x)))}
                          >
                            <Plus className="h-4 w-4" aria-hidden="true" />
                          </Button>
                          <Input
                            className="w-28"
                            type="number"
                            step="0.01"
                            aria-label="Unit price"
                            value={String(l.unit_price)}
                            onChange={(e) =>
                              setLines((ls) => ls.map((x) => (x.key === l.key ? { ...x, unit_price: num(e.target.value) } : x)))
                            }
                          />
                          <Checkbox
                            label="Taxable"
                            checked={l.taxable}
                            onChange={(e) =>
                              setLines((ls) => ls.map((x) => (x.key === l.key ? { ...x, taxable: e.target.checked } : x)))
                            }
                          />
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label="Remove"
                            onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}
                          >
                            <X className="h-4 w-4" aria-hidden="true" />
                          </Button>
                        </li>
                      ) : (
                        <li key={l.key} className="flex items-baseline gap-3 py-2">
                          <span className="min-w-0 flex-1 break-words">{l.description}</span>
                          <span className="shrink-0 text-muted-foreground tabular-nums">{`× ${l.qty}`}</span>
                          <span className="w-28 shrink-0 text-right tabular-nums">{money(l.qty * l.unit_price)}</span>
                        </li>
                      ),
                    )}
                  </ul>
                )}
              </CardContent>
            </Card>
            <Card>
              <CardHeader>
                <CardTitle>Notes</CardTitle>
              </CardHeader>
              <CardContent>
                {editable ? (
                  <Textarea
                    aria-label="Notes"
                    placeholder="Notes shown on the document…"
                    value={note}
                    onChange={(e) => setNote(e.target.value)}
                  />
                ) : (
                  <p className="whitespace-pre-wrap break-words">{doc?.note || "—"}</p>
                )}
              </CardContent>
            </Card>
          </div>
          <div className="flex min-w-0 flex-col gap-5">
            <Card>
              <CardContent className="flex flex-col gap-4 pt-5">
                <div>
                  <Label>Customer</Label>
                  {customerId !== null ? (
                    <div className="flex min-h-11 items-center gap-2 rounded-md border border-border px-3">
                      <span className="min-w-0 flex-1 truncate">{customerName ?? ""}</span>
                      {editable && (
                        <Button
                          variant="ghost"
                          size="sm"
                          aria-label="Remove"
                          onClick={() => {
                            setCustomerId(null);
                            setCustomerName(null);
                          }}
                        >
                          <X className="h-4 w-4" aria-hidden="true" />
                        </Button>
                      )}
                    </div>
                  ) : editable ? (
                    <Button variant="secondary" className="w-full" onClick={() => setDialog("customer")}>
                      Add customer
                    </Button>
                  ) : (
                    <p>—</p>
                  )}
                </div>
                <div>
                  <Label htmlFor="document-date">{isQuote ? "Valid until" : "Due date"}</Label>
                  <Input id="document-date" type="date" disabled={!editable} value={date} onChange={(e) => setDate(e.target.value)} />
                </div>
                <dl className="grid grid-cols-[1fr_auto] items-center gap-x-3 gap-y-2 border-t border-border pt-4">
                  <dt>Subtotal</dt>
                  <dd className="text-right tabular-nums">{money(editable ? totals.subtotal : doc?.subtotal ?? 0)}</dd>
                  <dt>
                    Discount
                    {editable && discountType === "percent" && num(discountText) > 0 && (
                      <span className="ml-1 text-sm text-muted-foreground">{`(−${money(totals.discount)})`}</span>
                    )}
                  </dt>
                  <dd className="text-right tabular-nums">
                    {editable ? (
                      <span className="flex justify-end gap-1">
                        <Select
                          className="w-16"
                          aria-label="Discount type"
                          disabled={!mayDiscount}
                          value={discountType}
                          onChange={(e) => setDiscountType(e.target.value as DiscountType)}
                        >
                          <option value="fixed">{symbol}</option>
                          <option value="percent">%</option>
                        </Select>
                        <Input
                          className="w-24"
                          type="number"
                          step="0.01"
                          aria-label="Discount"
                          disabled={!mayDiscount}
                          title={mayDiscount ? undefined : "You're not allowed to give discounts."}
                          value={discountText === "0" ? "" : discountText}
                          onChange={(e) => setDiscountText(e.target.value)}
                        />
                      </span>
                    ) : (
                      money(doc?.discount ?? 0)
                    )}
                  </dd>
                  <dt>{`${String(settings.tax_label ?? "Tax")} (${formatPercent(taxRate)})`}</dt>
                  <dd className="text-right tabular-nums">{money(editable ? totals.tax : doc?.tax ?? 0)}</dd>
                  <dt className="font-semibold">Total</dt>
                  <dd className="text-right font-semibold tabular-nums">{money(editable ? totals.total : doc?.total ?? 0)}</dd>
                  {doc && !isQuote && doc.amount_paid > 0 && (
                    <>
                      <dt>Paid</dt>
                      <dd className="text-right tabular-nums">{money(doc.amount_paid)}</dd>
                      <dt className="font-semibold">Balance</dt>
                      <dd className="text-right font-semibold tabular-nums">{money(doc.balance)}</dd>
                    </>
                  )}
                </dl>
              </CardContent>
            </Card>
            {doc && (
              <Card>
                <CardContent className="flex flex-col gap-2 pt-5">
                  {doc.status === "draft" && (
                    <Button variant="secondary" disabled={busy} onClick={() => void run(async () => {
                      await api.setDocumentStatus(doc.id, "sent");
                      await load();
                    })}>
                      <Send className="h-4 w-4" aria-hidden="true" />
                      Mark as sent
                    </Button>
                  )}
                  {isQuote && doc.status !== "converted" && (
                    <Button variant="secondary" disabled={busy} onClick={() => void run(async () => {
                      const invoiceId = await api.convertQuoteToInvoice(doc.id);
                      navigate(`/invoices/${invoiceId}`);
                    })}>
                      Convert to invoice
                    </Button>
                  )}
                  {isQuote && doc.customer_id != null && doc.ticket_id == null && (
                    <Button variant="secondary" disabled={busy} onClick={() => void run(async () => {
                      const ticketId = await api.documentToTicket(doc.id, currentUser?.id ?? null);
                      navigate(`/tickets/${ticketId}`);
                    })}>
                      Start repair
                    </Button>
                  )}
                  {payable && (
                    <Button disabled={busy} onClick={() => setDialog("payment")}>
                      Record payment
                    </Button>
                  )}
                  {payable && cardsOn && (
                    <>
                      <Button variant="secondary" disabled={busy} onClick={() => setDialog("card")}>
                        <CreditCard className="h-4 w-4" aria-hidden="true" />
                        Charge card
                      </Button>
                      <Button variant="secondary" disabled={busy} onClick={() => void checkPayment()}>
                        Check for payment
                      </Button>
                    </>
                  )}
                  {canAction(currentUser, "delete") && (
                    <Button variant="ghost" className="text-danger" disabled={busy} onClick={() => void remove()}>
                      Delete
                    </Button>
                  )}
                </CardContent>
              </Card>
            )}
          </div>
        </div>
      </div>
      <CustomerPickerModal open={dialog === "customer"} onClose={() => setDialog(null)} onPick={(c) => void pickCustomer(c)} />
      {doc && (
        <RecordPaymentModal
          open={dialog === "payment"}
          balance={doc.balance}
          symbol={symbol}
          onClose={() => setDialog(null)}
          onConfirm={async (method, amount) => {
            try {
              await api.recordDocumentPayment(doc.id, method, amount);
              setDialog(null);
              await load();
            } catch (err) {
              toast.error(errorText(err));
            }
          }}
        />
      )}
      {doc && dialog === "card" && (
        <CardPaymentModal
          open
          amount={doc.balance}
          description={`Invoice #${doc.number}`}
          reference={`invoice:${doc.id}`}
          customerPhone={doc.customer_phone ?? null}
          customerEmail={doc.customer_email ?? null}
          onClose={() => setDialog(null)}
          onPaid={async () => {
            setDialog(null);
            try {
              await api.reconcileDocumentPayments(doc.id);
            } catch (err) {
              toast.error(errorText(err));
            }
            await load();
          }}
        />
      )}
    </div>
  );
}
