// The repair ticket on paper: shop header, customer and item, fault and diagnosis, the status
// line, and the signatures or blank lines to sign on.
import { useParams } from "react-router-dom";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import { capitalise, formatDate, formatDateTime } from "../../lib/format";
import { useApp } from "../../app/appContext";
import { PrintFrame } from "../../components/PrintFrame";
import { ShopContact } from "../../components/ShopContact";
import { itemFieldDefinitions } from "./itemFields";
import { visibleFieldValues } from "../customers/ItemFieldInputs";
import { useItemTerms } from "../../lib/itemTerms";
import { isPicture } from "./TicketPhotos";
import { type AssetField, type Signature, type TicketView } from "./records";

interface Loaded {
  ticket: TicketView | null;
  defs: AssetField[];
  signatures: Signature[];
}

async function load(id: number): Promise<Loaded> {
  const [ticket, signatures] = await Promise.all([
    api.getTicket(id) as Promise<TicketView | null>,
    api.listSignatures(id) as Promise<Signature[]>,
  ]);
  const defs = ticket ? await itemFieldDefinitions(ticket) : [];
  return { ticket, defs, signatures };
}

const heading = "text-xs font-bold uppercase tracking-widest";

export function TicketPrint() {
  const id = Number(useParams().id);
  const { settings } = useApp();
  const terms = useItemTerms();
  const loaded = useLoad<Loaded>(() => load(id), [id], "silent");
  const data = loaded.data;
  const ticket = data?.ticket ?? null;

  return (
    <PrintFrame loading={!data} error={loaded.data ? null : loaded.error} missing={!!data && !ticket}>
      {ticket && data ? (
        <article className="text-sm">
          <header className="flex items-start justify-between gap-6 border-b-4 border-black pb-4">
            <div className="min-w-0">
              {isPicture(settings.logo) ? <img src={settings.logo} alt="" className="mb-2 max-h-16" /> : null}
              <h1 className="text-2xl font-bold">{settings.shop_name}</h1>
              <ShopContact settings={settings} />
              <div className="mt-2 font-semibold">Repair Ticket</div>
            </div>
            <div className="shrink-0 text-right">
              <div className="text-3xl font-bold">#{ticket.number}</div>
              <div>{formatDateTime(ticket.created_at)}</div>
            </div>
          </header>
          <section className="mt-5 grid grid-cols-2 gap-6 [overflow-wrap:anywhere]">
            <div>
              <h2 className={heading}>Customer</h2>
              <div className="mt-1 font-medium">{ticket.customer_name}</div>
              {ticket.customer_phone ? <div>{ticket.customer_phone}</div> : null}
              {ticket.customer_email ? <div>{ticket.customer_email}</div> : null}
            </div>
            <div>
              <h2 className={heading}>{terms.Item}</h2>
              <div className="mt-1 font-medium">{ticket.asset_name ?? "—"}</div>
              {ticket.asset_id != null ? (
                <>
                  {ticket.asset_type_label ? <div>{ticket.asset_type_label}</div> : null}
                  {visibleFieldValues(data.defs, ticket.asset_fields).map((l) => (
                    <div key={l.key}>
                      {l.label}: <span className="whitespace-pre-wrap">{l.text}</span>
                    </div>
                  ))}
                </>
              ) : null}
            </div>
          </section>
          <section className="mt-5">
            <h2 className={heading}>Reported fault</h2>
            <div className="mt-1 min-h-16 whitespace-pre-wrap border border-black p-2">{ticket.reported_fault ?? ""}</div>
          </section>
          {ticket.diagnosis ? (
            <section className="mt-5">
              <h2 className={heading}>Diagnosis / work done</h2>
              <div className="mt-1 whitespace-pre-wrap border border-black p-2">{ticket.diagnosis}</div>
            </section>
          ) : null}
          <section className="mt-5 flex flex-wrap gap-x-8 gap-y-1">
            <span>
              <strong>Status:</strong> {ticket.status_label}
            </span>
            <span>
              <strong>Priority:</strong> {capitalise(ticket.priority)}
            </span>
            <span>
              <strong>Promised:</strong> {ticket.promised_at ? formatDate(ticket.promised_at) || ticket.promised_at : "—"}
            </span>
            <span>
              <strong>Technician:</strong> {ticket.assigned_name ?? "—"}
            </span>
          </section>
          {data.signatures.length > 0 ? (
            data.signatures.map((s) => (
              <section key={s.id} className="print-keep mt-6 border-t border-black pt-3">
                <h2 className={heading}>{s.kind === "intake" ? "Drop-off authorisation" : "Collection confirmation"}</h2>
                {s.terms ? <p className="mt-1 whitespace-pre-wrap">{s.terms}</p> : null}
                <div className="mt-2 flex items-end justify-between gap-6">
                  {isPicture(s.image) ? <img src={s.image} alt="Signature" className="h-16" /> : <span />}
                  <div className="text-right">
                    <div className="font-medium">{s.signer_name}</div>
                    <div>{formatDateTime(s.signed_at)}</div>
                  </div>
                </div>
              </section>
            ))
          ) : (
            <footer className="print-keep mt-10 flex justify-between gap-6 border-t border-black pt-10">
              <div className="w-1/2 border-t border-black pt-1">Customer signature</div>
              <div className="w-1/3 border-t border-black pt-1">Date collected</div>
            </footer>
          )}
        </article>
      ) : null}
    </PrintFrame>
  );
}
