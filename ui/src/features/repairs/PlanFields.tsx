// The row of the repair dialogs with the priority, the assignee and the promised date.
import { Field } from "../../components/Field";
import { Input, Select } from "../../components/ui";
import { FIRST_DAY, LAST_DAY, dateError } from "../../lib/dates";
import { PRIORITIES } from "./records";

interface Person {
  id: number;
  name: string;
}

export interface PlanFieldsProps {
  /** The assignee field's label: "Assign to" when booking in, "Assigned to" when editing. */
  assignLabel: string;
  priority: string;
  onPriority: (value: string) => void;
  /** The employee id as text; empty for nobody. */
  assignee: string;
  onAssignee: (value: string) => void;
  /** "YYYY-MM-DD" or empty; any other value shows the date error and is never saved. */
  promised: string;
  onPromised: (value: string) => void;
  employees: Person[];
  /** An assignee kept choosable though not among the employees (one who left, or while they load). */
  keep?: Person | null;
}

export function PlanFields(p: PlanFieldsProps) {
  const keep = p.keep && !p.employees.some((e) => e.id === p.keep!.id) ? p.keep : null;
  return (
    <div className="grid gap-4 sm:grid-cols-3">
      <Field label="Priority">
        <Select value={p.priority} onChange={(e) => p.onPriority(e.target.value)}>
          {PRIORITIES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </Select>
      </Field>
      <Field label={p.assignLabel}>
        <Select value={p.assignee} onChange={(e) => p.onAssignee(e.target.value)}>
          <option value="">— Unassigned —</option>
          {p.employees.map((e) => (
            <option key={e.id} value={e.id}>
              {e.name}
            </option>
          ))}
          {keep ? <option value={keep.id}>{keep.name}</option> : null}
        </Select>
      </Field>
      <Field label="Promised date" error={dateError(p.promised, true)}>
        <Input
          type="date"
          min={FIRST_DAY}
          max={LAST_DAY}
          value={p.promised}
          onChange={(e) => p.onPromised(e.target.value)}
        />
      </Field>
    </div>
  );
}
