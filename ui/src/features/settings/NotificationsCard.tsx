// The Settings screen's customer-notifications card (owners only): the e-mail and SMS accounts,
// the automatic notices, the message templates with their SMS counter and placeholder check, a
// test message and the save. The SMTP password and the SMS token never come back from the core:
// their fields start blank, and a blank field keeps the stored secret.
import { useState, useSyncExternalStore, type ChangeEvent, type InputHTMLAttributes, type ReactNode } from "react";
import { Check, ChevronDown, ChevronUp, LoaderCircle, Mail, MessageSquare, Send } from "lucide-react";
import { useApp } from "../../app/appContext";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, Textarea } from "../../components/ui";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import type { EventTemplate, NotifyConfig, NotifyConfigView } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { useItemTerms } from "../../lib/itemTerms";
import { errorText } from "../../lib/errorText";
import {
  eventHeadings,
  smsCounterText,
  subjectCounterText,
  templateRefusal,
  unknownPlaceholderText,
  unknownPlaceholders,
} from "./NotificationsRules";

const SAVED_SECRET = "Saved — leave blank to keep";

type Form = Required<NotifyConfig>;
/** The automatic notices, each with its switch's label. */
const AUTO_NOTICES: [keyof Form & `auto_notify_${string}`, string][] = [
  ["auto_notify_received", "Automatically message the customer when a new repair is booked in"],
  ["auto_notify_ready", "Automatically message the customer when a repair is marked ready for pickup"],
  ["auto_notify_appointment", "Automatically send an appointment reminder the day before"],
];
type TextKey = { [K in keyof Form]: Form[K] extends string ? K : never }[keyof Form];
type Templates = Record<string, EventTemplate>;
type Channel = "sms" | "email";
const NO_TEMPLATES: Templates = {};

// The test message on its way, if any. It lives outside the card, so that leaving Settings and
// coming back while a slow server answers still shows it and starts no second one; a silent server
// can take a minute to answer.
let testing: Channel | null = null;
const testWatchers = new Set<() => void>();
const watchTest = (changed: () => void) => {
  testWatchers.add(changed);
  return () => testWatchers.delete(changed);
};
const setTesting = (channel: Channel | null) => {
  testing = channel;
  testWatchers.forEach((w) => w());
};
const useTesting = () => useSyncExternalStore(watchTest, () => testing);

/** Sends one test message unless one is on its way, and says how it went. */
async function sendTest(channel: Channel, to: string, saveFirst: () => Promise<boolean>) {
  if (testing) return;
  setTesting(channel);
  try {
    // What is tested is what the card shows: unsaved changes are saved first.
    if (!(await saveFirst())) return;
    await api.sendTestNotification(channel, to);
    toast.success(`Test ${channel === "sms" ? "SMS" : "email"} sent.`);
  } catch (err) {
    toast.error(`Couldn't send: ${errorText(err)}`);
  } finally {
    setTesting(null);
  }
}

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
  // Until the settings have loaded, the card draws nothing; the templates join them when they come.
  const config = useLoad(() => api.getNotifyConfig(), [], "silent").data;
  const templates = useLoad(() => api.getNotifyTemplates(), [], "silent").data;
  if (!config) return null;
  return <NotificationsForm loaded={config} loadedTemplates={templates} />;
}

