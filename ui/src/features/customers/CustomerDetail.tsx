// One customer's page: contact details, their items, service reminders and repairs, with the
// edit, reminder, new-repair, merge and delete actions.
import { useState, type ReactNode } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { ArrowLeft, BellPlus, Box, Mail, MapPin, Merge, Pencil, Phone, Plus, Trash2 } from "lucide-react";
import { useApp } from "../../app/appContext";
import { confirm } from "../../components/Confirm";
import { toast } from "../../components/Toast";
import { Button, Card, CardContent, CardHeader, CardTitle, PageHeader } from "../../components/ui";
import { TicketList } from "../../components/TicketList";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import type { Asset, Customer, Reminder, TicketSummary } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { useItemTerms } from "../../lib/itemTerms";
import { ReminderList } from "../diary/ReminderList";
import { ReminderModal } from "../diary/ReminderModal";
import { NewRepairModal } from "../repairs/NewRepairModal";
import { callLink, emailLink, textLink } from "./contact";
import { CustomerFormModal } from "../../components/CustomerFormModal";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { outsideLink } from "../../lib/opener";

interface CustomerPage {
  customer: Customer | null;
  assets: Asset[];
  tickets: TicketSummary[];
}

type Dialog = "edit" | "reminder" | "repair" | "merge" | null;

export function CustomerDetail() {
  const id = Number(useParams().id);
  // A page of its own per customer, so another customer's page never shows under this address.
  return <CustomerPageView key={id} id={id} />;
}

