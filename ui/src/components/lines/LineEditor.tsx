// The pieces of a line list being written: the editable rows of a quote,
// invoice or job template, the custom-line entry under a product search, and the notes card of
// a document or an order.
import { useRef, useState, type KeyboardEvent } from "react";
import { Plus, X } from "lucide-react";
import { Checkbox } from "../Checkbox";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, Textarea, cn } from "../ui";
import type { Product, TemplateItem } from "../../lib/records";
import { LineItemInput } from "./LineItemInput";
import { QtyField } from "./QtyField";

/** A line while it is written, with an id of its own on this screen. */
export interface KeyedLine extends TemplateItem {
  key: number;
}

let nextKey = 1;
export const keyedLine = (item: TemplateItem): KeyedLine => ({
  product_id: item.product_id ?? null,
  description: item.description,
  kind: item.kind,
  qty: item.qty,
  unit_price: item.unit_price,
  taxable: item.taxable,
  key: nextKey++,
});

/** A product of the catalogue as one line of it, at its price. */
export const productLine = (p: Pick<Product, "id" | "name" | "kind" | "price" | "taxable">): TemplateItem => ({
  product_id: p.id,
  description: p.name,
  kind: p.kind,
  qty: 1,
  unit_price: p.price,
  taxable: p.taxable,
});

/** A written line of one of something, taxable. */
export const customLine = (description: string, price: number, kind: string): TemplateItem => ({
  product_id: null,
  description,
  kind,
  qty: 1,
  unit_price: price,
  taxable: true,
});

/** The line as it is sent: without the screen's own id. */
export const unkeyed = ({ product_id, description, kind, qty, unit_price, taxable }: TemplateItem): TemplateItem => ({
  product_id: product_id ?? null,
  description,
  kind,
  qty,
  unit_price,
  taxable,
});

/** A typed amount: an empty or unreadable entry counts as 0. */
export const amountOf = (text: string) => {
  const n = Number(text);
  return text.trim() === "" || !Number.isFinite(n) ? 0 : n;
};

export interface EditableLinesProps {
  lines: KeyedLine[];
  onChange: (key: number, patch: Partial<TemplateItem>) => void;
  onRemove: (key: number) => void;
  /** Whether each line has its "Taxable" box. */
  taxable?: boolean;
  /** Told of each line whether its typed quantity is refused (`useRefusedQtys`). */
  onQtyRefused?: (key: number) => (refused: boolean) => void;
  className?: string;
}

/** The rows of a quote, an invoice or a job template being written; "No line items yet." without any. */
export function EditableLines({ lines, onChange, onRemove, taxable = false, onQtyRefused, className }: EditableLinesProps) {
  if (lines.length === 0) return <p className="text-sm text-muted-foreground">No line items yet.</p>;
  return (
    <ul className={cn("divide-y divide-border", className)}>
      {lines.map((l) => (
        <li key={l.key} className="flex flex-wrap items-center gap-2 py-2">
          <Input
            className="min-w-40 flex-1"
            aria-label="Description"
            value={l.description}
            onChange={(e) => onChange(l.key, { description: e.target.value })}
          />
          <QtyField qty={l.qty} onChange={(qty) => onChange(l.key, { qty })} onRefused={onQtyRefused?.(l.key)} />
          <Input
            className="w-28"
            type="number"
            step="0.01"
            aria-label="Unit price"
            value={String(l.unit_price)}
            onChange={(e) => onChange(l.key, { unit_price: amountOf(e.target.value) })}
          />
          {taxable && <Checkbox label="Taxable" checked={l.taxable} onChange={(e) => onChange(l.key, { taxable: e.target.checked })} />}
          <Button variant="ghost" size="sm" aria-label="Remove" onClick={() => onRemove(l.key)}>
            <X className="h-4 w-4" aria-hidden="true" />
          </Button>
        </li>
      ))}
    </ul>
  );
}

export interface CustomLineEntryProps {
  placeholder: string;
  /** Offers lines written before while the description has the focus. */
  suggest?: boolean;
  onAdd: (description: string, price: number) => void;
}

/** A description, a price and the add button, enabled once the description has text. */
export function CustomLineEntry({ placeholder, suggest = false, onAdd }: CustomLineEntryProps) {
  const [description, setDescription] = useState("");
  const [price, setPrice] = useState("");
  const box = useRef<HTMLDivElement>(null);
  /** Adds the line once the description has text; the focus goes back to the description. */
  const add = () => {
    if (description.trim() === "") return;
    onAdd(description.trim(), amountOf(price));
    setDescription("");
    setPrice("");
    box.current?.querySelector("input")?.focus();
  };
  const addOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    add();
  };
  return (
    <div ref={box} className="flex flex-wrap gap-2">
      {suggest ? (
        <LineItemInput
          className="min-w-[min(12rem,100%)] flex-1"
          value={description}
          onChange={setDescription}
          placeholder={placeholder}
          onPick={(s) => {
            setDescription(s.description);
            setPrice(String(s.unit_price));
          }}
          onEnter={add}
        />
      ) : (
        <Input
          className="min-w-[min(12rem,100%)] flex-1"
          aria-label="Custom line"
          placeholder={placeholder}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          onKeyDown={addOnEnter}
        />
      )}
      <Input
        className="w-28"
        type="number"
        step="0.01"
        aria-label="Price"
        placeholder="Price"
        value={price}
        onChange={(e) => setPrice(e.target.value)}
        onKeyDown={addOnEnter}
      />
      <Button variant="secondary" aria-label="Add line item" disabled={description.trim() === ""} onClick={add}>
        <Plus className="h-4 w-4" aria-hidden="true" />
      </Button>
    </div>
  );
}

export interface NotesCardProps {
  editable: boolean;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  /** What a read-only card shows: the stored note. */
  stored?: string | null;
}

/** The "Notes" card: a text area while the record is written, the stored note (or "—") after. */
export function NotesCard({ editable, value, onChange, placeholder, stored }: NotesCardProps) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Notes</CardTitle>
      </CardHeader>
      <CardContent>
        {editable ? (
          <Textarea aria-label="Notes" placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
        ) : (
          <p className="whitespace-pre-wrap break-words">{stored || "—"}</p>
        )}
      </CardContent>
    </Card>
  );
}
