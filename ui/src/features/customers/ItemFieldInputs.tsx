// The custom fields of an item: `AssetFields` edits the values of one item's type, and
// `AssetFieldsView` shows stored values read-only. Values are one object from field key to
// value; the editor only ever writes texts, the view shows whatever is stored.
import { Input, Label, Select } from "../../components/ui";
import type { AssetField } from "../../lib/records";

/** What the inputs read of a field definition (the plain and the owner's lists both carry it). */
export type FieldDefinition = Pick<AssetField, "key" | "label" | "field_type" | "options"> & { required?: boolean };

/** The field types in the order the type selector lists them, with the names users see. */
export const fieldTypeLabels = [
  ["text", "Text"],
  ["number", "Number"],
  ["date", "Date"],
  ["select", "Dropdown"],
  ["sensitive", "Sensitive (hidden on screen)"],
] as const;

/** The name shown for a field type; an unknown type shows as itself. */
export function fieldTypeLabel(type: string): string {
  return fieldTypeLabels.find(([t]) => t === type)?.[1] ?? type;
}

/** A sensitive value never appears on screen or on paper. */
export const MASK = "••••";

/** The choices of a dropdown definition: the entries of its options list, as texts. */
export function fieldChoices(options: unknown): string[] {
  return Array.isArray(options) ? options.map((o) => (typeof o === "string" ? o : JSON.stringify(o))) : [];
}

/** The text form of a stored value; empty for nothing. */
export function valueText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return JSON.stringify(value);
}

/** The stored values as key and value pairs in their own order, or none when they are no object. */
function valueEntries(values: unknown): [string, unknown][] {
  if (values === null || typeof values !== "object" || Array.isArray(values)) return [];
  return Object.entries(values as Record<string, unknown>);
}

const inputTypes: Record<string, string> = { number: "number", date: "date", sensitive: "password" };

export interface AssetFieldsProps {
  fields: readonly FieldDefinition[];
  values: Readonly<Record<string, unknown>>;
  onChange: (key: string, value: string) => void;
}

export function AssetFields({ fields, values, onChange }: AssetFieldsProps) {
  if (fields.length === 0) return null;
  return (
    <div className="grid grid-cols-2 gap-4">
      {fields.map((f) => {
        const id = `field-${f.key}`;
        const value = valueText(values[f.key]);
        return (
          <div key={f.key} className="min-w-0">
            {/* A field marked required says so, as the import's fields do; it is not enforced. */}
            <Label htmlFor={id}>
              {f.label}
              {f.required ? (
                <span className="text-danger" aria-hidden="true">
                  {" *"}
                </span>
              ) : null}
            </Label>
            {f.field_type === "select" ? (
              <Select id={id} value={value} aria-required={f.required || undefined} onChange={(e) => onChange(f.key, e.target.value)}>
                <option value="">—</option>
                {fieldChoices(f.options).map((choice, i) => (
                  <option key={i} value={choice}>
                    {choice}
                  </option>
                ))}
              </Select>
            ) : (
              <Input
                id={id}
                aria-required={f.required || undefined}
                type={inputTypes[f.field_type] ?? "text"}
                autoComplete={f.field_type === "sensitive" ? "new-password" : "off"}
                value={value}
                onChange={(e) => onChange(f.key, e.target.value)}
              />
            )}
          </div>
        );
      })}
    </div>
  );
}

export interface AssetFieldsViewProps {
  fields?: readonly FieldDefinition[] | null;
  values?: unknown;
}

/** The entries the view shows: empty and null values left out, sensitive ones masked. */
export function visibleFieldValues(
  fields: readonly FieldDefinition[] | null | undefined,
  values: unknown,
): { key: string; label: string; text: string }[] {
  const defs = fields ?? [];
  return valueEntries(values)
    .filter(([, v]) => v !== null && v !== undefined && v !== "")
    .map(([key, v]) => {
      const def = defs.find((d) => d.key === key);
      return { key, label: def?.label ?? key, text: def?.field_type === "sensitive" ? MASK : valueText(v) };
    });
}

export function AssetFieldsView({ fields, values }: AssetFieldsViewProps) {
  const rows = visibleFieldValues(fields, values);
  if (rows.length === 0) return null;
  return (
    <dl className="grid grid-cols-2 gap-x-4 gap-y-2 text-sm">
      {rows.map((r) => (
        <div key={r.key} className="min-w-0">
          <dt className="text-muted-foreground">{r.label}</dt>
          <dd className="break-words whitespace-pre-wrap font-medium" data-selectable>
            {r.text}
          </dd>
        </div>
      ))}
    </dl>
  );
}
