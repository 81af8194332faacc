// The suppliers dialog: the live suppliers with an inline form to add or edit one, and removal
// for those allowed to delete.
import { useState } from "react";
import { Pencil, Plus, Trash2 } from "lucide-react";
import { useApp } from "../../app/appContext";
import { confirm } from "../../components/Confirm";
import { Field } from "../../components/Field";
import { Button, Input, Modal, Textarea } from "../../components/ui";
import { toast } from "../../components/Toast";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import type { Supplier, SupplierInput } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { errorText, useLoad } from "../../lib/useLoad";

interface Draft {
  /** The supplier being edited; null for a new one. */
  id: number | null;
  name: string;
  phone: string;
  email: string;
  notes: string;
}

const blank: Draft = { id: null, name: "", phone: "", email: "", notes: "" };

export function SuppliersModal({ onClose }: { onClose: () => void }) {
  const { currentUser } = useApp();
  const list = useLoad<Supplier[]>(() => api.listSuppliers(), [], "notice");
  const [draft, setDraft] = useState<Draft | null>(null);
  const { busy, run } = useAction();
  const suppliers = list.data ?? [];
  const mayDelete = canAction(currentUser, "delete");

  const save = () => {
    if (!draft || draft.name.trim() === "") return;
    const input: SupplierInput = { name: draft.name.trim(), phone: draft.phone, email: draft.email, notes: draft.notes };
    const id = draft.id;
    void run(async () => {
      if (id === null) await api.createSupplier(input);
      else await api.updateSupplier(id, input);
      setDraft(null);
      await list.reload();
    });
  };

  const remove = async (s: Supplier) => {
    const ok = await confirm({
      title: `Remove “${s.name}”?`,
      message: "The supplier is removed from pickers. Products already linked to it keep their record.",
      confirmText: "Remove",
      danger: true,
    });
    if (!ok) return;
    try {
      await api.deleteSupplier(s.id);
      await list.reload();
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  const set = (key: keyof Omit<Draft, "id">, value: string) => setDraft((d) => (d ? { ...d, [key]: value } : d));

  return (
    <Modal open onClose={onClose} title="Suppliers" className="max-w-xl">
      <div className="flex flex-col gap-4">
        {suppliers.length === 0 && !draft && !list.loading ? (
          <p className="text-muted-foreground">No suppliers yet.</p>
        ) : (
          <ul className="flex flex-col divide-y divide-border">
            {suppliers.map((s) => {
              const contact = [s.phone, s.email].filter((v) => !!v).join(" · ");
              return (
                <li key={s.id} className="flex items-center gap-2 py-2">
                  <div className="min-w-0 flex-1">
                    <div className="truncate font-medium">{s.name}</div>
                    {contact ? <div className="truncate text-sm text-muted-foreground">{contact}</div> : null}
                  </div>
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label="Edit supplier"
                    onClick={() =>
                      setDraft({ id: s.id, name: s.name, phone: s.phone ?? "", email: s.email ?? "", notes: s.notes ?? "" })
                    }
                  >
                    <Pencil className="h-4 w-4" aria-hidden="true" />
                  </Button>
                  {mayDelete ? (
                    <Button variant="ghost" size="sm" aria-label="Remove supplier" onClick={() => void remove(s)}>
                      <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
                    </Button>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
        {draft ? (
          <form
            className="flex flex-col gap-3 rounded-lg border border-border p-4"
            onSubmit={(e) => {
              e.preventDefault();
              save();
            }}
          >
            <Field label="Name *">
              <Input autoFocus value={draft.name} onChange={(e) => set("name", e.target.value)} />
            </Field>
            <div className="grid gap-3 sm:grid-cols-2">
              <Field label="Phone">
                <Input value={draft.phone} onChange={(e) => set("phone", e.target.value)} />
              </Field>
              <Field label="Email">
                <Input value={draft.email} onChange={(e) => set("email", e.target.value)} />
              </Field>
            </div>
            <Field label="Notes">
              <Textarea value={draft.notes} onChange={(e) => set("notes", e.target.value)} />
            </Field>
            <div className="flex justify-end gap-2">
              <Button variant="ghost" onClick={() => setDraft(null)}>
                Cancel
              </Button>
              <Button type="submit" disabled={draft.name.trim() === "" || busy}>
                {draft.id === null ? "Add supplier" : "Save changes"}
              </Button>
            </div>
          </form>
        ) : (
          <Button variant="secondary" onClick={() => setDraft({ ...blank })}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Add supplier
          </Button>
        )}
      </div>
    </Modal>
  );
}
