// The customer list: a search over the customers as tiles, and the way to add one.
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { Mail, Phone, Plus, Search, Users } from "lucide-react";
import { Avatar, Button, Card, CardContent, Input, PageHeader } from "../../components/ui";
import type { Customer } from "../../lib/records";
import { CustomerFormModal } from "../../components/CustomerFormModal";
import { useCustomerSearch } from "../../lib/customerSearch";

export function Customers() {
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const [creating, setCreating] = useState(false);
  const { query, customers, loading } = useCustomerSearch(text);
  const create = () => setCreating(true);

  return (
    <div>
      <PageHeader
        className="flex-wrap"
        title="Customers"
        action={
          <Button onClick={create}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            New customer
          </Button>
        }
      />
      <div className="relative mb-5">
        <Search className="pointer-events-none absolute top-1/2 left-3.5 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
        <Input
          aria-label="Search customers"
          placeholder="Search by name, phone, or email…"
          className="pl-10"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </div>
      {loading ? (
        <div className="py-10 text-center text-muted-foreground">Loading…</div>
      ) : (customers ?? []).length === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-center gap-3 p-10 text-center">
            <Users className="h-10 w-10 text-muted-foreground" aria-hidden="true" />
            {query ? (
              <p className="text-muted-foreground">No matching customers</p>
            ) : (
              <>
                <p className="text-muted-foreground">No customers yet</p>
                <Button onClick={create}>
                  <Plus className="h-4 w-4" aria-hidden="true" />
                  Add your first customer
                </Button>
              </>
            )}
          </CardContent>
        </Card>
      ) : (
        // Columns follow the room the screen has, which the display scale changes as much as the window.
        <div className="@container">
          <div className="grid grid-cols-1 gap-3 @xl:grid-cols-2 @4xl:grid-cols-3">
            {(customers ?? []).map((c) => (
              <CustomerTile key={c.id} customer={c} onOpen={() => navigate(`/customers/${c.id}`)} />
            ))}
          </div>
        </div>
      )}
      <CustomerFormModal
        open={creating}
        onClose={() => setCreating(false)}
        onSaved={(id) => {
          setCreating(false);
          navigate(`/customers/${id}`);
        }}
      />
    </div>
  );
}

// A tile cuts a long name, phone or e-mail address with an ellipsis; its tooltip holds it whole.
function CustomerTile({ customer: c, onOpen }: { customer: Customer; onOpen: () => void }) {
  return (
    <button
      type="button"
      onClick={onOpen}
      className="flex min-w-0 items-center gap-3 rounded-lg border border-border bg-surface p-4 text-left shadow-sm transition-colors hover:bg-surface-muted focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
    >
      <Avatar name={c.name} />
      <span className="min-w-0 flex-1">
        <span className="block truncate font-medium" title={c.name}>
          {c.name}
        </span>
        {c.phone ? (
          <span className="flex items-center gap-1.5 text-sm text-muted-foreground">
            <Phone className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
            <span className="truncate" title={c.phone}>
              {c.phone}
            </span>
          </span>
        ) : null}
        {c.email ? (
          <span className="flex items-center gap-1.5 text-sm text-muted-foreground">
            <Mail className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
            <span className="truncate" title={c.email}>
              {c.email}
            </span>
          </span>
        ) : null}
      </span>
    </button>
  );
}
