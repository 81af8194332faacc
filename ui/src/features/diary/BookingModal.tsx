// The booking dialog: a new booking, or one booking to edit, move to another status, delete or
// turn into a repair. Warns, without stopping the save, when the chosen staff member is already
// booked at the time entered.
import { useEffect, useState, type FormEvent } from "react";
import { useNavigate } from "react-router-dom";
import { Trash2, TriangleAlert, UserPlus, Wrench, X } from "lucide-react";
import { useApp } from "../../app/appContext";
import { Field } from "../../components/Field";
import { toast } from "../../components/Toast";
import { Button, Input, Label, Modal, Select } from "../../components/ui";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import { FIRST_DAY, LAST_DAY, dateError, isRealDate, isRealDateTime } from "../../lib/dates";
import { pad2 } from "../../lib/format";
import type { Appointment, Employee } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { durationChoices, joinLocalTime, lengthMinutes, overlapText, splitLocalTime, statusChoices } from "./calendar";
import { ChoiceField, NotesField, SaveButtons, TitleField, useDialogForm } from "./dialogForm";

export interface BookingModalProps {
  open: boolean;
  onClose: () => void;
  appointment?: Appointment | null;
  /** Where a new booking starts: a day and a minute of it. */
  prefill?: { date: string; minutes: number } | null;
  onSaved: () => void;
}

interface Values {
  title: string;
  date: string;
  time: string;
  duration: number;
  customerId: number | null;
  customerName: string;
  employeeId: string;
  notes: string;
  status: string;
}

const NO_EMPLOYEES: Employee[] = [];
const NO_CONFLICTS: Appointment[] = [];

const clock = (minutes: number) => `${pad2(Math.floor(minutes / 60))}:${pad2(minutes % 60)}`;

function startValues(a: Appointment | null | undefined, prefill: BookingModalProps["prefill"]): Values {
  if (a) {
    const s = splitLocalTime(a.start_at);
    return {
      title: a.title,
      date: s.date,
      time: clock(s.minutes),
      duration: lengthMinutes(a.start_at, a.end_at),
      customerId: a.customer_id ?? null,
      customerName: a.customer_name ?? "",
      employeeId: a.employee_id ? String(a.employee_id) : "",
      notes: a.notes ?? "",
      status: a.status,
    };
  }
  return {
    title: "",
    date: prefill?.date ?? "",
    time: clock(prefill?.minutes ?? 540),
    duration: 30,
    customerId: null,
    customerName: "",
    employeeId: "",
    notes: "",
    status: "booked",
  };
}

/** The start and end texts of the time entered; null while the date or time is missing or no real one. */
function timesOf(v: Values): { start_at: string; end_at: string } | null {
  if (!isRealDate(v.date) || !/^\d{2}:\d{2}$/.test(v.time)) return null;
  const [h, m] = v.time.split(":").map(Number);
  const start = h * 60 + m;
  const times = { start_at: joinLocalTime(v.date, start), end_at: joinLocalTime(v.date, start + v.duration) };
  return isRealDateTime(times.start_at) && isRealDateTime(times.end_at) ? times : null;
}

