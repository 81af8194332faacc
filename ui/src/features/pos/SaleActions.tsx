// What acts on the sale as a whole: charging its total, once it has lines and while no sale is
// being recorded.
import { Button, cn } from "../../components/ui";
import { useMoney } from "../../lib/useMoney";

export interface SaleActionsProps {
  total: number;
  disabled: boolean;
  onCharge: () => void;
}

export function SaleActions({ total, disabled, onCharge }: SaleActionsProps) {
  const money = useMoney();
  return (
    <div className="px-4 pb-4">
      <Button size="lg" className={cn("w-full")} disabled={disabled} onClick={onCharge}>
        Charge {money(total)}
      </Button>
    </div>
  );
}
