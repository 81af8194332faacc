// The Settings card where the owner manages the item types and their detail fields: add, rename,
// hide from or show in new repairs, delete, and add, edit or remove fields.
import { useRef, useState, type FormEvent } from "react";
import { Eye, EyeOff, Pencil, Plus, Tag, Trash2 } from "lucide-react";
import { Checkbox } from "../../components/Checkbox";
import { confirm } from "../../components/Confirm";
import { Field } from "../../components/Field";
import { toast } from "../../components/Toast";
import { Badge, Button, Card, CardContent, CardHeader, CardTitle, Input, Modal, Select, Textarea } from "../../components/ui";
import { api } from "../../lib/api";
import type { AssetFieldAdmin, AssetTypeAdmin } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { useItemTerms, type ItemTerms } from "../../lib/itemTerms";
import { fieldChoices, fieldTypeLabel, fieldTypeLabels } from "./ItemFieldInputs";

/** "1 field", "3 fields", and the usage when items use the type. */
export function typeSummary(type: Pick<AssetTypeAdmin, "fields" | "in_use">, terms: Pick<ItemTerms, "item" | "items">): string {
  const n = type.fields.length;
  const fields = `${n} ${n === 1 ? "field" : "fields"}`;
  return type.in_use > 0 ? `${fields} · used by ${type.in_use} ${type.in_use === 1 ? terms.item : terms.items}` : fields;
}

/** The choices typed one per line: each trimmed, empty lines dropped. */
export function parseChoices(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

/** Runs one change; a failure shows its text. Answers whether it worked. */
async function attempt(work: () => Promise<unknown>): Promise<boolean> {
  try {
    await work();
    return true;
  } catch (err) {
    toast.error(errorText(err));
    return false;
  }
}

export function ItemTypesCard() {
  const terms = useItemTerms();
  const { item, items, Item } = terms;
  const list = useLoad<AssetTypeAdmin[]>(() => api.listAssetTypesAdmin(), [], "notice");
  const types = list.data ?? [];
  const [adding, setAdding] = useState(false);
  const [editingId, setEditingId] = useState<number | null>(null);
  const editing = editingId === null ? undefined : types.find((t) => t.id === editingId);

  const toggle = async (t: AssetTypeAdmin) => {
    await attempt(() => api.setAssetTypeActive(t.id, !t.active));
    await list.reload();
  };

  const remove = async (t: AssetTypeAdmin) => {
    const ok = await confirm({
      title: `Delete the ${item} type "${t.label}"?`,
      message: "This can't be undone. To keep the type but hide it from new repairs, deactivate it instead.",
      confirmText: "Delete",
      danger: true,
    });
    if (!ok) return;
    if (await attempt(() => api.deleteAssetType(t.id))) await list.reload();
  };

  const closeEditor = () => {
    setEditingId(null);
    void list.reload();
  };

  return (
    <Card className="mb-6">
      <CardHeader className="flex items-center justify-between gap-3">
        <CardTitle>{`${Item} types`}</CardTitle>
        <Button variant="secondary" size="sm" onClick={() => setAdding(true)}>
          <Plus className="h-4 w-4" aria-hidden="true" /> Add
        </Button>
      </CardHeader>
      <CardContent className="space-y-4">
        <p className="text-sm text-muted-foreground">
          {`The kinds of ${items} you accept for repair — these are the options in the "${Item} type" dropdown when you start a repair. Add your own, and give each one the detail fields you want to capture.`}
        </p>
        {types.length > 0 ? (
          <ul className="divide-y divide-border overflow-hidden rounded-lg border border-border">
            {types.map((t) => (
              // The buttons move under the name where the row cannot hold both.
              <li key={t.id} className="flex flex-wrap items-center gap-3 px-4 py-3">
                <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-md bg-primary/10 text-primary">
                  <Tag className="h-5 w-5" aria-hidden="true" />
                </span>
                <div className="min-w-40 flex-1">
                  <div className="flex min-w-0 flex-wrap items-center gap-2">
                    <span className="min-w-0 truncate font-semibold">{t.label}</span>
                    {!t.active ? <Badge className="text-xs">Inactive</Badge> : null}
                  </div>
                  <div className="text-sm text-muted-foreground">{typeSummary(t, terms)}</div>
                </div>
                <div className="ml-auto flex shrink-0 items-center gap-1">
                  <Button variant="ghost" size="sm" aria-label="Edit" onClick={() => setEditingId(t.id)}>
                    <Pencil className="h-4 w-4" aria-hidden="true" />
                  </Button>
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={t.active ? "Deactivate" : "Activate"}
                    title={t.active ? "Hide from new repairs" : "Show in new repairs"}
                    onClick={() => void toggle(t)}
                  >
                    {t.active ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
                  </Button>
                  <Button variant="ghost" size="sm" aria-label="Delete" onClick={() => void remove(t)}>
                    <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
                  </Button>
                </div>
              </li>
            ))}
          </ul>
        ) : null}
      </CardContent>
      <Modal open={adding} onClose={() => setAdding(false)} title={`New ${item} type`}>
        <NewItemTypeDialog
          onCancel={() => setAdding(false)}
          onAdded={() => {
            setAdding(false);
            void list.reload();
          }}
        />
      </Modal>
      <Modal open={editing !== undefined} onClose={closeEditor} title={`Edit ${item} type`} className="max-w-2xl">
        {editing ? <EditItemTypeDialog type={editing} onChanged={list.reload} onDone={closeEditor} /> : null}
      </Modal>
    </Card>
  );
}

function NewItemTypeDialog({ onCancel, onAdded }: { onCancel: () => void; onAdded: () => void }) {
  const [name, setName] = useState("");
  const [adding, setAdding] = useState(false);
  const busy = useRef(false);
  const label = name.trim();

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy.current || label === "") return;
    busy.current = true;
    setAdding(true);
    const ok = await attempt(() => api.createAssetType(label));
    busy.current = false;
    setAdding(false);
    if (ok) onAdded();
  };

  return (
    <form className="flex flex-col gap-4" onSubmit={submit}>
      <Field label="Name" hint="You can add detail fields (make, model, serial…) after it's created.">
        <Input
          id="item-type-name"
          autoFocus
          placeholder="e.g. Smartwatch, Games console, TV"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </Field>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" disabled={label === "" || adding}>
          {adding ? "Adding…" : "Add"}
        </Button>
      </div>
    </form>
  );
}

