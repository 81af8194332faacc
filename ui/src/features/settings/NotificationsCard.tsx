// The Settings screen's customer-notifications card (owners only): the e-mail and SMS accounts,
// the automatic notices, the message templates with their SMS counter and placeholder check, a
// test message and the save. The SMTP password and the SMS token never come back from the core:
// their fields start blank, and a blank field keeps the stored secret.
import { useEffect, useState } from "react";
import { Check, ChevronDown, ChevronUp, Mail, MessageSquare, Send } from "lucide-react";
import { useApp } from "../../app/App";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, Textarea } from "../../components/ui";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import type { EventTemplate, NotifyConfig, NotifyConfigView } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { useItemTerms } from "../repairs/itemTerms";
import { eventHeadings, smsCounterText, unknownPlaceholderText, unknownPlaceholders } from "./NotificationsRules";

const SAVED_SECRET = "Saved — leave blank to keep";

type Form = Required<NotifyConfig>;
type Templates = Record<string, EventTemplate>;

function formOf(c: NotifyConfigView): Form {
  return {
    email_enabled: c.email_enabled,
    email_from: c.email_from,
    smtp_host: c.smtp_host,
    smtp_port: c.smtp_port,
    smtp_user: c.smtp_user,
    smtp_pass: "",
    smtp_starttls: c.smtp_starttls,
    sms_enabled: c.sms_enabled,
    twilio_sid: c.twilio_sid,
    twilio_token: "",
    sms_from: c.sms_from,
    auto_notify_ready: c.auto_notify_ready,
    auto_notify_received: c.auto_notify_received,
    auto_notify_appointment: c.auto_notify_appointment,
  };
}

export function NotificationsCard() {
  const { currentUser } = useApp();
  if (currentUser?.role !== "owner") return null;
  return <NotificationsBody />;
}

