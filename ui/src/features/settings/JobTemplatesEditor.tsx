// The job-template editor: a name, a note and the template's lines, taken from the catalogue or
// written as custom service lines. Saving replaces all the template's lines with these.
import { useEffect, useState, type FormEvent } from "react";
import { Field } from "../../components/Field";
import { Button, Input, Modal } from "../../components/ui";
import { api } from "../../lib/api";
import type { TemplateDetail, TemplateItem } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { customLine, CustomLineEntry, EditableLines, keyedLine, productLine, unkeyed, type KeyedLine } from "../../components/lines/LineEditor";
import { ProductSearch } from "../../components/lines/ProductSearch";
import { useRefusedQtys } from "../../components/lines/QtyField";

export interface TemplateEditorProps {
  open: boolean;
  onClose: () => void;
  template: TemplateDetail | null;
  onSaved: () => void;
}

export function TemplateEditor({ open, onClose, template, onSaved }: TemplateEditorProps) {
  const [name, setName] = useState("");
  const [note, setNote] = useState("");
  const [lines, setLines] = useState<KeyedLine[]>([]);
  const { busy: saving, run } = useAction();
  const qtys = useRefusedQtys();

  useEffect(() => {
    if (!open) return;
    setName(template?.name ?? "");
    setNote(template?.note ?? "");
    setLines((template?.items ?? []).map(keyedLine));
  }, [open, template]);

  const change = (key: number, patch: Partial<TemplateItem>) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));
  const append = (item: TemplateItem) => setLines((ls) => [...ls, keyedLine(item)]);

  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (name.trim() === "" || qtys.any) return;
    const input = {
      name: name.trim(),
      note: note.trim() === "" ? null : note.trim(),
      items: lines.map(unkeyed),
    };
    void run(async () => {
      if (template) await api.updateTemplate(template.id, input);
      else await api.createTemplate(input);
      onSaved();
    });
  };

  return (
    <Modal open={open} onClose={onClose} title={template ? "Edit template" : "New job template"} className="max-w-3xl">
      <form className="flex flex-col gap-4" onSubmit={submit}>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Name *">
            <Input autoFocus value={name} onChange={(e) => setName(e.target.value)} placeholder="e.g. Screen replacement" />
          </Field>
          <Field label="Note">
            <Input value={note} onChange={(e) => setNote(e.target.value)} placeholder="optional" />
          </Field>
        </div>
        <ProductSearch limit={20} onPick={(p) => append(productLine(p))} />
        <CustomLineEntry
          placeholder="Or add a custom line (e.g. Labour)…"
          onAdd={(description, price) => append(customLine(description, price, "service"))}
        />
        <EditableLines
          className="rounded-lg border border-border px-3"
          lines={lines}
          onQtyRefused={qtys.report}
          onChange={change}
          onRemove={(key) => setLines((ls) => ls.filter((x) => x.key !== key))}
        />
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={name.trim() === "" || qtys.any || saving}>
            {saving ? "Saving…" : template ? "Save" : "Create template"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
