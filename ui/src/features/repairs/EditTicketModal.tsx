// Edits a repair's fault, diagnosis, priority, assignee and promised date.
import { useState } from "react";
import { api } from "../../lib/api";
import { errorText, useLoad } from "../../lib/useLoad";
import { toast } from "../../components/Toast";
import { Field } from "../../components/Field";
import { Button, Input, Modal, Select, Textarea } from "../../components/ui";
import type { Employee } from "../../lib/records";
import { PRIORITIES, type TicketEdit, type TicketView } from "./records";

const orNull = (s: string) => (s.trim() === "" ? null : s.trim());

export function ticketEditOf(form: { fault: string; diagnosis: string; priority: string; assignee: string; promised: string }): TicketEdit {
  return {
    reported_fault: orNull(form.fault),
    diagnosis: orNull(form.diagnosis),
    priority: form.priority,
    assigned_employee_id: form.assignee === "" ? null : Number(form.assignee),
    promised_at: form.promised === "" ? null : form.promised,
  };
}

export function EditTicketModal({ ticket, onClose, onSaved }: { ticket: TicketView; onClose: () => void; onSaved: () => void }) {
  const employees = useLoad<Employee[]>(async () => (await api.listEmployees()).filter((e) => e.active), [], "notice");
  const [fault, setFault] = useState(ticket.reported_fault ?? "");
  const [diagnosis, setDiagnosis] = useState(ticket.diagnosis ?? "");
  const [priority, setPriority] = useState(ticket.priority);
  const [assignee, setAssignee] = useState(ticket.assigned_employee_id == null ? "" : String(ticket.assigned_employee_id));
  const [promised, setPromised] = useState(ticket.promised_at ?? "");
  const [saving, setSaving] = useState(false);

  async function save() {
    if (saving) return;
    setSaving(true);
    try {
      await api.updateTicket(ticket.id, ticketEditOf({ fault, diagnosis, priority, assignee, promised }));
      toast.success("Repair updated");
      onSaved();
      onClose();
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      setSaving(false);
    }
  }

  return (
    <Modal open onClose={onClose} title={`Edit repair #${ticket.number}`} className="max-w-2xl">
      <div className="flex flex-col gap-4">
        <Field label="Reported fault">
          <Textarea value={fault} onChange={(e) => setFault(e.target.value)} />
        </Field>
        <Field label="Diagnosis">
          <Textarea
            placeholder="What you found / work needed…"
            value={diagnosis}
            onChange={(e) => setDiagnosis(e.target.value)}
          />
        </Field>
        <div className="grid gap-4 sm:grid-cols-3">
          <Field label="Priority">
            <Select value={priority} onChange={(e) => setPriority(e.target.value)}>
              {PRIORITIES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </Select>
          </Field>
          <Field label="Assigned to">
            <Select value={assignee} onChange={(e) => setAssignee(e.target.value)}>
              <option value="">— Unassigned —</option>
              {(employees.data ?? []).map((e) => (
                <option key={e.id} value={e.id}>
                  {e.name}
                </option>
              ))}
              {/* The current assignee stays choosable while the list loads or after they left. */}
              {ticket.assigned_employee_id != null && !(employees.data ?? []).some((e) => e.id === ticket.assigned_employee_id) ? (
                <option value={ticket.assigned_employee_id}>{ticket.assigned_name ?? `#${ticket.assigned_employee_id}`}</option>
              ) : null}
            </Select>
          </Field>
          <Field label="Promised date">
            <Input type="date" value={promised} onChange={(e) => setPromised(e.target.value)} />
          </Field>
        </div>
        <div className="flex justify-end gap-2 pt-2">
          <Button variant="ghost" onClick={onClose} disabled={saving}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={saving}>
            {saving ? "Saving…" : "Save changes"}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
