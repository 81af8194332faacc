// One repair being worked on: status, details and timeline, the customer and item, notices,
// photos, and the ways out to printing, labels, invoicing and the till.
import { useState } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import {
  ArrowLeft,
  Clock,
  Banknote,
  FileText,
  MessageSquarePlus,
  Package,
  Pencil,
  Printer,
  Tag,
  Trash2,
  User,
} from "lucide-react";
import { api } from "../../lib/api";
import { errorText, useLoad } from "../../lib/useLoad";
import { useAction } from "../../lib/useAction";
import { capitalise, formatDateTime } from "../../lib/format";
import { cn } from "../../lib/cn";
import { canAction } from "../../lib/access";
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { confirm } from "../../components/Confirm";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, PageHeader } from "../../components/ui";
import { CommitSelect } from "../../components/CommitSelect";
import { StatusBadge } from "../../components/TicketList";
import { EditTicketModal } from "./EditTicketModal";
import { NotifyCustomerCard } from "./NotifyCustomerCard";
import { SignaturesCard } from "./SignaturesCard";
import { TicketPhotos } from "./TicketPhotos";
import { itemFieldDefinitions } from "./itemFields";
import { AssetFieldsView } from "../customers/ItemFieldInputs";
import { useItemTerms } from "../../lib/itemTerms";
import { useRecordTitle } from "../../lib/pageTitle";
import { invoiceLinesFor, isOverdue } from "./ticketRules";
import { type AssetField, type NewDocument, type TicketStatus, type TicketView } from "./records";
import type { DocumentSummary } from "../../lib/records";

interface Loaded {
  ticket: TicketView | null;
  statuses: TicketStatus[];
  defs: AssetField[];
}

async function loadTicket(id: number): Promise<Loaded> {
  const [ticket, statuses] = await Promise.all([
    api.getTicket(id) as Promise<TicketView | null>,
    api.listTicketStatuses() as Promise<TicketStatus[]>,
  ]);
  const defs = ticket ? await itemFieldDefinitions(ticket) : [];
  return { ticket, statuses, defs };
}

/** One term and its value of a description list; `wide` takes the list's whole row. */
function Term({ label, wide = false, children }: { label: string; wide?: boolean; children: React.ReactNode }) {
  return (
    <div className={cn("min-w-0", wide && "col-span-2")}>
      <dt className="text-sm font-medium text-muted-foreground">{label}</dt>
      <dd className="mt-0.5 whitespace-pre-wrap [overflow-wrap:anywhere]" data-selectable>
        {children}
      </dd>
    </div>
  );
}