function NotificationsBody() {
  const terms = useItemTerms();
  const [config, setConfig] = useState<NotifyConfigView | null>(null);
  const [form, setForm] = useState<Form | null>(null);
  const [templates, setTemplates] = useState<Templates>({});
  const [recipient, setRecipient] = useState("");
  const [saved, setSaved] = useState(false);
  const [saving, setSaving] = useState(false);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    let live = true;
    api.getNotifyConfig().then(
      (c) => {
        if (!live) return;
        setConfig(c);
        setForm(formOf(c));
      },
      () => undefined,
    );
    api.getNotifyTemplates().then(
      (t) => live && setTemplates(t),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  if (!config || !form) return null;

  const change = (next: Partial<Form>) => {
    setForm((f) => (f ? { ...f, ...next } : f));
    setSaved(false);
  };
  const changeTemplate = (event: string, next: Partial<EventTemplate>) => {
    setTemplates((t) => ({ ...t, [event]: { ...t[event], ...next } }));
    setSaved(false);
  };

  const save = async () => {
    setSaving(true);
    try {
      await api.saveNotifyConfig(form);
      // A secret just saved is now stored: its field says so and stays blank.
      setConfig((c) =>
        c && {
          ...c,
          smtp_pass_set: c.smtp_pass_set || form.smtp_pass !== "",
          twilio_token_set: c.twilio_token_set || form.twilio_token !== "",
        },
      );
      setForm((f) => f && { ...f, smtp_pass: "", twilio_token: "" });
      await api.saveNotifyTemplates(templates);
      setSaved(true);
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const test = async (channel: "sms" | "email") => {
    const to = recipient.trim();
    if (!to) {
      toast.error("Enter a phone number or email above to send a test to.");
      return;
    }
    try {
      await api.sendTestNotification(channel, to);
      toast.success(`Test ${channel === "sms" ? "SMS" : "email"} sent.`);
    } catch (e) {
      toast.error(`Couldn't send: ${errorText(e)}`);
    }
  };

  const events = eventHeadings(terms.Item).filter(([key]) => templates[key]);

  return (
    <Card id="notifications" className="mb-6 scroll-mt-24">
      <CardHeader>
        <CardTitle>Customer notifications</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <p className="text-sm text-muted-foreground">
          Text or email customers automatically. You connect your own accounts, so messages come from you and your data
          stays yours — nothing routes through us. Messages queue while you're offline and send when you're back online.
        </p>

        <div className="rounded-lg border border-border p-4">
          <Checkbox
            label={
              <span className="inline-flex items-center gap-2">
                <Mail className="h-4 w-4" aria-hidden="true" />
                Email (your SMTP server)
              </span>
            }
            checked={form.email_enabled}
            onChange={(e) => change({ email_enabled: e.target.checked })}
          />
          {form.email_enabled ? (
            <div className="mt-4 grid grid-cols-1 gap-4 sm:grid-cols-2">
              <Field label="From address" className="sm:col-span-2">
                <Input
                  value={form.email_from}
                  placeholder="Main Street Repairs <hello@mainstreetrepairs.com>"
                  onChange={(e) => change({ email_from: e.target.value })}
                />
              </Field>
              <Field label="SMTP host">
                <Input value={form.smtp_host} placeholder="smtp.example.com" onChange={(e) => change({ smtp_host: e.target.value })} />
              </Field>
              <Field label="Port">
                <Input
                  type="number"
                  inputMode="numeric"
                  min={0}
                  value={form.smtp_port === 0 ? "" : String(form.smtp_port)}
                  placeholder="465"
                  onChange={(e) => {
                    const n = Number(e.target.value);
                    change({ smtp_port: e.target.value === "" || !Number.isFinite(n) ? 0 : Math.trunc(n) });
                  }}
                />
              </Field>
              <Field label="Username">
                <Input value={form.smtp_user} autoComplete="off" onChange={(e) => change({ smtp_user: e.target.value })} />
              </Field>
              <Field label="Password">
                <Input
                  type="password"
                  autoComplete="new-password"
                  value={form.smtp_pass}
                  placeholder={config.smtp_pass_set ? SAVED_SECRET : undefined}
                  onChange={(e) => change({ smtp_pass: e.target.value })}
                />
              </Field>
              <div className="sm:col-span-2">
                <Checkbox
                  label="Use STARTTLS (usually port 587). Leave off for implicit TLS (port 465)."
                  checked={form.smtp_starttls}
                  onChange={(e) => change({ smtp_starttls: e.target.checked })}
                />
              </div>
            </div>
          ) : null}
        </div>

        <div className="rounded-lg border border-border p-4">
          <Checkbox
            label={
              <span className="inline-flex items-center gap-2">
                <MessageSquare className="h-4 w-4" aria-hidden="true" />
                SMS (your Twilio account)
              </span>
            }
            checked={form.sms_enabled}
            onChange={(e) => change({ sms_enabled: e.target.checked })}
          />
          {form.sms_enabled ? (
            <div className="mt-4 grid grid-cols-1 gap-4 sm:grid-cols-2">
              <Field label="Account SID">
                <Input value={form.twilio_sid} placeholder="AC…" autoComplete="off" onChange={(e) => change({ twilio_sid: e.target.value })} />
              </Field>
              <Field label="Auth token">
                <Input
                  type="password"
                  autoComplete="new-password"
                  value={form.twilio_token}
                  placeholder={config.twilio_token_set ? SAVED_SECRET : undefined}
                  onChange={(e) => change({ twilio_token: e.target.value })}
                />
              </Field>
              <Field label="From number" className="sm:col-span-2">
                <Input value={form.sms_from} placeholder="+15551234567" onChange={(e) => change({ sms_from: e.target.value })} />
              </Field>
            </div>
          ) : null}
        </div>

        <div className="flex flex-col gap-2">
          <Checkbox
            label="Automatically message the customer when a new repair is booked in"
            checked={form.auto_notify_received}
            onChange={(e) => change({ auto_notify_received: e.target.checked })}
          />
          <Checkbox
            label="Automatically message the customer when a repair is marked ready for pickup"
            checked={form.auto_notify_ready}
            onChange={(e) => change({ auto_notify_ready: e.target.checked })}
          />
          <Checkbox
            label="Automatically send an appointment reminder the day before"
            checked={form.auto_notify_appointment}
            onChange={(e) => change({ auto_notify_appointment: e.target.checked })}
          />
        </div>

        <div>
          <Button variant="ghost" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            Message templates
            {open ? <ChevronUp className="h-4 w-4" aria-hidden="true" /> : <ChevronDown className="h-4 w-4" aria-hidden="true" />}
          </Button>
          {open ? (
            <div className="mt-3 flex flex-col gap-4">
              <p className="text-sm text-muted-foreground">
                Placeholders: <code>{"{customer}"}</code> <code>{"{shop}"}</code> <code>{"{device}"}</code>{" "}
                <code>{"{ticket}"}</code>
              </p>
              {events.map(([key, heading]) => {
                const t = templates[key];
                const warning = unknownPlaceholderText(unknownPlaceholders(key, t));
                return (
                  <section key={key} aria-label={heading} className="flex flex-col gap-3 rounded-lg border border-border p-4">
                    <h4 className="font-medium">{heading}</h4>
                    <Field label="SMS" hint={smsCounterText(t.sms ?? "")}>
                      <Textarea rows={2} value={t.sms ?? ""} onChange={(e) => changeTemplate(key, { sms: e.target.value })} />
                    </Field>
                    <Field label="Email subject">
                      <Input value={t.email_subject ?? ""} onChange={(e) => changeTemplate(key, { email_subject: e.target.value })} />
                    </Field>
                    <Field label="Email body">
                      <Textarea rows={3} value={t.email_body ?? ""} onChange={(e) => changeTemplate(key, { email_body: e.target.value })} />
                    </Field>
                    {warning ? (
                      <p role="alert" className="text-sm text-warning">
                        {warning}
                      </p>
                    ) : null}
                  </section>
                );
              })}
            </div>
          ) : null}
        </div>

        <div className="flex flex-wrap items-end gap-2 border-t border-border pt-4">
          <Field label="Send a test to" className="min-w-48 flex-1">
            <Input value={recipient} placeholder="phone or email" onChange={(e) => setRecipient(e.target.value)} />
          </Field>
          <Button variant="secondary" disabled={!form.sms_enabled} onClick={() => void test("sms")}>
            <Send className="h-4 w-4" aria-hidden="true" />
            Test SMS
          </Button>
          <Button variant="secondary" disabled={!form.email_enabled} onClick={() => void test("email")}>
            Test email
          </Button>
          <Button disabled={saving} onClick={() => void save()}>
            {saved ? (
              <>
                <Check className="h-4 w-4" aria-hidden="true" />
                Saved
              </>
            ) : (
              "Save notifications"
            )}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}
