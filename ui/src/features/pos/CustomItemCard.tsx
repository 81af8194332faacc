// A line the catalogue does not hold: a description (with the suggestions of earlier lines) and a
// price, added to the cart by Enter in either box or the add button. A price the core would refuse
// (below 0) is refused at its box, with the core's text, and never reaches the cart.
import { useId, useState } from "react";
import { Plus } from "lucide-react";
import { Button, Card, CardContent, Input } from "../../components/ui";
import { LineItemInput } from "../../components/lines/LineItemInput";
import { amountOf, lineRefusal } from "./saleMath";

export function CustomItemCard({ onAdd }: { onAdd: (description: string, price: number) => void }) {
  const [description, setDescription] = useState("");
  const [price, setPrice] = useState("");
  const refusalId = useId();
  const refusal = lineRefusal(1, amountOf(price));

  const add = () => {
    if (description.trim() === "" || refusal) return;
    onAdd(description, amountOf(price));
    setDescription("");
    setPrice("");
  };

  return (
    <Card>
      <CardContent className="pt-5">
        <h2 className="mb-3 font-semibold">Add a custom item</h2>
        <div className="flex flex-wrap items-start gap-2">
          <LineItemInput
            className="min-w-48 flex-1"
            placeholder="Description"
            value={description}
            onChange={setDescription}
            onPick={(s) => {
              setDescription(s.description);
              setPrice(s.unit_price === 0 ? "" : String(s.unit_price));
            }}
            onEnter={add}
          />
          <Input
            type="number"
            step={0.01}
            aria-label="Price"
            placeholder="Price"
            className="w-32"
            aria-invalid={refusal ? true : undefined}
            aria-describedby={refusal ? refusalId : undefined}
            value={price}
            onChange={(e) => setPrice(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                add();
              }
            }}
          />
          <Button aria-label="Add custom item" disabled={description.trim() === "" || refusal !== null} onClick={add}>
            <Plus className="h-5 w-5" aria-hidden="true" />
          </Button>
        </div>
        {refusal ? (
          <p id={refusalId} role="alert" className="mt-2 text-sm text-danger">
            {refusal}
          </p>
        ) : null}
      </CardContent>
    </Card>
  );
}
