// Choosing a customer: a search over the customers, or a new one made on the spot.
import { useState } from "react";
import { Plus, Search } from "lucide-react";
import { Avatar, Button, Input, Modal } from "./ui";
import { CustomerFormModal } from "./CustomerFormModal";
import { useCustomerSearch } from "../lib/customerSearch";

export interface CustomerPickerModalProps {
  open: boolean;
  onClose: () => void;
  /** The chosen or newly created customer's id. */
  onPick: (id: number) => void;
}

export function CustomerPickerModal({ open, onClose, onPick }: CustomerPickerModalProps) {
  const [creating, setCreating] = useState(false);
  if (!open) return null;
  if (creating)
    return (
      <CustomerFormModal
        open
        onClose={() => setCreating(false)}
        onSaved={(id) => {
          setCreating(false);
          onPick(id);
        }}
      />
    );
  return (
    <Modal open onClose={onClose} title="Choose a customer">
      <PickerBody onPick={onPick} onCreate={() => setCreating(true)} />
    </Modal>
  );
}

function PickerBody({ onPick, onCreate }: { onPick: (id: number) => void; onCreate: () => void }) {
  const [text, setText] = useState("");
  const { customers } = useCustomerSearch(text);
  return (
    <div className="flex flex-col gap-4">
      <div className="relative">
        <Search className="pointer-events-none absolute top-1/2 left-3 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
        <Input
          autoFocus
          aria-label="Search customers"
          placeholder="Search customers…"
          className="pl-9"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </div>
      <div className="max-h-72 overflow-y-auto">
        {customers === undefined ? null : customers.length === 0 ? (
          <p className="py-6 text-center text-muted-foreground">No customers found.</p>
        ) : (
          <ul className="flex flex-col gap-1">
            {customers.map((c) => (
              <li key={c.id}>
                <button
                  type="button"
                  onClick={() => onPick(c.id)}
                  className="flex w-full items-center gap-3 rounded-md px-2 py-2 text-left hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
                >
                  <Avatar name={c.name} className="h-9 w-9" />
                  <span className="min-w-0">
                    <span className="block truncate font-medium">{c.name}</span>
                    {c.phone ? <span className="block truncate text-sm text-muted-foreground">{c.phone}</span> : null}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="border-t border-border pt-4">
        <Button variant="secondary" className="w-full" onClick={onCreate}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          New customer
        </Button>
      </div>
    </div>
  );
}
