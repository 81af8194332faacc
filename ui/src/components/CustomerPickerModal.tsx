// Choosing a customer: a search over the customers, or a new one made on the spot. By keyboard,
// Enter in the search picks its one match (once the answer to the text as typed is in), and the
// arrow keys move between the search and the matches.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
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
  const { query, customers, loading } = useCustomerSearch(text);
  const list = useRef<HTMLUListElement>(null);
  const search = useRef<HTMLInputElement>(null);
  // An Enter pressed before the answer to the text as typed waits for it.
  const [enterWaits, setEnterWaits] = useState(false);
  const answered = query === text && !loading && customers !== undefined;

  useEffect(() => {
    if (!enterWaits || !answered) return;
    setEnterWaits(false);
    if (customers.length === 1) onPick(customers[0].id);
  }, [enterWaits, answered, customers, onPick]);

  const matchButtons = () => Array.from(list.current?.querySelectorAll<HTMLButtonElement>("button") ?? []);

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      setEnterWaits(true);
    } else if (e.key === "ArrowDown") {
      const first = matchButtons()[0];
      if (first) {
        e.preventDefault();
        first.focus();
      }
    }
  };

  const onListKey = (e: KeyboardEvent<HTMLUListElement>) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const buttons = matchButtons();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    e.preventDefault();
    const next = at + (e.key === "ArrowDown" ? 1 : -1);
    if (next < 0) search.current?.focus();
    else buttons[Math.min(next, buttons.length - 1)].focus();
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="relative">
        <Search className="pointer-events-none absolute top-1/2 left-3 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
        <Input
          ref={search}
          autoFocus
          aria-label="Search customers"
          placeholder="Search customers…"
          className="pl-9"
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setEnterWaits(false);
          }}
          onKeyDown={onSearchKey}
        />
      </div>
      <div className="max-h-72 overflow-y-auto">
        {customers === undefined ? null : customers.length === 0 ? (
          <p className="py-6 text-center text-muted-foreground">No customers found.</p>
        ) : (
          <ul ref={list} className="flex flex-col gap-1" onKeyDown={onListKey}>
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
