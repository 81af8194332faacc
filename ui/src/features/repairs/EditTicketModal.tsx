// Edits a repair's fault, diagnosis, priority, assignee and promised date.
import { useState } from "react";
import { api } from "../../lib/api";
import { dateError } from "../../lib/dates";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { toast } from "../../components/Toast";
import { Field } from "../../components/Field";
import { Button, Modal, Textarea } from "../../components/ui";
import type { Employee } from "../../lib/records";
import { PlanFields } from "./PlanFields";
import type { TicketEdit, TicketView } from "./records";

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
  const { busy: saving, run } = useAction();

  // The promised date's field shows why a date that is no real day can't be saved.
  const dateOk = dateError(promised, true) === null;
  const save = () => {
    if (!dateOk) return;
    return run(async () => {
      await api.updateTicket(ticket.id, ticketEditOf({ fault, diagnosis, priority, assignee, promised }));
      toast.success("Repair updated");
      onSaved();
      onClose();
    });
  };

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
        <PlanFields
          assignLabel="Assigned to"
          priority={priority}
          onPriority={setPriority}
          assignee={assignee}
          onAssignee={setAssignee}
          promised={promised}
          onPromised={setPromised}
          employees={employees.data ?? []}
          keep={
            ticket.assigned_employee_id != null
              ? { id: ticket.assigned_employee_id, name: ticket.assigned_name ?? `#${ticket.assigned_employee_id}` }
              : null
          }
        />
        <div className="flex justify-end gap-2 pt-2">
          <Button variant="ghost" onClick={onClose} disabled={saving}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={saving || !dateOk}>
            {saving ? "Saving…" : "Save changes"}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
