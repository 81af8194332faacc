// Sends the customer a notice about their repair by text or e-mail, and lists what was sent.
import { useEffect, useState } from "react";
import { Link } from "react-router-dom";
import { CircleAlert, CircleCheck, Clock, Mail, MessageSquare } from "lucide-react";
import { api } from "../../lib/api";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { formatDateTime } from "../../lib/format";
import { Button, Card, CardContent, CardHeader, CardTitle, Select } from "../../components/ui";
import { useItemTerms } from "../../lib/itemTerms";
import type { MessageEntry, NotifyChannels, TicketView } from "./records";

const MESSAGE_LOG_REFRESH_MS = 3000;

function StatusIcon({ status }: { status: string }) {
  if (status === "sent") return <CircleCheck className="size-4 shrink-0 text-success" aria-label="Sent" />;
  if (status === "failed") return <CircleAlert className="size-4 shrink-0 text-danger" aria-label="Failed" />;
  return <Clock className="size-4 shrink-0 text-amber-500" aria-label="Queued" />;
}

export function NotifyCustomerCard({ ticket }: { ticket: TicketView }) {
  const terms = useItemTerms();
  const channels = useLoad<NotifyChannels>(() => api.notifyChannels(), [], "silent");
  // Any change to the repair (a status that sends its automatic notice, above all) reads the log again.
  const changes = `${ticket.status_key}:${ticket.events?.length ?? 0}`;
  const messages = useLoad<MessageEntry[]>(() => api.listMessages(ticket.id, 20), [ticket.id, changes], "silent");
  const [event, setEvent] = useState("ready");
  const { busy: sending, run } = useAction("Couldn't send");
  const sms = channels.data?.sms_enabled === true;
  const email = channels.data?.email_enabled === true;
  const hasPhone = !!ticket.customer_phone;
  const hasEmail = !!ticket.customer_email;
  // The notices go out in the background: while one waits, the log looks again now and then.
  const waiting = (messages.data ?? []).some((m) => m.status === "queued" || m.status === "sending");
  const reloadMessages = messages.reload;
  useEffect(() => {
    if (!waiting) return;
    const timer = window.setInterval(() => void reloadMessages(), MESSAGE_LOG_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [waiting, reloadMessages]);

  const send = (channel: "sms" | "email") =>
    run(async () => {
      await api.notifyTicket(ticket.id, channel, event);
      await Promise.all([channels.reload(), messages.reload()]);
    });

  return (
    <Card>
      <CardHeader>
        <CardTitle>Notify customer</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {sms || email ? (
          <>
            <Select aria-label="Notice" value={event} onChange={(e) => setEvent(e.target.value)}>
              <option value="received">{`${terms.Item} received`}</option>
              <option value="ready">Ready for pickup</option>
              <option value="reminder">Reminder</option>
            </Select>
            <div className="flex gap-2">
              <Button
                variant="secondary"
                size="sm"
                disabled={sending || !sms || !hasPhone}
                title={!sms ? "SMS not set up" : !hasPhone ? "No phone on file" : undefined}
                onClick={() => void send("sms")}
              >
                <MessageSquare className="size-4" aria-hidden /> Text
              </Button>
              <Button
                variant="secondary"
                size="sm"
                disabled={sending || !email || !hasEmail}
                title={!email ? "Email not set up" : !hasEmail ? "No email on file" : undefined}
                onClick={() => void send("email")}
              >
                <Mail className="size-4" aria-hidden /> Email
              </Button>
            </div>
          </>
        ) : (
          <p className="text-sm text-muted-foreground">
            Set up{" "}
            <Link to="/settings?section=notifications" className="text-primary underline underline-offset-4">
              customer notifications
            </Link>{" "}
            to text or email customers.
          </p>
        )}
        {(messages.data ?? []).length > 0 ? (
          <ul className="flex flex-col gap-2 text-sm">
            {(messages.data ?? []).map((m) => (
              <li key={m.id} className="min-w-0">
                <div className="flex items-center gap-1.5">
                  <StatusIcon status={m.status} />
                  {m.channel === "sms" ? (
                    <MessageSquare className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                  ) : (
                    <Mail className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                  )}
                  <span className="min-w-0 truncate" title={m.subject || m.body}>
                    {m.subject || m.body}
                  </span>
                </div>
                <div className="text-xs text-muted-foreground">
                  {m.recipient} · {formatDateTime(m.sent_at ?? m.created_at)}
                  {m.status !== "sent" ? ` · ${m.status}` : null}
                </div>
                {m.status !== "sent" && m.error ? (
                  <div className="text-xs text-danger">
                    {m.status === "failed" ? m.error : `Last try failed, trying again: ${m.error}`}
                  </div>
                ) : null}
              </li>
            ))}
          </ul>
        ) : null}
      </CardContent>
    </Card>
  );
}
