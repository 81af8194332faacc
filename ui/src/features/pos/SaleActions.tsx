// What acts on the sale as a whole: charging its total, once it has lines and while no sale is
// being recorded, or completing the sale that held card money paid for.
import { Button, cn } from "../../components/ui";
import { useMoney } from "../../lib/useMoney";

/** What the cart's button says: a charge, or completing the sale that held card money paid for. */
export const chargeText = (held: boolean, total: string) => (held ? `Complete sale ${total}` : `Charge ${total}`);

export interface SaleActionsProps {
  total: number;
  /** Card money is held for the cart: the button completes its sale. */
  held: boolean;
  disabled: boolean;
  onCharge: () => void;
}

export function SaleActions({ total, held, disabled, onCharge }: SaleActionsProps) {
  const money = useMoney();
  return (
    <div className="px-4 pb-4">
      <Button size="lg" className={cn("w-full")} disabled={disabled} onClick={onCharge}>
        {chargeText(held, money(total))}
      </Button>
    </div>
  );
}