export function TicketDetail() {
  const params = useParams();
  const id = Number(params.id);
  const navigate = useNavigate();
  const { currentUser, settings } = useApp();
  const terms = useItemTerms();
  const loaded = useLoad<Loaded>(() => loadTicket(id), [id], "notice");
  const [note, setNote] = useState("");
  const { busy: saving, run } = useAction();
  const [editing, setEditing] = useState(false);
  const me = currentUser?.id ?? null;
  const shown = loaded.data?.ticket;
  useRecordTitle(shown ? `Repair #${shown.number}` : null);

  if (!loaded.data) {
    return <p className="py-6 text-muted-foreground">{loaded.error ?? "Loading…"}</p>;
  }
  const { ticket, statuses, defs } = loaded.data;
  if (!ticket) {
    return (
      <div className="py-10 text-center">
        <h1 className="text-xl font-semibold">Repair not found</h1>
        <p className="mt-1 text-muted-foreground">It may have been deleted, or the link is out of date.</p>
        <Button variant="secondary" className="mt-4" onClick={() => navigate("/tickets")}>
          <ArrowLeft className="size-5" aria-hidden /> All repairs
        </Button>
      </div>
    );
  }

  const labelOf = (key: string | null | undefined) => statuses.find((s) => s.key === key)?.label ?? key ?? "";
  const terminal = statuses.find((s) => s.key === ticket.status_key)?.is_terminal === true;
  const overdue = isOverdue(ticket.promised_at, terminal);

  /** One change to the repair, then the repair read again; a failure is a notice and nothing is read. */
  const work = (fn: () => Promise<unknown>) =>
    run(async () => {
      await fn();
      await loaded.reload();
    });

  async function invoice() {
    if (!ticket) return;
    try {
      // This repair's invoices only, however many newer ones the shop has made since.
      const invoices: DocumentSummary[] = await api.listDocuments("invoice", null, ticket.id);
      const existing = invoices.find((d) => d.ticket_id === ticket.id);
      if (existing) {
        const again = await confirm({
          title: "Invoice already exists",
          message: `Invoice #${existing.number} is already linked to this repair. Create another anyway?`,
          confirmText: "Create another",
          cancelText: "Open existing",
        });
        if (!again) {
          navigate(`/invoices/${existing.id}`);
          return;
        }
      }
      const doc: NewDocument = {
        kind: "invoice",
        customer_id: ticket.customer_id,
        ticket_id: ticket.id,
        employee_id: me,
        discount: 0,
        tax_rate: Number(settings.tax_rate) || 0,
        note: `Repair #${ticket.number}`,
        items: invoiceLinesFor(ticket, settings),
      };
      const newId = await api.createDocument(doc);
      navigate(`/invoices/${newId}`);
    } catch (err) {
      toast.error(errorText(err));
    }
  }

  async function remove() {
    if (!ticket) return;
    const yes = await confirm({
      title: "Delete this repair?",
      message: "The repair ticket will be removed from all lists. This can't be undone from the app.",
      confirmText: "Delete repair",
      danger: true,
    });
    if (!yes) return;
    try {
      await api.deleteTicket(ticket.id);
      toast.success("Repair deleted");
      navigate("/tickets");
    } catch (err) {
      toast.error(errorText(err));
    }
  }

  const charge = `/pos?customer=${ticket.customer_id}&ticket=${ticket.id}&ticketNumber=${ticket.number}&priority=${encodeURIComponent(ticket.priority)}`;

  // The screen lays out by the room the main area leaves it (a larger display size zooms the page
  // but not the window's width): the header's buttons drop their words where the room is narrow,
  // and the side column joins the main one.
  const wide = "hidden @min-[40rem]:inline";
  return (
    <div className="@container">
      <Link
        to="/tickets"
        className="mb-3 inline-flex items-center gap-1.5 rounded-sm text-sm text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
      >
        <ArrowLeft className="size-4" aria-hidden /> All repairs
      </Link>
      <PageHeader
        className="flex-wrap"
        title={`Repair #${ticket.number}`}
        subtitle={ticket.reported_fault ? <span className="whitespace-pre-wrap">{ticket.reported_fault}</span> : undefined}
        action={
          <div className="flex flex-wrap items-center justify-end gap-2">
            <StatusBadge label={ticket.status_label} color={ticket.status_color} />
            {/* The buttons wrap as one group, after the status where the row is short. */}
            <div className="flex flex-wrap items-center justify-end gap-2">
              <Button variant="secondary" size="sm" aria-label="Edit" title="Edit" onClick={() => setEditing(true)}>
                <Pencil className="size-4" aria-hidden /> <span className={wide}>Edit</span>
              </Button>
              <Button
                variant="secondary"
                size="sm"
                aria-label="Print"
                title="Print"
                onClick={() => navigate(`/tickets/${ticket.id}/print`)}
              >
                <Printer className="size-4" aria-hidden /> <span className={wide}>Print</span>
              </Button>
              <Button
                variant="secondary"
                size="sm"
                aria-label="Label"
                title="Label"
                onClick={() => navigate(`/labels?type=ticket&id=${ticket.id}`)}
              >
                <Tag className="size-4" aria-hidden /> <span className={wide}>Label</span>
              </Button>
              <Button variant="secondary" size="sm" aria-label="Invoice" title="Invoice" onClick={() => void invoice()}>
                <FileText className="size-4" aria-hidden /> <span className={wide}>Invoice</span>
              </Button>
              <Button variant="secondary" size="sm" aria-label="Charge" title="Charge" onClick={() => navigate(charge)}>
                <Banknote className="size-4" aria-hidden /> <span className={wide}>Charge</span>
              </Button>
              {canAction(currentUser, "delete") ? (
                <Button variant="ghost" size="sm" aria-label="Delete repair" title="Delete repair" onClick={() => void remove()}>
                  <Trash2 className="size-4 text-danger" aria-hidden />
                </Button>
              ) : null}
            </div>
          </div>
        }
      />
      <div className="grid gap-5 @min-[48rem]:grid-cols-3">
        <div className="flex min-w-0 flex-col gap-5 @min-[48rem]:col-span-2">
          <Card>
            <CardHeader>
              <CardTitle>Status</CardTitle>
            </CardHeader>
            <CardContent className="flex flex-col gap-2">
              <CommitSelect
                aria-label="Status"
                value={ticket.status_key}
                onCommit={(key) => work(() => api.setTicketStatus(ticket.id, key, me))}
              >
                {statuses.map((s) => (
                  <option key={s.key} value={s.key}>
                    {s.label}
                  </option>
                ))}
              </CommitSelect>
              <p className="text-sm text-muted-foreground">Change the status to move this repair through your workflow.</p>
            </CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Details</CardTitle>
            </CardHeader>
            <CardContent>
              <dl className="grid grid-cols-2 gap-4">
                <Term label="Reported fault" wide>
                  {ticket.reported_fault || "—"}
                </Term>
                {ticket.diagnosis ? (
                  <Term label="Diagnosis" wide>
                    {ticket.diagnosis}
                  </Term>
                ) : null}
                <Term label="Priority">{capitalise(ticket.priority)}</Term>
                <Term label="Assigned to">
                  {ticket.assigned_name ?? <span className="text-muted-foreground">Unassigned</span>}
                </Term>
                {ticket.promised_at ? (
                  <Term label="Promised" wide>
                    {overdue ? <span className="text-danger">{ticket.promised_at} · overdue</span> : ticket.promised_at}
                  </Term>
                ) : null}
              </dl>
            </CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Timeline</CardTitle>
            </CardHeader>
            <CardContent className="flex flex-col gap-4">
              <form
                className="flex gap-2"
                onSubmit={(e) => {
                  e.preventDefault();
                  const text = note.trim();
                  if (text === "" || saving) return;
                  void work(async () => {
                    await api.addTicketNote(ticket.id, text, me);
                    setNote("");
                  });
                }}
              >
                <Input placeholder="Add a note…" aria-label="Note" value={note} onChange={(e) => setNote(e.target.value)} />
                <Button type="submit" aria-label="Add note" disabled={saving || note.trim() === ""}>
                  <MessageSquarePlus className="size-5" aria-hidden />
                </Button>
              </form>
              <ol className="flex flex-col gap-3">
                {[...ticket.events].reverse().map((ev, i) => (
                  <li key={i} className="flex gap-3">
                    <Clock className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
                    <div className="min-w-0">
                      <div>
                        {ev.kind === "created" ? (
                          "Ticket created"
                        ) : ev.kind === "status" ? (
                          <>
                            Status changed
                            {ev.from_status ? (
                              <>
                                {" from "}
                                <strong>{labelOf(ev.from_status)}</strong>
                              </>
                            ) : null}
                            {" to "}
                            <strong>{labelOf(ev.to_status)}</strong>
                          </>
                        ) : (
                          // A long unbroken run (a pasted tracking address) breaks where it must.
                          <span className="whitespace-pre-wrap [overflow-wrap:anywhere]" data-selectable>
                            {ev.note}
                          </span>
                        )}
                      </div>
                      <div className="text-sm text-muted-foreground">
                        {formatDateTime(ev.created_at)}
                        {ev.employee_name ? ` · ${ev.employee_name}` : null}
                      </div>
                    </div>
                  </li>
                ))}
              </ol>
            </CardContent>
          </Card>
        </div>
        <div className="flex min-w-0 flex-col gap-5">
          <Card>
            <CardHeader>
              <CardTitle>Customer</CardTitle>
            </CardHeader>
            <CardContent className="flex flex-col gap-1 [overflow-wrap:anywhere]">
              <Link
                to={`/customers/${ticket.customer_id}`}
                className="inline-flex min-w-0 items-start gap-1.5 font-medium text-primary underline-offset-4 hover:underline"
              >
                <User className="mt-1 size-4 shrink-0" aria-hidden /> <span className="min-w-0">{ticket.customer_name}</span>
              </Link>
              {ticket.customer_phone ? <div data-selectable>{ticket.customer_phone}</div> : null}
              {ticket.customer_email ? <div data-selectable>{ticket.customer_email}</div> : null}
            </CardContent>
          </Card>
          <NotifyCustomerCard ticket={ticket} />
          <SignaturesCard ticketId={ticket.id} customerName={ticket.customer_name} />
          {ticket.asset_id != null ? (
            <Card>
              <CardHeader>
                <CardTitle>{terms.Item}</CardTitle>
              </CardHeader>
              <CardContent className="flex flex-col gap-3">
                <div className="flex items-start gap-1.5 [overflow-wrap:anywhere]">
                  <Package className="mt-1 size-4 shrink-0 text-muted-foreground" aria-hidden />
                  <span className="min-w-0 font-medium">{ticket.asset_name}</span>
                  {ticket.asset_type_label ? <span className="text-muted-foreground"> · {ticket.asset_type_label}</span> : null}
                </div>
                <AssetFieldsView fields={defs} values={ticket.asset_fields} />
              </CardContent>
            </Card>
          ) : null}
          <TicketPhotos ticketId={ticket.id} />
        </div>
      </div>
      {editing ? <EditTicketModal ticket={ticket} onClose={() => setEditing(false)} onSaved={() => void loaded.reload()} /> : null}
    </div>
  );
}