function CustomerPageView({ id }: { id: number }) {
  const navigate = useNavigate();
  const { currentUser } = useApp();
  const [dialog, setDialog] = useState<Dialog>(null);

  const page = useLoad<CustomerPage>(
    async () => {
      const [customer, assets, tickets] = await Promise.all([
        api.getCustomer(id),
        api.listCustomerAssets(id),
        api.listCustomerTickets(id),
      ]);
      return { customer, assets, tickets };
    },
    [id],
    "notice",
  );
  // Read once the page's own data is in; the list stays empty while reminders can't be read.
  const reminders = useLoad<Reminder[]>(
    () => (page.data ? api.listCustomerReminders(id) : Promise.resolve([])),
    [id, page.data],
    "silent",
  );

  const customer = page.data?.customer;
  if (!page.data || !customer) return <div className="py-10 text-center text-muted-foreground">Loading…</div>;
  const { assets, tickets } = page.data;
  const close = () => setDialog(null);

  const remove = async () => {
    const ok = await confirm({
      title: `Delete ${customer.name}?`,
      message: "They'll be removed from lists. Past repairs and sales keep their record. This can't be undone from the app.",
      confirmText: "Delete customer",
      danger: true,
    });
    if (!ok) return;
    try {
      await api.deleteCustomer(customer.id);
      toast.success("Customer deleted");
      navigate("/customers");
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  const mergeInto = async (targetId: number) => {
    close();
    if (targetId === customer.id) {
      toast.error("Pick a different customer to merge into.");
      return;
    }
    const target = await api.getCustomer(targetId).catch(() => null);
    const ok = await confirm({
      title: `Merge into ${target?.name ?? "customer"}?`,
      message:
        `All of ${customer.name}'s repairs, devices, sales, invoices, appointments and reminders move to ` +
        `${target?.name ?? "the other customer"}, and this duplicate record is removed. This can't be undone.`,
      confirmText: "Merge customers",
      danger: true,
    });
    if (!ok) return;
    try {
      await api.mergeCustomers(targetId, customer.id);
      toast.success("Customers merged");
      navigate(`/customers/${targetId}`);
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  const mayDelete = canAction(currentUser, "delete");
  return (
    <div>
      <Link
        to="/customers"
        className="mb-3 inline-flex items-center gap-1.5 rounded-sm text-sm text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        <ArrowLeft className="h-4 w-4" aria-hidden="true" />
        All customers
      </Link>
      <PageHeader
        className="flex-wrap"
        title={<span className="block break-words">{customer.name}</span>}
        action={
          <div className="flex flex-wrap items-center gap-2">
            <Button variant="secondary" size="sm" onClick={() => setDialog("edit")}>
              <Pencil className="h-4 w-4" aria-hidden="true" />
              Edit
            </Button>
            <Button variant="secondary" size="sm" onClick={() => setDialog("reminder")}>
              <BellPlus className="h-4 w-4" aria-hidden="true" />
              Reminder
            </Button>
            <Button size="sm" onClick={() => setDialog("repair")}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              New repair
            </Button>
            {mayDelete ? (
              <>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label="Merge customer"
                  title="Merge into another customer"
                  onClick={() => setDialog("merge")}
                >
                  <Merge className="h-4 w-4" aria-hidden="true" />
                </Button>
                <Button variant="ghost" size="sm" aria-label="Delete customer" onClick={() => void remove()}>
                  <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
                </Button>
              </>
            ) : null}
          </div>
        }
      />
      <div className="@container">
        <div className="grid grid-cols-1 gap-5 @2xl:grid-cols-3">
          <div className="flex min-w-0 flex-col gap-5">
            <ContactCard customer={customer} />
            <ItemsCard assets={assets} />
            <Card>
              <CardHeader>
                <CardTitle>Reminders</CardTitle>
              </CardHeader>
              <CardContent>
                <ReminderList
                  reminders={reminders.data ?? []}
                  onChanged={() => void reminders.reload()}
                  showCustomer={false}
                  emptyText="No reminders. Add one with the Reminder button."
                />
              </CardContent>
            </Card>
          </div>
          <Card className="min-w-0 self-start @2xl:col-span-2">
            <CardHeader>
              <CardTitle>{`Repairs (${tickets.length})`}</CardTitle>
            </CardHeader>
            <CardContent>
              <TicketList
                tickets={tickets}
                showCustomer={false}
                empty={<p className="text-muted-foreground">No repairs yet for this customer.</p>}
              />
            </CardContent>
          </Card>
        </div>
      </div>
      <ReminderModal
        open={dialog === "reminder"}
        onClose={close}
        customerId={id}
        onSaved={() => {
          close();
          void reminders.reload();
        }}
      />
      <CustomerFormModal
        open={dialog === "edit"}
        onClose={close}
        customer={customer}
        onSaved={() => {
          close();
          void page.reload();
        }}
      />
      {dialog === "repair" ? (
        <NewRepairModal customerId={customer.id} onClose={close} onCreated={(ticketId) => navigate(`/tickets/${ticketId}`)} />
      ) : null}
      <CustomerPickerModal open={dialog === "merge"} onClose={close} onPick={(targetId) => void mergeInto(targetId)} />
    </div>
  );
}

function ContactLine({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <div className="flex min-w-0 items-start gap-2.5">
      <span className="mt-1 shrink-0 text-muted-foreground [&>svg]:h-4 [&>svg]:w-4">{icon}</span>
      <div className="flex min-w-0 flex-1 flex-wrap items-baseline gap-x-3 gap-y-1">{children}</div>
    </div>
  );
}

const linkClass =
  "rounded-sm text-sm font-medium text-primary underline-offset-4 hover:underline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring";

function ContactCard({ customer: c }: { customer: Customer }) {
  const phone = c.phone ?? "";
  const email = c.email ?? "";
  const address = c.address ?? "";
  return (
    <Card>
      <CardHeader>
        <CardTitle>Contact</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {phone ? (
          <ContactLine icon={<Phone aria-hidden="true" />}>
            <span data-selectable className="break-all">
              {phone}
            </span>
            <a className={linkClass} {...outsideLink(callLink(phone))}>
              Call
            </a>
            <a className={linkClass} {...outsideLink(textLink(phone))}>
              Text
            </a>
          </ContactLine>
        ) : null}
        {email ? (
          <ContactLine icon={<Mail aria-hidden="true" />}>
            <span data-selectable className="break-all">
              {email}
            </span>
            <a className={linkClass} {...outsideLink(emailLink(email))}>
              Email
            </a>
          </ContactLine>
        ) : null}
        {address ? (
          <ContactLine icon={<MapPin aria-hidden="true" />}>
            <span data-selectable className="whitespace-pre-wrap break-words">
              {address}
            </span>
          </ContactLine>
        ) : null}
        {!phone && !email && !address ? <p className="text-muted-foreground">No contact details.</p> : null}
        {c.notes ? (
          <p data-selectable className="border-t border-border pt-3 text-sm whitespace-pre-wrap break-words text-muted-foreground">
            {c.notes}
          </p>
        ) : null}
      </CardContent>
    </Card>
  );
}

function ItemsCard({ assets }: { assets: Asset[] }) {
  const { items, Items } = useItemTerms();
  return (
    <Card>
      <CardHeader>
        <CardTitle>{`${Items} (${assets.length})`}</CardTitle>
      </CardHeader>
      <CardContent>
        {assets.length === 0 ? (
          <p className="text-muted-foreground">{`No ${items} yet. Start a repair to add one.`}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {assets.map((a) => (
              <li key={a.id} className="flex min-w-0 items-start gap-2.5">
                <Box className="mt-1 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                <span className="min-w-0 [overflow-wrap:anywhere]">
                  <span className="font-semibold">{a.name}</span>
                  {a.asset_type_label ? <span className="text-muted-foreground">{` · ${a.asset_type_label}`}</span> : null}
                </span>
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}
