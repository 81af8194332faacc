// The product dialog: creates a product or edits one. Codes and the category are sent as typed
// (the core trims them); number fields hold their text until the form is sent.
import { useId, useState } from "react";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { Button, Input, Modal, Select, Textarea } from "../../components/ui";
import { api } from "../../lib/api";
import type { Product, ProductInput, Supplier } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { fieldNumber } from "./stock";

export const productKinds = [
  { value: "product", label: "Retail product" },
  { value: "part", label: "Repair part" },
  { value: "service", label: "Service / labour" },
];

interface Form {
  name: string;
  kind: string;
  sku: string;
  barcode: string;
  price: string;
  cost: string;
  taxable: boolean;
  track_stock: boolean;
  stock_qty: string;
  reorder_level: string;
  supplier_id: string;
  category: string;
  description: string;
}

function startForm(p: Product | null): Form {
  return {
    name: p?.name ?? "",
    kind: p?.kind ?? "product",
    sku: p?.sku ?? "",
    barcode: p?.barcode ?? "",
    price: String(p?.price ?? 0),
    cost: String(p?.cost ?? 0),
    taxable: p?.taxable ?? true,
    track_stock: p?.track_stock ?? true,
    stock_qty: String(p?.stock_qty ?? 0),
    reorder_level: String(p?.reorder_level ?? 0),
    supplier_id: p?.supplier_id != null ? String(p.supplier_id) : "",
    category: p?.category ?? "",
    description: p?.description ?? "",
  };
}

/** The form as the core takes it; a service never tracks stock. */
export function productInput(f: Form): ProductInput {
  return {
    sku: f.sku,
    barcode: f.barcode,
    name: f.name,
    description: f.description,
    kind: f.kind,
    cost: fieldNumber(f.cost),
    price: fieldNumber(f.price),
    taxable: f.taxable,
    track_stock: f.kind === "service" ? false : f.track_stock,
    stock_qty: fieldNumber(f.stock_qty),
    reorder_level: fieldNumber(f.reorder_level),
    supplier_id: f.supplier_id === "" ? null : Number(f.supplier_id),
    category: f.category,
  };
}

export interface ProductModalProps {
  /** The product to edit; null for a new one. */
  product: Product | null;
  onClose: () => void;
  onSaved: () => void;
}

export function ProductModal({ product, onClose, onSaved }: ProductModalProps) {
  const [form, setForm] = useState<Form>(() => startForm(product));
  const { busy, run } = useAction();
  const suppliers = useLoad<Supplier[]>(() => api.listSuppliers(), [], "silent");
  const categories = useLoad<string[]>(() => api.listProductCategories(), [], "silent");
  const listId = useId();
  const set = <K extends keyof Form>(key: K, value: Form[K]) => setForm((f) => ({ ...f, [key]: value }));
  const isNew = product === null;

  const save = () => {
    if (form.name.trim() === "") return;
    void run(async () => {
      const input = productInput(form);
      if (isNew) await api.createProduct(input);
      else await api.updateProduct(product.id, input);
      onSaved();
    });
  };

  return (
    <Modal open onClose={onClose} title={isNew ? "New product" : "Edit product"} className="max-w-2xl">
      <form
        className="flex flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <Field label="Name *">
          <Input autoFocus value={form.name} onChange={(e) => set("name", e.target.value)} />
        </Field>
        <div className="grid gap-4 sm:grid-cols-3">
          <Field label="Type">
            <Select value={form.kind} onChange={(e) => set("kind", e.target.value)}>
              {productKinds.map((k) => (
                <option key={k.value} value={k.value}>
                  {k.label}
                </option>
              ))}
            </Select>
          </Field>
          <Field label="SKU">
            <Input value={form.sku} onChange={(e) => set("sku", e.target.value)} />
          </Field>
          <Field label="Barcode">
            <Input value={form.barcode} onChange={(e) => set("barcode", e.target.value)} />
          </Field>
        </div>
        <div className="grid gap-4 sm:grid-cols-2">
          <Field label="Sell price">
            <Input type="number" step={0.01} value={form.price} onChange={(e) => set("price", e.target.value)} />
          </Field>
          <Field label="Cost price">
            <Input type="number" step={0.01} value={form.cost} onChange={(e) => set("cost", e.target.value)} />
          </Field>
        </div>
        <Checkbox label="Taxable" checked={form.taxable} onChange={(e) => set("taxable", e.target.checked)} />
        {form.kind !== "service" ? (
          <>
            <Checkbox
              label="Track stock levels"
              checked={form.track_stock}
              onChange={(e) => set("track_stock", e.target.checked)}
            />
            {form.track_stock ? (
              <div className="grid gap-4 sm:grid-cols-2">
                {isNew ? (
                  <Field label="Opening stock">
                    <Input type="number" step={1} value={form.stock_qty} onChange={(e) => set("stock_qty", e.target.value)} />
                  </Field>
                ) : null}
                <Field label="Reorder level">
                  <Input
                    type="number"
                    step={1}
                    value={form.reorder_level}
                    onChange={(e) => set("reorder_level", e.target.value)}
                  />
                </Field>
              </div>
            ) : null}
          </>
        ) : null}
        <div className="grid gap-4 sm:grid-cols-2">
          <Field label="Supplier">
            <Select value={form.supplier_id} onChange={(e) => set("supplier_id", e.target.value)}>
              <option value="">— none —</option>
              {(suppliers.data ?? []).map((s) => (
                <option key={s.id} value={String(s.id)}>
                  {s.name}
                </option>
              ))}
            </Select>
          </Field>
          <Field label="Category">
            <Input
              list={listId}
              placeholder="e.g. Screens, Batteries"
              value={form.category}
              onChange={(e) => set("category", e.target.value)}
            />
          </Field>
          <datalist id={listId}>
            {(categories.data ?? []).map((c) => (
              <option key={c} value={c} />
            ))}
          </datalist>
        </div>
        <Field label="Description">
          <Textarea value={form.description} onChange={(e) => set("description", e.target.value)} />
        </Field>
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={form.name.trim() === "" || busy}>
            {busy ? "Saving…" : isNew ? "Create product" : "Save changes"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
