// The till: the catalogue and custom lines on one side, the cart on the other (under it where the
// room is narrow, with the cart's bar kept in view), and the dialogs of a charge: the tenders, the
// card collection, the customer.
import { useMemo, useRef, useState } from "react";
import { PageHeader } from "../../components/ui";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { CardPaymentModal } from "./CardPaymentModal";
import { CartBar, CartPanel } from "./CartPanel";
import { CustomItemCard } from "./CustomItemCard";
import { ProductPanel } from "./ProductPanel";
import { TakePaymentModal } from "./TakePaymentModal";
import { useCharge } from "./useCharge";
import { useSaleDraft } from "./useSaleDraft";

export function POS() {
  const draft = useSaleDraft();
  const charge = useCharge(draft);
  const [picking, setPicking] = useState(false);
  const searchBox = useRef<HTMLInputElement>(null);
  const { customer, lines } = draft;
  const inCart = useMemo(() => {
    const counts = new Map<number, number>();
    for (const l of lines) if (l.product_id !== null) counts.set(l.product_id, (counts.get(l.product_id) ?? 0) + l.qty);
    return counts;
  }, [lines]);

  return (
    <div>
      <PageHeader title="Point of Sale" />
      <div className="grid gap-5 lg:grid-cols-[minmax(0,1fr)_24rem]">
        <div className="flex min-w-0 flex-col gap-4">
          <ProductPanel searchBox={searchBox} inCart={inCart} onAdd={draft.addProduct} onTemplate={draft.addTemplate} />
          <CustomItemCard onAdd={draft.addCustom} />
        </div>
        <CartPanel draft={draft} charge={charge} onPickCustomer={() => setPicking(true)} />
      </div>
      <CartBar draft={draft} charge={charge} />

      <TakePaymentModal
        open={charge.paying}
        total={draft.figures.total}
        busy={charge.busy}
        error={charge.error}
        held={charge.held}
        onCancel={charge.closePayment}
        onConfirm={charge.confirm}
      />
      <CardPaymentModal
        open={charge.collecting !== null}
        amount={charge.collecting?.amount ?? 0}
        description="Point of sale"
        reference="pos-sale"
        customerPhone={customer?.phone || null}
        customerEmail={customer?.email || null}
        onClose={() => {
          charge.endCollection();
          searchBox.current?.focus();
        }}
        onPaid={charge.cardCollected}
      />
      <CustomerPickerModal
        open={picking}
        onClose={() => setPicking(false)}
        onPick={(id) => {
          setPicking(false);
          draft.pickCustomer(id);
        }}
      />
    </div>
  );
}
