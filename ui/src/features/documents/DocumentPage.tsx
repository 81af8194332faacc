// One quote or invoice: written and changed while it is a draft, then sent, paid by hand or by
// a card link, converted to an invoice, turned into a repair, printed or deleted. The totals
// shown while editing are worked out as the core stores them, so saving keeps what was shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { ArrowLeft, CreditCard, Printer, Send, X } from "lucide-react";
import { useApp } from "../../app/appContext";
import { confirm } from "../../components/Confirm";
import { toast } from "../../components/Toast";
import { Badge, Button, Card, CardContent, Input, Label, PageHeader, Select } from "../../components/ui";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import { formatPercent } from "../../lib/format";
import type { DocumentDetail, TemplateItem } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { CardPaymentModal } from "../pos/CardPaymentModal";
import { expeditedFeeAmount } from "../../lib/itemTerms";
import { type DiscountType } from "../../components/lines/discount";
import { lineTotal } from "../../components/lines/figures";
import {
  amountOf,
  customLine,
  CustomLineEntry,
  EditableLines,
  keyedLine,
  NotesCard,
  productLine,
  unkeyed,
  type KeyedLine,
} from "../../components/lines/LineEditor";
import { ProductSearch } from "../../components/lines/ProductSearch";
import { TemplatePicker } from "../../components/lines/TemplatePicker";
import { RecordPaymentModal } from "./RecordPaymentModal";
import { documentPath, documentStatusDisplay, kindWord, listPath, readDocument, shownTotals } from "./documentRules";
import { useMoney } from "../../lib/useMoney";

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

/** "All quotes" or "All invoices": the way back to the kind's list. */
function BackLink({ path, w }: { path: string; w: string }) {
  return (
    <Link
      to={path}
      className="mb-3 inline-flex items-center gap-1.5 rounded-sm text-sm text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
    >
      <ArrowLeft className="h-4 w-4" aria-hidden="true" />
      {`All ${w}s`}
    </Link>
  );
}

export function DocumentPage({ kind = "invoice" }: { kind?: string }) {
  const { id } = useParams();
  return <DocumentView key={`${kind}:${id}`} kind={kind} id={id ?? "new"} />;
}