type EditorTarget = { field: AssetFieldAdmin | null } | null;

function EditItemTypeDialog({
  type,
  onChanged,
  onDone,
}: {
  type: AssetTypeAdmin;
  /** Reads the types again; the dialog then shows this type as it now stands. */
  onChanged: () => Promise<void>;
  onDone: () => void;
}) {
  const [name, setName] = useState(type.label);
  const [editor, setEditor] = useState<EditorTarget>(null);
  const trimmed = name.trim();

  const rename = async () => {
    await attempt(() => api.renameAssetType(type.id, trimmed));
    await onChanged();
  };
  const removeField = async (f: AssetFieldAdmin) => {
    const ok = await confirm({
      title: `Remove the field ${f.label}?`,
      message: "Its values stay on the items that have them.",
      confirmText: "Remove",
      danger: true,
    });
    if (!ok) return;
    await attempt(() => api.deleteAssetField(f.id));
    await onChanged();
  };

  return (
    <div className="flex flex-col gap-5">
      <div>
        <label htmlFor="item-type-label" className="mb-1.5 block text-sm font-medium text-muted-foreground">
          Name
        </label>
        <div className="flex gap-2">
          <Input id="item-type-label" value={name} onChange={(e) => setName(e.target.value)} />
          <Button variant="secondary" disabled={trimmed === "" || trimmed === type.label} onClick={() => void rename()}>
            Rename
          </Button>
        </div>
      </div>
      <div>
        <div className="mb-2 flex items-center justify-between gap-3">
          <h3 className="font-semibold">Detail fields</h3>
          <Button variant="secondary" size="sm" onClick={() => setEditor({ field: null })}>
            <Plus className="h-4 w-4" aria-hidden="true" /> Add field
          </Button>
        </div>
        {editor ? (
          <FieldEditor
            key={editor.field?.id ?? "new"}
            typeId={type.id}
            field={editor.field}
            onCancel={() => setEditor(null)}
            onSaved={async () => {
              setEditor(null);
              await onChanged();
            }}
          />
        ) : null}
        {type.fields.length === 0 && !editor ? (
          <p className="text-sm text-muted-foreground">No custom fields yet — repairs of this type just capture a name.</p>
        ) : (
          <ul className="mt-2 divide-y divide-border overflow-hidden rounded-lg border border-border empty:hidden">
            {type.fields.map((f) => (
              <li key={f.id} className="flex flex-wrap items-center gap-x-3 gap-y-1 px-3 py-2">
                <div className="flex min-w-40 flex-1 flex-wrap items-center gap-x-2 gap-y-1">
                  <span className="min-w-0 truncate font-semibold">{f.label}</span>
                  <span className="text-sm text-muted-foreground">{fieldTypeLabel(f.field_type)}</span>
                  {f.required ? <Badge className="text-xs">Required</Badge> : null}
                </div>
                <Button variant="ghost" size="sm" className="ml-auto" aria-label="Edit field" onClick={() => setEditor({ field: f })}>
                  <Pencil className="h-4 w-4" aria-hidden="true" />
                </Button>
                <Button variant="ghost" size="sm" aria-label="Remove field" onClick={() => void removeField(f)}>
                  <Trash2 className="h-4 w-4" aria-hidden="true" />
                </Button>
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="flex justify-end">
        <Button onClick={onDone}>Done</Button>
      </div>
    </div>
  );
}

function FieldEditor({
  typeId,
  field,
  onCancel,
  onSaved,
}: {
  typeId: number;
  field: AssetFieldAdmin | null;
  onCancel: () => void;
  onSaved: () => Promise<void>;
}) {
  const [label, setLabel] = useState(field?.label ?? "");
  const [fieldType, setFieldType] = useState(field?.field_type ?? "text");
  const [choices, setChoices] = useState(() => fieldChoices(field?.options).join("\n"));
  const [required, setRequired] = useState(field?.required ?? false);
  const [saving, setSaving] = useState(false);
  const busy = useRef(false);
  const name = label.trim();
  const isSelect = fieldType === "select";

  const save = async () => {
    if (busy.current || name === "") return;
    let options: string[] | null = null;
    if (isSelect) {
      options = parseChoices(choices);
      if (options.length === 0) {
        toast.error("A dropdown field needs at least one choice.");
        return;
      }
    }
    busy.current = true;
    setSaving(true);
    const ok = await attempt(() =>
      field
        ? api.updateAssetField(field.id, name, fieldType, options, required)
        : api.addAssetField(typeId, name, fieldType, options, required),
    );
    busy.current = false;
    setSaving(false);
    if (ok) await onSaved();
  };

  return (
    <div className="mb-3 flex flex-col gap-4 rounded-lg border border-border bg-surface-muted/50 p-4">
      <div className="grid grid-cols-2 gap-4">
        <Field label="Field name">
          <Input
            id="field-editor-name"
            autoFocus
            placeholder="e.g. Make, Serial no, Colour"
            value={label}
            onChange={(e) => setLabel(e.target.value)}
          />
        </Field>
        <Field label="Type">
          <Select id="field-editor-type" value={fieldType} onChange={(e) => setFieldType(e.target.value)}>
            {fieldTypeLabels.map(([value, text]) => (
              <option key={value} value={value}>
                {text}
              </option>
            ))}
          </Select>
        </Field>
      </div>
      {isSelect ? (
        <Field label="Choices (one per line)">
          <Textarea
            id="field-editor-choices"
            placeholder={"Small\nMedium\nLarge"}
            value={choices}
            onChange={(e) => setChoices(e.target.value)}
          />
        </Field>
      ) : null}
      <Checkbox label="Required" checked={required} onChange={(e) => setRequired(e.target.checked)} />
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button disabled={name === "" || saving} onClick={() => void save()}>
          {saving ? "Saving…" : field ? "Save field" : "Add field"}
        </Button>
      </div>
    </div>
  );
}
