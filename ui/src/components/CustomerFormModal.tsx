// The customer form: creates a customer, or edits the one it is given. The five values are sent
// exactly as typed, empty ones as empty texts.
import { useState, type FormEvent } from "react";
import { Field } from "./Field";
import { Button, Input, Modal, Textarea } from "./ui";
import { api } from "../lib/api";
import type { Customer, CustomerInput } from "../lib/records";
import { useAction } from "../lib/useAction";

export interface CustomerFormModalProps {
  open: boolean;
  onClose: () => void;
  /** The customer to edit; without one the form creates a customer. */
  customer?: Customer | null;
  /** The saved customer's id. */
  onSaved: (id: number) => void;
}

export function CustomerFormModal({ open, onClose, customer, onSaved }: CustomerFormModalProps) {
  return (
    <Modal open={open} onClose={onClose} title={customer ? "Edit customer" : "New customer"}>
      <CustomerForm customer={customer ?? null} onCancel={onClose} onSaved={onSaved} />
    </Modal>
  );
}

/** The form's values from a customer: each absent value as the empty text. */
export function formValues(customer: Customer | null): { [K in keyof Required<CustomerInput>]: string } {
  return {
    name: customer?.name ?? "",
    phone: customer?.phone ?? "",
    email: customer?.email ?? "",
    address: customer?.address ?? "",
    notes: customer?.notes ?? "",
  };
}

function CustomerForm({
  customer,
  onCancel,
  onSaved,
}: {
  customer: Customer | null;
  onCancel: () => void;
  onSaved: (id: number) => void;
}) {
  const [form, setForm] = useState(() => formValues(customer));
  const { busy: saving, run } = useAction();
  const set = (key: keyof typeof form) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [key]: e.target.value }));
  const canSave = form.name.trim() !== "" && !saving;

  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (form.name.trim() === "") return;
    void run(async () => {
      let id: number;
      if (customer) {
        await api.updateCustomer(customer.id, form);
        id = customer.id;
      } else {
        id = await api.createCustomer(form);
      }
      onSaved(id);
    });
  };

  return (
    <form className="flex flex-col gap-4" onSubmit={submit}>
      <Field label="Name *">
        <Input id="customer-name" autoFocus value={form.name} onChange={set("name")} />
      </Field>
      <div className="grid grid-cols-2 gap-4">
        <Field label="Phone">
          <Input id="customer-phone" type="tel" value={form.phone} onChange={set("phone")} />
        </Field>
        <Field label="Email">
          <Input id="customer-email" type="email" value={form.email} onChange={set("email")} />
        </Field>
      </div>
      <Field label="Address">
        <Input id="customer-address" value={form.address} onChange={set("address")} />
      </Field>
      <Field label="Notes">
        <Textarea id="customer-notes" value={form.notes} onChange={set("notes")} />
      </Field>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" disabled={!canSave}>
          {saving ? "Saving…" : customer ? "Save changes" : "Create customer"}
        </Button>
      </div>
    </form>
  );
}
