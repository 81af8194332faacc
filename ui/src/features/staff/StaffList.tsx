// The staff card's list: a line per employee and, under it, the panels an owner opens there
// (delete, password, permissions). Each panel is open under one employee at a time; opening it
// under another moves it there.
import { Fragment, useState } from "react";
import type { Employee } from "../../lib/records";
import { DeleteEmployeePanel } from "./DeleteEmployeePanel";
import { EmployeeActions } from "./EmployeeActions";
import { EmployeeRow } from "./EmployeeRow";
import { PasswordForm } from "./PasswordForm";
import { PermissionsPanel } from "./PermissionsPanel";
import type { StaffPanel } from "./staffRules";

export interface StaffListProps {
  staff: Employee[];
  isOwner: boolean;
  /** The signed-in employee, whose row cannot be deleted. */
  currentUserId: number | undefined;
  /** Opens the file dialog for an employee's photo; owners only. */
  pickPhoto: (id: number) => void;
  reload: () => void;
}

const closed: Record<StaffPanel, number | null> = { password: null, permissions: null, delete: null };

export function StaffList({ staff, isOwner, currentUserId, pickPhoto, reload }: StaffListProps) {
  const [open, setOpen] = useState(closed);
  const toggle = (panel: StaffPanel, id: number) => setOpen((o) => ({ ...o, [panel]: o[panel] === id ? null : id }));
  const close = (panel: StaffPanel) => setOpen((o) => ({ ...o, [panel]: null }));

  return (
    <>
      {staff.map((emp) => {
        const isOpen = (panel: StaffPanel) => open[panel] === emp.id;
        const rowIsOwner = emp.role === "owner";
        return (
          <Fragment key={emp.id}>
            <EmployeeRow emp={emp} onPickPhoto={isOwner ? () => pickPhoto(emp.id) : undefined}>
              <EmployeeActions
                emp={emp}
                isOwner={isOwner}
                ownRow={currentUserId === emp.id}
                isOpen={isOpen}
                toggle={(panel) => toggle(panel, emp.id)}
                reload={reload}
              />
            </EmployeeRow>

            {isOwner && isOpen("delete") && (
              <DeleteEmployeePanel
                emp={emp}
                onCancel={() => close("delete")}
                onDone={() => {
                  close("delete");
                  reload();
                }}
              />
            )}

            {isOwner && isOpen("password") && (
              <PasswordForm
                emp={emp}
                onSaved={() => {
                  close("password");
                  reload();
                }}
              />
            )}

            {isOwner && !rowIsOwner && isOpen("permissions") && <PermissionsPanel emp={emp} reload={reload} />}
          </Fragment>
        );
      })}
    </>
  );
}
