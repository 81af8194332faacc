// The take-payment dialog: one method with cash and change, or a split across methods; it
// confirms the tenders to record and, for cash, what was handed over. When card money was already
// taken for the cart, or a checkout waits for it, its tenders are the ones completed, and the
// dialog says why the sale was not recorded then. A refusal of the sale is shown in the dialog.
import { Fragment, useEffect, useId, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { Plus, X } from "lucide-react";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { Button, Input, Label, Modal, Select, cn } from "../../components/ui";
import { round2 } from "../../lib/money";
import {
  NON_CASH_OVER,
  confirmSingle,
  confirmSplit,
  splitSummary,
  tenderMethods,
  type Confirmed,
  type TenderMethod,
  tenderRefusal,
  type TenderRow,
} from "./saleMath";
import { useMoney } from "../../lib/useMoney";
import type { Held } from "./heldPayment";

export interface TakePaymentModalProps {
  open: boolean;
  total: number;
  busy: boolean;
  /** Why the last confirm recorded nothing. */
  error?: string | null;
  /** Card money already taken for this cart: completing records its tenders. */
  held?: Held | null;
  onCancel: () => void;
  onConfirm: (confirmed: Confirmed) => void;
}

/**
 * The amount due's band above it, padding and figure: smaller in a short window, so that the cash
 * field and the change fit under it (cqh: of the window, whatever the display size).
 */
const DUE_SIZES = {
  "--due-band": "clamp(0.5rem, 3cqh, 1.25rem)",
  "--due-pad": "clamp(0.25rem, 2cqh, 0.75rem)",
  "--due-figure": "clamp(1.25rem, 7cqh, 1.875rem)",
  // How far below the top what is scrolled into view stands, to be clear of the amount due.
  "--under-due": "calc(var(--due-band) + 1.25 * var(--due-figure) + 2 * var(--due-pad) + 0.5rem)",
} as CSSProperties;

export function TakePaymentModal({ open, total, busy, error, held, onCancel, onConfirm }: TakePaymentModalProps) {
  const money = useMoney();
  const due = round2(total);
  const [split, setSplit] = useState(false);
  const [method, setMethod] = useState<TenderMethod>("cash");
  const [tendered, setTendered] = useState(String(due));
  const [rows, setRows] = useState<TenderRow[]>([{ method: "cash", amount: String(due) }]);
  const cashField = useRef<HTMLInputElement>(null);
  const cashRow = useRef<HTMLDivElement>(null);
  const formId = useId();

  useEffect(() => {
    if (!open) return;
    setSplit(false);
    setMethod("cash");
    setTendered(String(due));
    setRows([{ method: "cash", amount: String(due) }]);
  }, [open, due]);
  // The cash field opens with its amount selected, so typing replaces it, and in view with the
  // change beside it, below the amount due, however short the window.
  useEffect(() => {
    if (!open || split || method !== "cash") return;
    cashField.current?.select();
    cashRow.current?.scrollIntoView?.({ block: "nearest" });
  }, [open, split, method]);

  if (!open) return null;

  const summary = splitSummary(rows, due);
  const confirmed = held
    ? { tenders: held.tenders, cash: held.cash }
    : split
      ? confirmSplit(rows, due)
      : confirmSingle(method, tendered, due);
  const canComplete = confirmed !== null && !busy && (due > 0 || !!held);
  const cashGiven = Number(tendered);
  const change = Math.max(0, (Number.isFinite(cashGiven) ? cashGiven : 0) - due);

  const setRow = (i: number, patch: Partial<TenderRow>) => setRows((rs) => rs.map((r, j) => (j === i ? { ...r, ...patch } : r)));

  return (
    <Modal
      open
      onClose={() => !busy && onCancel()}
      title="Take payment"
      className="max-w-xl"
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={onCancel}>
            Cancel
          </Button>
          <Button type="submit" form={formId} size="lg" className="h-[clamp(2.75rem,9cqh,3.5rem)]" disabled={!canComplete}>
            {busy ? "Completing…" : "Complete sale"}
          </Button>
        </>
      }
    >
      <form
        id={formId}
        // Whatever takes the focus scrolls clear of the amount due, as the cash field's row does.
        className="flex flex-col gap-5 [&_:is(button,input,select)]:scroll-mt-(--under-due)"
        style={DUE_SIZES}
        onSubmit={(e) => {
          e.preventDefault();
          if (canComplete && confirmed) onConfirm(confirmed);
        }}
      >
        {/* The amount due stays at the top while the rest scrolls under it. */}
        <div className="sticky -top-5 z-10 -mx-5 -mt-5 bg-surface px-5 pt-(--due-band)">
          <div className="flex flex-wrap items-baseline justify-between gap-x-3 rounded-lg bg-surface-muted px-4 py-(--due-pad)">
            <span className="text-muted-foreground">Amount due</span>
            <span className="text-(length:--due-figure) leading-tight font-semibold tabular-nums [overflow-wrap:anywhere]">
              {money(due)}
            </span>
          </div>
        </div>
        {held ? (
          <div className="flex flex-col gap-3">
            {held.message ? (
              <p className="text-sm text-danger" role="alert">
                {held.message}
              </p>
            ) : null}
            {held.waiting ? (
              <p className="text-sm text-muted-foreground">
                A card payment of {money(held.amount)} is waiting for this cart: completing the sale shows it again.
              </p>
            ) : null}
            <dl className="grid grid-cols-2 gap-1 rounded-lg bg-surface-muted px-4 py-3 text-sm">
              {held.tenders.map((t, i) => (
                <Fragment key={i}>
                  <dt className="text-muted-foreground">{tenderMethods.find((m) => m.value === t.method)?.label ?? t.method}</dt>
                  <dd className="text-right tabular-nums">{money(t.amount)}</dd>
                </Fragment>
              ))}
            </dl>
          </div>
        ) : null}
        <div hidden={!!held}>
          <Label>Payment</Label>
          <Checkbox label="Split across methods" checked={split} onChange={(e) => setSplit(e.target.checked)} />
        </div>
        {held ? null : !split ? (
          <>
            <div className="grid grid-cols-4 gap-2" role="radiogroup" aria-label="Method">
              {tenderMethods.map((m) => (
                <button
                  key={m.value}
                  type="button"
                  role="radio"
                  aria-checked={method === m.value}
                  onClick={() => {
                    setMethod(m.value);
                    setTendered(String(due));
                  }}
                  className={cn(
                    "h-14 rounded-lg border text-base font-medium transition-colors",
                    "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
                    method === m.value
                      ? "border-primary bg-primary/10 text-primary"
                      : "border-border bg-surface hover:bg-surface-muted",
                  )}
                >
                  {m.label}
                </button>
              ))}
            </div>
            {method === "cash" ? (
              // Its margin keeps it clear of the amount due above it when it is scrolled into view.
              <div
                ref={cashRow}
                className="grid scroll-mt-(--under-due) grid-cols-2 items-end gap-4"
              >
                <Field label="Cash tendered">
                  <Input
                    type="number"
                    step={0.01}
                    ref={cashField}
                    autoFocus
                    value={tendered}
                    onFocus={(e) => e.target.select()}
                    onChange={(e) => setTendered(e.target.value)}
                  />
                </Field>
                <div className="pb-2 text-right">
                  <div className="text-sm text-muted-foreground">Change</div>
                  <div className="text-2xl font-semibold tabular-nums">{money(change)}</div>
                </div>
              </div>
            ) : null}
          </>
        ) : (
          <div className="flex flex-col gap-3">
            {rows.map((r, i) => (
              <TenderRowEntry key={i} refusalId={`${formId}-refusal-${i}`} refusal={tenderRefusal(r.amount)}>
                <Select
                  aria-label="Method"
                  className="w-36"
                  value={r.method}
                  onChange={(e) => setRow(i, { method: e.target.value as TenderMethod })}
                >
                  {tenderMethods.map((m) => (
                    <option key={m.value} value={m.value}>
                      {m.label}
                    </option>
                  ))}
                </Select>
                <Input
                  type="number"
                  step={0.01}
                  aria-label="Amount"
                  aria-invalid={tenderRefusal(r.amount) ? true : undefined}
                  aria-describedby={tenderRefusal(r.amount) ? `${formId}-refusal-${i}` : undefined}
                  value={r.amount}
                  onFocus={(e) => e.target.select()}
                  onChange={(e) => setRow(i, { amount: e.target.value })}
                />
                {rows.length > 1 ? (
                  <Button variant="ghost" aria-label="Remove tender" onClick={() => setRows((rs) => rs.filter((_, j) => j !== i))}>
                    <X className="h-4 w-4" aria-hidden="true" />
                  </Button>
                ) : null}
              </TenderRowEntry>
            ))}
            <div>
              <Button
                variant="secondary"
                size="sm"
                onClick={() => setRows((rs) => [...rs, { method: "card", amount: owingText(summary.owing) }])}
              >
                <Plus className="h-4 w-4" aria-hidden="true" />
                Add tender
              </Button>
            </div>
            <dl className="grid grid-cols-2 gap-1 rounded-lg bg-surface-muted px-4 py-3 text-sm">
              <dt className="text-muted-foreground">Entered</dt>
              <dd className="text-right tabular-nums">{money(summary.entered)}</dd>
              {summary.owing > 0.005 ? (
                <>
                  <dt className="text-muted-foreground">Still owing</dt>
                  <dd className="text-right font-semibold tabular-nums text-warning">{money(summary.owing)}</dd>
                </>
              ) : (
                <>
                  <dt className="text-muted-foreground">Change</dt>
                  <dd className="text-right font-semibold tabular-nums">{money(summary.change)}</dd>
                </>
              )}
            </dl>
            {summary.tooMuchNonCash ? (
              <p className="text-sm text-danger" role="alert">
                {NON_CASH_OVER}
              </p>
            ) : null}
          </div>
        )}
        {error ? (
          <p className="text-sm text-danger" role="alert">
            {error}
          </p>
        ) : null}
      </form>
    </Modal>
  );
}

/** What a new tender row starts with: what is still owing, or nothing once the due is covered. */
const owingText = (owing: number) => (owing > 0.005 ? String(owing) : "");

/** One split row: its controls on a line, and under them the core's refusal of its amount. */
function TenderRowEntry({ refusal, refusalId, children }: { refusal: string | null; refusalId: string; children: ReactNode }) {
  return (
    <div>
      <div className="flex items-center gap-2">{children}</div>
      {refusal ? (
        <p id={refusalId} role="alert" className="mt-1 text-sm text-danger">
          {refusal}
        </p>
      ) : null}
    </div>
  );
}
