// The order's supplier and expected date, changed while it is a draft (and not booking a delivery
// in), and the total of its lines.
import { Field } from "../../components/Field";
import { Card, CardContent, Input, Select } from "../../components/ui";
import { FIRST_DAY, LAST_DAY, dateError } from "../../lib/dates";
import { useMoney } from "../../lib/useMoney";
import { displayedTotal } from "./orderRules";
import type { PurchaseOrderDraft } from "./usePurchaseOrderDraft";

export function OrderDetailsCard({ draft, editable }: { draft: PurchaseOrderDraft; editable: boolean }) {
  const money = useMoney();
  const { suppliers, supplierId } = draft;
  return (
    <Card>
      <CardContent className="flex flex-col gap-4 pt-5">
        <Field label="Supplier" hint={suppliers.length === 0 ? "Add suppliers in Inventory → Suppliers." : undefined}>
          <Select value={supplierId} disabled={!editable} onChange={(e) => draft.setSupplierId(e.target.value)}>
            <option value="">— none —</option>
            {suppliers.map((s) => (
              <option key={s.id} value={String(s.id)}>
                {s.name}
              </option>
            ))}
            {/* A deleted supplier still named by the order stays shown. */}
            {supplierId !== "" && !suppliers.some((s) => String(s.id) === supplierId) ? (
              <option value={supplierId}>{draft.order?.supplier_name ?? supplierId}</option>
            ) : null}
          </Select>
        </Field>
        <Field label="Expected date" error={dateError(draft.expectedAt, true)}>
          <Input
            type="date"
            min={FIRST_DAY}
            max={LAST_DAY}
            disabled={!editable}
            value={draft.expectedAt}
            onChange={(e) => draft.setExpectedAt(e.target.value)}
          />
        </Field>
        <div className="flex items-baseline justify-between border-t border-border pt-3">
          <span className="text-muted-foreground">Total</span>
          <span className="text-lg font-semibold tabular-nums">{money(displayedTotal(draft.lines))}</span>
        </div>
      </CardContent>
    </Card>
  );
}
