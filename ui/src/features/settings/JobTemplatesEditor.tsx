// The job-template editor: a name, a note and the template's lines, taken from the catalogue or
// written as custom service lines. Saving replaces all the template's lines with these.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Minus, Plus, Search, X } from "lucide-react";
import { useApp } from "../../app/App";
import { Field } from "../../components/Field";
import { toast } from "../../components/Toast";
import { Button, Input, Modal } from "../../components/ui";
import { api } from "../../lib/api";
import { formatMoney } from "../../lib/format";
import type { Product, TemplateDetail, TemplateItem } from "../../lib/records";
import { errorText } from "../../lib/useLoad";

export interface TemplateEditorProps {
  open: boolean;
  onClose: () => void;
  template: TemplateDetail | null;
  onSaved: () => void;
}

/** A working line: the template line and an id of its own while it is edited here. */
export interface WorkingLine extends TemplateItem {
  key: number;
}

let nextKey = 1;
const withKey = (item: TemplateItem): WorkingLine => ({ ...item, key: nextKey++ });

export function productLine(p: Pick<Product, "id" | "name" | "kind" | "price" | "taxable">): TemplateItem {
  return { product_id: p.id, description: p.name, kind: p.kind, qty: 1, unit_price: p.price, taxable: p.taxable };
}

export function customLine(description: string, price: number): TemplateItem {
  return { product_id: null, description: description.trim(), kind: "service", qty: 1, unit_price: price, taxable: true };
}

export function TemplateEditor({ open, onClose, template, onSaved }: TemplateEditorProps) {
  const { settings } = useApp();
  const symbol = typeof settings.currency_symbol === "string" ? settings.currency_symbol : "$";
  const [name, setName] = useState("");
  const [note, setNote] = useState("");
  const [lines, setLines] = useState<WorkingLine[]>([]);
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<Product[]>([]);
  const [custom, setCustom] = useState("");
  const [price, setPrice] = useState("");
  const [saving, setSaving] = useState(false);
  const busy = useRef(false);

  useEffect(() => {
    if (!open) return;
    setName(template?.name ?? "");
    setNote(template?.note ?? "");
    setLines((template?.items ?? []).map(withKey));
    setQuery("");
    setCustom("");
    setPrice("");
  }, [open, template]);

  // The catalogue search: 150 ms after the text last changed, and once on opening.
  useEffect(() => {
    if (!open) return;
    let live = true;
    const timer = setTimeout(() => {
      api.listProducts(query).then(
        (list) => live && setFound(Array.isArray(list) ? list.slice(0, 20) : []),
        () => {},
      );
    }, 150);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [open, query]);

  const change = (key: number, patch: Partial<TemplateItem>) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));
  const append = (item: TemplateItem) => setLines((ls) => [...ls, withKey(item)]);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy.current || name.trim() === "") return;
    busy.current = true;
    setSaving(true);
    const input = {
      name: name.trim(),
      note: note.trim() === "" ? null : note.trim(),
      items: lines.map(({ product_id, description, kind, qty, unit_price, taxable }) => ({
        product_id: product_id ?? null,
        description,
        kind,
        qty,
        unit_price,
        taxable,
      })),
    };
    try {
      if (template) await api.updateTemplate(template.id, input);
      else await api.createTemplate(input);
      onSaved();
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title={template ? "Edit template" : "New job template"} className="max-w-3xl">
      <form className="flex flex-col gap-4" onSubmit={submit}>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Name *">
            <Input autoFocus value={name} onChange={(e) => setName(e.target.value)} placeholder="e.g. Screen replacement" />
          </Field>
          <Field label="Note">
            <Input value={note} onChange={(e) => setNote(e.target.value)} placeholder="optional" />
          </Field>
        </div>
        <div className="relative">
          <Search className="pointer-events-none absolute left-3 top-3.5 h-4 w-4 text-muted-foreground" aria-hidden="true" />
          <Input
            className="pl-9"
            aria-label="Search products to add…"
            placeholder="Search products to add…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          {query !== "" && found.length > 0 && (
            <ul className="absolute inset-x-0 top-full z-10 mt-1 max-h-60 overflow-y-auto rounded-md border border-border bg-surface shadow-lg">
              {found.map((p) => (
                <li key={p.id}>
                  <button
                    type="button"
                    className="flex w-full items-center justify-between gap-3 px-3 py-2 text-left hover:bg-surface-muted focus-visible:bg-surface-muted focus-visible:outline-none"
                    onClick={() => {
                      append(productLine(p));
                      setQuery("");
                    }}
                  >
                    <span className="min-w-0 truncate">{p.name}</span>
                    <span className="shrink-0 text-sm text-muted-foreground">{formatMoney(p.price, symbol)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="flex gap-2">
          <Input
            className="flex-1"
            aria-label="Custom line"
            placeholder="Or add a custom line (e.g. Labour)…"
            value={custom}
            onChange={(e) => setCustom(e.target.value)}
          />
          <Input
            className="w-28"
            type="number"
            step="0.01"
            aria-label="Price"
            placeholder="Price"
            value={price}
            onChange={(e) => setPrice(e.target.value)}
          />
          <Button
            variant="secondary"
            aria-label="Add line item"
            disabled={custom.trim() === ""}
            onClick={() => {
              append(customLine(custom, Number(price) || 0));
              setCustom("");
              setPrice("");
            }}
          >
            <Plus className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
        {lines.length === 0 ? (
          <p className="text-sm text-muted-foreground">No line items yet.</p>
        ) : (
          <ul className="divide-y divide-border rounded-lg border border-border">
            {lines.map((l) => (
              <li key={l.key} className="flex flex-wrap items-center gap-2 px-3 py-2">
                <Input
                  className="min-w-40 flex-1"
                  aria-label="Description"
                  value={l.description}
                  onChange={(e) => change(l.key, { description: e.target.value })}
                />
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label="Less"
                  onClick={() => change(l.key, { qty: Math.max(1, l.qty - 1) })}
                >
                  <Minus className="h-4 w-4" aria-hidden="true" />
                </Button>
                <span className="w-8 text-center tabular-nums" aria-label="Quantity">
                  {l.qty}
                </span>
                <Button variant="ghost" size="sm" aria-label="More" onClick={() => change(l.key, { qty: l.qty + 1 })}>
                  <Plus className="h-4 w-4" aria-hidden="true" />
                </Button>
                <Input
                  className="w-28"
                  type="number"
                  step="0.01"
                  aria-label="Unit price"
                  value={String(l.unit_price)}
                  onChange={(e) => change(l.key, { unit_price: e.target.value === "" ? 0 : Number(e.target.value) })}
                />
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label="Remove"
                  onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}
                >
                  <X className="h-4 w-4" aria-hidden="true" />
                </Button>
              </li>
            ))}
          </ul>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={name.trim() === "" || saving}>
            {saving ? "Saving…" : template ? "Save" : "Create template"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
