// What the booking and reminder dialogs share: their fields kept as texts with one change handler
// per key, the save that runs once at a time and shows its failure, and the rows every such
// dialog has (the title that takes the focus, a choice list, the notes, Cancel and save).
import { useState, type ChangeEvent } from "react";
import { Field } from "../../components/Field";
import { Button, Input, Select, Textarea } from "../../components/ui";
import { useAction } from "../../lib/useAction";

export function useDialogForm<V extends object>(start: () => V) {
  const [values, setValues] = useState<V>(start);
  const { busy: saving, run: guarded } = useAction();

  /** The change handler of one text field. */
  const set = (key: keyof V) => (e: ChangeEvent<HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>) =>
    setValues((v) => ({ ...v, [key]: e.target.value }));

  return { values, setValues, set, saving, guarded };
}

interface TextRowProps {
  label: string;
  value: string;
  onChange: (e: ChangeEvent<HTMLInputElement>) => void;
  placeholder?: string;
}

/** The dialog's first field, which has the focus when it opens. */
export function TitleField({ label, value, onChange, placeholder }: TextRowProps) {
  return (
    <Field label={label}>
      <Input autoFocus value={value} onChange={onChange} placeholder={placeholder} />
    </Field>
  );
}

export function ChoiceField({
  label,
  value,
  onChange,
  choices,
}: {
  label: string;
  value: string;
  onChange: (e: ChangeEvent<HTMLSelectElement>) => void;
  choices: readonly { value: string; label: string }[];
}) {
  return (
    <Field label={label}>
      <Select value={value} onChange={onChange}>
        {choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </Select>
    </Field>
  );
}

export function NotesField({ label, value, onChange }: Omit<TextRowProps, "onChange" | "placeholder"> & {
  onChange: (e: ChangeEvent<HTMLTextAreaElement>) => void;
}) {
  return (
    <Field label={label}>
      <Textarea value={value} onChange={onChange} />
    </Field>
  );
}

/** "Cancel" and the form's submit button, which reads "Saving…" while the save runs. */
export function SaveButtons({ onCancel, enabled, saving, label }: { onCancel: () => void; enabled: boolean; saving: boolean; label: string }) {
  return (
    <>
      <Button variant="ghost" onClick={onCancel}>
        Cancel
      </Button>
      <Button type="submit" disabled={!enabled}>
        {saving ? "Saving…" : label}
      </Button>
    </>
  );
}
