// The customer of a quote or invoice: chosen in the picker or removed while it is a draft, shown
// by name otherwise. Choosing or removing the customer replaces the button that was pressed: the
// focus goes to the button that takes its place.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { X } from "lucide-react";
import { toast } from "../../components/Toast";
import { Button, Label } from "../../components/ui";
import { api } from "../../lib/api";
import { errorText } from "../../lib/useLoad";

export interface CustomerChoice {
  id: number | null;
  /** The customer's name; null while it is read. */
  name: string | null;
  /** The field's box, which holds the button that gets the focus after a choice. */
  box: RefObject<HTMLDivElement>;
  /** Takes the customer chosen in the picker and reads its name. */
  pick: (id: number) => Promise<void>;
  remove: () => void;
  /** Shows the stored customer, the focus staying where it is. */
  set: (id: number | null, name: string | null) => void;
}

export function useCustomerChoice(): CustomerChoice {
  const [id, setId] = useState<number | null>(null);
  const [name, setName] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const refocus = useRef(false);

  useEffect(() => {
    if (!refocus.current) return;
    refocus.current = false;
    box.current?.querySelector("button")?.focus();
  }, [id]);

  const set = useCallback((to: number | null, named: string | null) => {
    setId(to);
    setName(named);
  }, []);

  const pick = async (picked: number) => {
    refocus.current = true;
    set(picked, null);
    try {
      const c = await api.getCustomer(picked);
      setName(c?.name ?? null);
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  const remove = () => {
    refocus.current = true;
    set(null, null);
  };

  return { id, name, box, pick, remove, set };
}

export function CustomerField({
  customer,
  editable,
  onAdd,
}: {
  customer: CustomerChoice;
  editable: boolean;
  /** Opens the customer picker. */
  onAdd: () => void;
}) {
  return (
    <div ref={customer.box}>
      <Label>Customer</Label>
      {customer.id !== null ? (
        <div className="flex min-h-11 items-center gap-2 rounded-md border border-border px-3">
          <span className="min-w-0 flex-1 truncate" title={customer.name ?? undefined}>{customer.name ?? ""}</span>
          {editable && (
            <Button variant="ghost" size="sm" aria-label="Remove" onClick={customer.remove}>
              <X className="h-4 w-4" aria-hidden="true" />
            </Button>
          )}
        </div>
      ) : editable ? (
        <Button variant="secondary" className="w-full" onClick={onAdd}>
          Add customer
        </Button>
      ) : (
        <p>—</p>
      )}
    </div>
  );
}