function NotificationsForm({ loaded, loadedTemplates }: { loaded: NotifyConfigView; loadedTemplates: Templates | undefined }) {
  const terms = useItemTerms();
  const [config, setConfig] = useState<NotifyConfigView>(loaded);
  const [form, setForm] = useState<Form>(() => formOf(loaded));
  // The templates as edited here; until the first change, those loaded (none while they load).
  const [edited, setEdited] = useState<Templates | null>(null);
  const templates = edited ?? loadedTemplates ?? NO_TEMPLATES;
  const [recipient, setRecipient] = useState("");
  const [saved, setSaved] = useState(false);
  // Whether the card shows anything the core doesn't hold yet.
  const [dirty, setDirty] = useState(false);
  const { busy: saving, run } = useAction();
  const testing = useTesting();
  const [open, setOpen] = useState(false);

  const change = (next: Partial<Form>) => {
    setForm((f) => ({ ...f, ...next }));
    setSaved(false);
    setDirty(true);
  };
  /** The value and change handler of one text setting. */
  const text = (key: TextKey) => ({
    value: form[key],
    onChange: (e: ChangeEvent<HTMLInputElement>) => change({ [key]: e.target.value }),
  });
  const changeTemplate = (event: string, next: Partial<EventTemplate>) => {
    setEdited((e) => {
      const t = e ?? templates;
      return { ...t, [event]: { ...t[event], ...next } };
    });
    setSaved(false);
    setDirty(true);
  };

  const headings = eventHeadings(terms.Item);
  /** Stores the settings and the templates in one call (both or neither); throws its refusal. */
  const store = async () => {
    const refused = templateRefusal(headings, templates);
    if (refused) throw new Error(refused);
    await api.saveNotifyConfig(form, templates);
    // A secret just saved is now stored: its field says so and stays blank.
    setConfig((c) => ({
      ...c,
      smtp_pass_set: c.smtp_pass_set || form.smtp_pass !== "",
      twilio_token_set: c.twilio_token_set || form.twilio_token !== "",
    }));
    setForm((f) => ({ ...f, smtp_pass: "", twilio_token: "" }));
    setDirty(false);
    setSaved(true);
  };
  const save = () => run(store);

  const test = (channel: Channel) => {
    const to = recipient.trim();
    if (!to) {
      toast.error("Enter a phone number or email above to send a test to.");
      return;
    }
    void sendTest(channel, to, async () => {
      if (!dirty) return true;
      try {
        await store();
        return true;
      } catch (err) {
        toast.error(`Couldn't save: ${errorText(err)}`);
        return false;
      }
    });
  };
  const sending = <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />;

  const events = headings.filter(([key]) => templates[key]);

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

        <ChannelBox
          icon={<Mail className="h-4 w-4" aria-hidden="true" />}
          label="Email (your SMTP server)"
          checked={form.email_enabled}
          onChange={(on) => change({ email_enabled: on })}
        >
          <Field label="From address" className="sm:col-span-2">
            <Input {...text("email_from")} placeholder="Main Street Repairs <hello@mainstreetrepairs.com>" />
          </Field>
          <Field label="SMTP host">
            <Input {...text("smtp_host")} placeholder="smtp.example.com" />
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
            <Input {...text("smtp_user")} autoComplete="off" />
          </Field>
          <Field label="Password">
            <SecretInput {...text("smtp_pass")} stored={config.smtp_pass_set} />
          </Field>
          <div className="sm:col-span-2">
            <Checkbox
              label="Use STARTTLS (usually port 587). Leave off for implicit TLS (port 465)."
              checked={form.smtp_starttls}
              onChange={(e) => change({ smtp_starttls: e.target.checked })}
            />
          </div>
        </ChannelBox>

        <ChannelBox
          icon={<MessageSquare className="h-4 w-4" aria-hidden="true" />}
          label="SMS (your Twilio account)"
          checked={form.sms_enabled}
          onChange={(on) => change({ sms_enabled: on })}
        >
          <Field label="Account SID">
            <Input {...text("twilio_sid")} placeholder="AC…" autoComplete="off" />
          </Field>
          <Field label="Auth token">
            <SecretInput {...text("twilio_token")} stored={config.twilio_token_set} />
          </Field>
          <Field label="From number" className="sm:col-span-2">
            <Input {...text("sms_from")} placeholder="+15551234567" />
          </Field>
        </ChannelBox>

        <div className="flex flex-col gap-2">
          {AUTO_NOTICES.map(([key, label]) => (
            <Checkbox key={key} label={label} checked={form[key]} onChange={(e) => change({ [key]: e.target.checked })} />
          ))}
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
                    <Field label="Email subject" hint={subjectCounterText(t.email_subject ?? "")}>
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
          <Button variant="secondary" disabled={!form.sms_enabled || testing !== null} onClick={() => test("sms")}>
            {testing === "sms" ? sending : <Send className="h-4 w-4" aria-hidden="true" />}
            {testing === "sms" ? "Sending…" : "Test SMS"}
          </Button>
          <Button variant="secondary" disabled={!form.email_enabled || testing !== null} onClick={() => test("email")}>
            {testing === "email" ? sending : null}
            {testing === "email" ? "Sending…" : "Test email"}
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
          {dirty ? <p className="basis-full text-sm text-muted-foreground">A test saves your changes first.</p> : null}
        </div>
      </CardContent>
    </Card>
  );
}

/** One channel: its switch, and while it is on, its account fields in two columns. */
function ChannelBox({
  icon,
  label,
  checked,
  onChange,
  children,
}: {
  icon: ReactNode;
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  children: ReactNode;
}) {
  return (
    <div className="rounded-lg border border-border p-4">
      <Checkbox
        label={
          <span className="inline-flex items-center gap-2">
            {icon}
            {label}
          </span>
        }
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
      {checked ? <div className="mt-4 grid grid-cols-1 gap-4 sm:grid-cols-2">{children}</div> : null}
    </div>
  );
}

/** A secret's field: always blank on loading; while one is stored it says a blank keeps it. */
function SecretInput({ stored, ...rest }: InputHTMLAttributes<HTMLInputElement> & { stored: boolean }) {
  return <Input type="password" autoComplete="new-password" placeholder={stored ? SAVED_SECRET : undefined} {...rest} />;
}
