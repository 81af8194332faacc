// The cart's figures: subtotal, the discount (a fixed amount or a percentage, for employees who
// may give one), tax and total, and card money already received for this cart.
import { useApp } from "../../app/appContext";
import { Input, Select } from "../../components/ui";
import type { DiscountType } from "../../components/lines/discount";
import { formatPercent } from "../../lib/format";
import { useMoney } from "../../lib/useMoney";
import { amountOf } from "./saleMath";
import type { SaleDraft } from "./useSaleDraft";

export function CartTotals({ draft, locked, cardPaid }: { draft: SaleDraft; locked: boolean; cardPaid: number }) {
  const { settings } = useApp();
  const money = useMoney();
  const { figures, mayDiscount, discountType, discountText } = draft;
  const discountLabel =
    discountType === "percent" && amountOf(discountText) > 0 ? `(−${money(draft.discount)})` : null;

  return (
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
          disabled={!mayDiscount || locked}
          value={discountType}
          onChange={(e) => draft.setDiscountType(e.target.value as DiscountType)}
        >
          <option value="fixed">{settings.currency_symbol}</option>
          <option value="percent">%</option>
        </Select>
        <Input
          type="number"
          step={0.01}
          aria-label="Discount"
          className="h-9 w-24 px-2 text-right"
          disabled={!mayDiscount || locked}
          title={mayDiscount ? undefined : "You're not allowed to give discounts."}
          value={discountText}
          onChange={(e) => draft.setDiscountText(e.target.value)}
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
  );
}