function DocumentView({ kind, id }: { kind: string; id: string }) {
  const navigate = useNavigate();
  const { settings, currentUser } = useApp();
  const symbol = settings.currency_symbol;
  const money = useMoney();
  const taxRate = typeof settings.tax_rate === "number" ? settings.tax_rate : 0;
  const creating = id === "new";
  const W = kindWord(kind);
  const w = W.toLowerCase();
  const path = listPath(kind);
  const isQuote = kind === "quote";

  const [doc, setDoc] = useState<DocumentDetail | null>(null);
  const [lines, setLinesRaw] = useState<KeyedLine[]>([]);
  const [customerId, setCustomerId] = useState<number | null>(null);
  const [customerName, setCustomerName] = useState<string | null>(null);
  const [discountType, setDiscountType] = useState<DiscountType>("fixed");
  const [discountText, setDiscountText] = useState("");
  const [note, setNote] = useState("");
  const [date, setDate] = useState("");
  const [cardsOn, setCardsOn] = useState(false);
  const [busy, setBusyState] = useState(false);
  const busyRef = useRef(false);
  const [dialog, setDialog] = useState<"customer" | "payment" | "card" | null>(null);
  const reconciled = useRef(false);
  // Why the document can't be shown ("Not found." for an id that names none), while it can't.
  const [unreadable, setUnreadable] = useState<string | null>(null);
  const shownOnce = useRef(false);

  const editable = creating || doc?.status === "draft";
  const setLines = useCallback(
    (change: (ls: KeyedLine[]) => KeyedLine[]) => setLinesRaw((ls) => withExpeditedFee(change(ls), settings)),
    [settings],
  );

  const load = useCallback(async () => {
    if (creating) return;
    try {
      const d = await readDocument(id);
      if (!d) {
        setUnreadable("Not found.");
        return;
      }
      // A document opened under the other kind's address is shown under its own.
      if (d.kind !== kind) {
        navigate(documentPath(d.kind, d.id), { replace: true });
        return;
      }
      shownOnce.current = true;
      setDoc(d);
      setLinesRaw(d.items.map(keyedLine));
      setCustomerId(d.customer_id ?? null);
      setCustomerName(d.customer_name ?? null);
      setDiscountType("fixed");
      setDiscountText(d.discount ? String(d.discount) : "");
      setNote(d.note ?? "");
      setDate((isQuote ? d.valid_until : d.due_at) ?? "");
    } catch (err) {
      // Before the first answer there is nothing else to show; later the page stays as it was.
      if (!shownOnce.current) setUnreadable(errorText(err));
    }
  }, [creating, id, isQuote, kind, navigate]);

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

  const totals = shownTotals(lines, discountType, amountOf(discountText), taxRate, settings.tax_after_discount === true);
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
        discount: totals.discount,
        tax_rate: taxRate,
        note: trimmed === "" ? null : trimmed,
        valid_until: isQuote && date !== "" ? date : null,
        due_at: !isQuote && date !== "" ? date : null,
        items: lines.map(unkeyed),
      };
      if (creating) {
        const newId = await api.createDocument(input);
        navigate(`${path}/${newId}`);
      } else if (doc) {
        await api.updateDocument(doc.id, input);
        await load();
      }
    });

  // Choosing or removing the customer replaces the button that was pressed: the focus goes to
  // the button that takes its place.
  const customerBox = useRef<HTMLDivElement>(null);
  const refocusCustomer = useRef(false);
  useEffect(() => {
    if (!refocusCustomer.current) return;
    refocusCustomer.current = false;
    customerBox.current?.querySelector("button")?.focus();
  }, [customerId]);

  const pickCustomer = async (picked: number) => {
    refocusCustomer.current = true;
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

  if (!creating && !doc) {
    if (unreadable === null) return <div className="py-10 text-center text-muted-foreground">Loading…</div>;
    return (
      <div>
        <BackLink path={path} w={w} />
        <p className="py-10 text-center text-muted-foreground" data-selectable>
          {unreadable}
        </p>
      </div>
    );
  }
  const badge = doc ? documentStatusDisplay(doc.status) : null;
  const payable = !!doc && !isQuote && doc.status !== "void" && doc.balance > 0;

  return (
    <div>
      <BackLink path={path} w={w} />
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
                    <TemplatePicker onApply={(items) => setLines((ls) => [...ls, ...items.map(keyedLine)])} />
                    <ProductSearch
                      className="min-w-48 flex-1"
                      limit={24}
                      onPick={(p) =>
                        setLines((ls) => [
                          ...ls,
                          keyedLine(productLine(p)),
                        ])
                      }
                    />
                  </div>
                  <CustomLineEntry
                    placeholder="Or add a custom line…"
                    suggest
                    onAdd={(description, price) =>
                      setLines((ls) => [
                        ...ls,
                        keyedLine(customLine(description, price, "custom")),
                      ])
                    }
                  />
                </CardContent>
              </Card>
            )}
            <Card>
              <CardContent className="pt-5">
                {editable ? (
                  <EditableLines
                    lines={lines}
                    taxable
                    onChange={(key, patch) => setLines((ls) => ls.map((x) => (x.key === key ? { ...x, ...patch } : x)))}
                    onRemove={(key) => setLines((ls) => ls.filter((x) => x.key !== key))}
                  />
                ) : lines.length === 0 ? (
                  <p className="text-sm text-muted-foreground">No line items yet.</p>
                ) : (
                  <ul className="divide-y divide-border">
                    {lines.map((l) => (
                      <li key={l.key} className="flex flex-wrap items-baseline gap-x-3 gap-y-1 py-2">
                        <span className="min-w-[min(10rem,100%)] flex-1 [overflow-wrap:anywhere]">{l.description}</span>
                        <span className="ml-auto shrink-0 text-muted-foreground tabular-nums">{`× ${l.qty}`}</span>
                        <span className="min-w-28 shrink-0 text-right tabular-nums">{money(lineTotal(l))}</span>
                      </li>
                    ))}
                  </ul>
                )}
              </CardContent>
            </Card>
            <NotesCard
              editable={editable}
              value={note}
              onChange={setNote}
              placeholder="Notes shown on the document…"
              stored={doc?.note}
            />
          </div>
          <div className="flex min-w-0 flex-col gap-5">
            <Card>
              <CardContent className="flex flex-col gap-4 pt-5">
                <div ref={customerBox}>
                  <Label>Customer</Label>
                  {customerId !== null ? (
                    <div className="flex min-h-11 items-center gap-2 rounded-md border border-border px-3">
                      <span className="min-w-0 flex-1 truncate" title={customerName ?? undefined}>{customerName ?? ""}</span>
                      {editable && (
                        <Button
                          variant="ghost"
                          size="sm"
                          aria-label="Remove"
                          onClick={() => {
                            refocusCustomer.current = true;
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
                    {editable && discountType === "percent" && amountOf(discountText) > 0 && (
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
