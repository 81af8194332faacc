// The reminder dialog: a new service reminder for a customer, or the edit of one.
import { useEffect, type FormEvent } from "react";
import { Field } from "../../components/Field";
import { Input, Modal } from "../../components/ui";
import { api } from "../../lib/api";
import { FIRST_DAY, LAST_DAY, dateError } from "../../lib/dates";
import type { Reminder } from "../../lib/records";
import { ChoiceField, NotesField, SaveButtons, TitleField, useDialogForm } from "./dialogForm";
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
  const { values, setValues, set, saving, guarded } = useDialogForm<Values>(() => startValues(reminder));

  // Fresh fields each time the dialog opens or is handed another reminder.
  useEffect(() => {
    if (open) setValues(startValues(reminder));
  }, [open, reminder, setValues]);

  const dueOk = dateError(values.due) === null;
  const canSave = values.title.trim() !== "" && dueOk && !saving;

  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (values.title.trim() === "" || !dueOk) return;
    const note = values.note.trim();
    const input = {
      customer_id: reminder?.customer_id ?? customerId ?? null,
      title: values.title.trim(),
      note: note === "" ? null : note,
      due_at: values.due,
      recurrence_months: values.repeat === "" ? null : Number(values.repeat),
    };
    void guarded(async () => {
      if (reminder) await api.updateReminder(reminder.id, input);
      else await api.createReminder(input);
      onSaved();
    });
  };

  return (
    <Modal open={open} onClose={onClose} title={reminder ? "Edit reminder" : "New service reminder"}>
      <form className="flex flex-col gap-4" onSubmit={submit}>
        <TitleField label="What for? *" value={values.title} onChange={set("title")} placeholder="e.g. Annual service, battery check…" />
        <div className="grid grid-cols-2 gap-4">
          <Field label="Due date *" error={dateError(values.due, true)}>
            <Input type="date" min={FIRST_DAY} max={LAST_DAY} value={values.due} onChange={set("due")} />
          </Field>
          <ChoiceField label="Repeat" value={values.repeat} onChange={set("repeat")} choices={repeatChoices} />
        </div>
        <NotesField label="Note" value={values.note} onChange={set("note")} />
        <div className="flex justify-end gap-2">
          <SaveButtons onCancel={onClose} enabled={canSave} saving={saving} label={reminder ? "Save changes" : "Add reminder"} />
        </div>
      </form>
    </Modal>
  );
}
