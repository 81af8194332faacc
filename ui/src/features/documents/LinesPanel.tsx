// The lines of a quote or invoice: while it is a draft, a card to add them (from a job template, the
// catalogue or written by hand) above the rows being edited; otherwise the lines as stored.
import { Card, CardContent } from "../../components/ui";
import { useMoney } from "../../lib/useMoney";
import { lineTotal } from "../../components/lines/figures";
import { customLine, CustomLineEntry, EditableLines, keyedLine, productLine, type KeyedLine } from "../../components/lines/LineEditor";
import { ProductSearch } from "../../components/lines/ProductSearch";
import { TemplatePicker } from "../../components/lines/TemplatePicker";

export function LinesPanel({
  lines,
  setLines,
  editable,
  qtyRefused,
}: {
  lines: KeyedLine[];
  setLines: (change: (ls: KeyedLine[]) => KeyedLine[]) => void;
  editable: boolean;
  qtyRefused?: (key: number) => (refused: boolean) => void;
}) {
  const money = useMoney();
  return (
    <>
      {editable && (
        <Card>
          <CardContent className="flex flex-col gap-3 pt-5">
            <div className="flex flex-wrap gap-2">
              <TemplatePicker onApply={(items) => setLines((ls) => [...ls, ...items.map(keyedLine)])} />
              <ProductSearch
                className="min-w-48 flex-1"
                limit={24}
                onPick={(p) => setLines((ls) => [...ls, keyedLine(productLine(p))])}
              />
            </div>
            <CustomLineEntry
              placeholder="Or add a custom line…"
              suggest
              onAdd={(description, price) => setLines((ls) => [...ls, keyedLine(customLine(description, price, "custom"))])}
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
              onQtyRefused={qtyRefused}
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
    </>
  );
}