export function BookingModal({ open, onClose, appointment, prefill, onSaved }: BookingModalProps) {
  const { currentUser } = useApp();
  const navigate = useNavigate();
  const { values, setValues, set, saving, guarded } = useDialogForm<Values>(() => startValues(appointment, prefill));
  const [picking, setPicking] = useState(false);

  useEffect(() => {
    if (!open) return;
    setValues(startValues(appointment, prefill));
    setPicking(false);
  }, [open, appointment, prefill, setValues]);
  // Read again each time the dialog opens; the list read last time stays until the answer is in.
  const employees =
    useLoad(() => api.listEmployees(), [open, appointment, prefill], "silent", { skip: !open }).data ?? NO_EMPLOYEES;

  // The overlap check runs a quarter second after the last change of who, when or the status.
  const times = timesOf(values);
  const startAt = times?.start_at ?? "";
  const endAt = times?.end_at ?? "";
  const conflicts =
    useLoad(
      async () => {
        const found = await api.appointmentConflicts(Number(values.employeeId), startAt, endAt, appointment?.id ?? null);
        return Array.isArray(found) ? found : [];
      },
      [open, values.employeeId, startAt, endAt, values.status, appointment?.id],
      "silent",
      {
        wait: 250,
        skip: !open || values.employeeId === "" || !startAt || values.status === "cancelled",
        // What was found for another staff member or time is not shown while the new check waits.
        fresh: true,
      },
    ).data ?? NO_CONFLICTS;

  const canSave = values.title.trim() !== "" && times !== null && !saving;

  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (!canSave || !times) return;
    const notes = values.notes.trim();
    const booking = {
      customer_id: values.customerId,
      employee_id: values.employeeId === "" ? null : Number(values.employeeId),
      title: values.title.trim(),
      notes: notes === "" ? null : notes,
      ...times,
    };
    void guarded(async () => {
      if (appointment) {
        await api.updateAppointment(appointment.id, booking);
        if (values.status !== appointment.status) await api.setAppointmentStatus(appointment.id, values.status);
      } else {
        await api.createAppointment(booking);
      }
      onSaved();
    });
  };

  const remove = () =>
    appointment &&
    void guarded(async () => {
      await api.deleteAppointment(appointment.id);
      onSaved();
    });

  const startRepair = () =>
    appointment &&
    void guarded(async () => {
      const id = await api.appointmentToTicket(appointment.id, currentUser?.id ?? null);
      navigate(`/tickets/${id}`);
    });

  const pick = async (id: number) => {
    setPicking(false);
    setValues((v) => ({ ...v, customerId: id, customerName: "" }));
    try {
      const c = await api.getCustomer(id);
      setValues((v) => (v.customerId === id ? { ...v, customerName: c?.name ?? "" } : v));
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  if (picking) return <CustomerPickerModal open={open} onClose={() => setPicking(false)} onPick={(id) => void pick(id)} />;
  return (
    <Modal open={open} onClose={onClose} title={appointment ? "Appointment" : "New booking"}>
      <form className="flex flex-col gap-4" onSubmit={submit}>
        <TitleField label="Title *" value={values.title} onChange={set("title")} placeholder="e.g. Screen repair, diagnostic…" />
        {/* Date, start and length on one row: the date takes the most room, as its field is the widest. */}
        <div className="grid grid-cols-[minmax(0,1.25fr)_minmax(0,1.15fr)_minmax(0,1fr)] gap-3">
          <Field label="Date" error={dateError(values.date, true)}>
            <Input type="date" min={FIRST_DAY} max={LAST_DAY} value={values.date} onChange={set("date")} />
          </Field>
          <Field label="Start">
            <Input type="time" value={values.time} onChange={set("time")} />
          </Field>
          <Field label="Duration">
            <Select
              value={String(values.duration)}
              onChange={(e) => setValues((v) => ({ ...v, duration: Number(e.target.value) }))}
            >
              {/* A stored booking of another length keeps it until another is chosen. */}
              {!(durationChoices as readonly number[]).includes(values.duration) && (
                <option value={String(values.duration)}>{`${values.duration} min`}</option>
              )}
              {durationChoices.map((d) => (
                <option key={d} value={String(d)}>{`${d} min`}</option>
              ))}
            </Select>
          </Field>
        </div>
        <div className="grid grid-cols-2 gap-3">
          <div>
            <Label>Customer</Label>
            {values.customerId !== null ? (
              <div className="flex h-11 items-center gap-2 rounded-md border border-border px-3">
                <span className="min-w-0 flex-1 truncate">{values.customerName}</span>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label="Remove"
                  onClick={() => setValues((v) => ({ ...v, customerId: null, customerName: "" }))}
                >
                  <X className="size-4" aria-hidden />
                </Button>
              </div>
            ) : (
              <Button variant="secondary" className="w-full" onClick={() => setPicking(true)}>
                <UserPlus className="size-4" aria-hidden />
                Add
              </Button>
            )}
          </div>
          <Field label="Staff">
            <Select value={values.employeeId} onChange={set("employeeId")}>
              <option value="">— anyone —</option>
              {employees.map((e) => (
                <option key={e.id} value={String(e.id)}>
                  {e.name}
                </option>
              ))}
            </Select>
          </Field>
        </div>
        <NotesField label="Notes" value={values.notes} onChange={set("notes")} />
        {appointment && <ChoiceField label="Status" value={values.status} onChange={set("status")} choices={statusChoices} />}
        {conflicts.length > 0 && (
          <div role="alert" className="flex items-start gap-2 rounded-md border border-warning/40 bg-warning/10 p-3 text-sm text-warning">
            <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
            <p>
              <span className="font-medium">Double-booking: </span>
              {overlapText(conflicts)}
            </p>
          </div>
        )}
        <div className="flex flex-wrap items-center gap-2">
          {appointment && canAction(currentUser, "delete") && (
            <Button variant="ghost" aria-label="Delete" onClick={remove}>
              <Trash2 className="size-4 text-danger" aria-hidden />
            </Button>
          )}
          <div className="ml-auto flex flex-wrap justify-end gap-2">
            {appointment && !appointment.ticket_id && values.customerId !== null && (
              <Button variant="secondary" disabled={saving} onClick={startRepair}>
                <Wrench className="size-4" aria-hidden />
                Start repair
              </Button>
            )}
            <SaveButtons onCancel={onClose} enabled={canSave} saving={saving} label={appointment ? "Save" : "Book"} />
          </div>
        </div>
      </form>
    </Modal>
  );
}
