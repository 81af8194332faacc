// The reminder dialog: a new service reminder for a customer, or the edit of one.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Field } from "../../components/Field";
import { toast } from "../../components/Toast";
import { Button, Input, Modal, Select, Textarea } from "../../components/ui";
import { api } from "../../lib/api";
import type { Reminder } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { defaultDueDay, repeatChoices } from "./reminders";

export interface ReminderModalProps {
  open: boolean;
  onClose: () => void;
  /** The customer a new reminder is for. */
  customerId?: number | null;
  /** The reminder to edit; without one the dialog adds a reminder. */
  reminder?: Reminder | null;
  onSaved: () => void;
}

interface Values {
  title: string;
  due: string;
  note: string;
  repeat: string;
}

function startValues(reminder: Reminder | null | undefined): Values {
  if (!reminder) return { title: "", due: defaultDueDay(), note: "", repeat: "" };
  return {
    title: reminder.title,
    due: reminder.due_at,
    note: reminder.note ?? "",
    repeat: reminder.recurrence_months ? String(reminder.recurrence_months) : "",
  };
}

export function ReminderModal({ open, onClose, customerId, reminder, onSaved }: ReminderModalProps) {
  const [values, setValues] = useState<Values>(() => startValues(reminder));
  const [saving, setSaving] = useState(false);
  const busy = useRef(false);

  // Fresh fields each time the dialog opens or is handed another reminder.
  useEffect(() => {
    if (open) setValues(startValues(reminder));
  }, [open, reminder]);

  const set = (key: keyof Values) => (e: { target: { value: string } }) =>
    setValues((v) => ({ ...v, [key]: e.target.value }));
  const canSave = values.title.trim() !== "" && values.due !== "" && !saving;

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy.current || values.title.trim() === "" || values.due === "") return;
    busy.current = true;
    setSaving(true);
    const note = values.note.trim();
    const input = {
      customer_id: reminder?.customer_id ?? customerId ?? null,
      title: values.title.trim(),
      note: note === "" ? null : note,
      due_at: values.due,
      recurrence_months: values.repeat === "" ? null : Number(values.repeat),
    };
    try {
      if (reminder) await api.updateReminder(reminder.id, input);
      else await api.createReminder(input);
      onSaved();
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title={reminder ? "Edit reminder" : "New service reminder"}>
      <form className="flex flex-col gap-4" onSubmit={submit}>
        <Field label="What for? *">
          <Input
            autoFocus
            value={values.title}
            onChange={set("title")}
            placeholder="e.g. Annual service, battery check…"
          />
        </Field>
        <div className="grid grid-cols-2 gap-4">
          <Field label="Due date *">
            <Input type="date" value={values.due} onChange={set("due")} />
          </Field>
          <Field label="Repeat">
            <Select value={values.repeat} onChange={set("repeat")}>
              {repeatChoices.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </Select>
          </Field>
        </div>
        <Field label="Note">
          <Textarea value={values.note} onChange={set("note")} />
        </Field>
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={!canSave}>
            {saving ? "Saving…" : reminder ? "Save changes" : "Add reminder"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
