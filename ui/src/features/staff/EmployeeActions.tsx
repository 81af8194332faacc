// The controls of one employee's row on the staff card, as one group: for an owner, unlocking,
// the password, permissions and delete panels, the role and enabling; for anyone else, the role
// as text. The panels open under the row; the other controls store their change at once.
import { ChevronDown, ChevronUp, KeyRound, LockOpen, Shield, Trash2, UserCheck, UserX } from "lucide-react";
import { api } from "../../lib/api";
import { capitalise } from "../../lib/format";
import type { Employee } from "../../lib/records";
import { Button } from "../../components/ui";
import { CommitSelect } from "../../components/CommitSelect";
import { reloadAfter, roles, type StaffPanel } from "./staffRules";

export interface EmployeeActionsProps {
  emp: Employee;
  isOwner: boolean;
  /** The row of the employee who is signed in. */
  ownRow: boolean;
  /** Whether `panel` is open under this row. */
  isOpen: (panel: StaffPanel) => boolean;
  /** Opens `panel` under this row, or closes it there. */
  toggle: (panel: StaffPanel) => void;
  reload: () => void;
}

export function EmployeeActions({ emp, isOwner, ownRow, isOpen, toggle, reload }: EmployeeActionsProps) {
  const rowIsOwner = emp.role === "owner";
  const store = (call: Promise<unknown>) => void reloadAfter(call, reload);
  return (
    <div className="ml-auto flex flex-wrap items-center justify-end gap-0.5">
      {isOwner && emp.locked && (
        <Button variant="secondary" size="sm" className="px-2" onClick={() => store(api.unlockEmployee(emp.id))}>
          <LockOpen className="size-4" aria-hidden /> Unlock
        </Button>
      )}
      {isOwner && (
        <Button
          variant="ghost"
          size="sm"
          className="size-9 px-0"
          aria-label="Set password"
          title={emp.has_pin ? "Change password" : "Set password"}
          aria-expanded={isOpen("password")}
          onClick={() => toggle("password")}
        >
          <KeyRound className={"size-4 " + (emp.has_pin ? "text-success" : "")} aria-hidden />
        </Button>
      )}
      {isOwner && !rowIsOwner && (
        <Button
          variant="ghost"
          size="sm"
          className="gap-1 px-2"
          aria-expanded={isOpen("permissions")}
          onClick={() => toggle("permissions")}
        >
          <Shield className="size-4" aria-hidden /> Permissions
          {isOpen("permissions") ? (
            <ChevronUp className="size-4" aria-hidden />
          ) : (
            <ChevronDown className="size-4" aria-hidden />
          )}
        </Button>
      )}
      {isOwner ? (
        <CommitSelect
          aria-label={`Role of ${emp.name}`}
          className="h-9 w-auto pr-1 pl-2 text-sm"
          value={emp.role}
          disabled={rowIsOwner}
          onCommit={(role) => reloadAfter(api.updateEmployee(emp.id, emp.name, role), reload)}
        >
          {roles
            .filter((r) => r !== "owner" || rowIsOwner)
            .map((r) => (
              <option key={r} value={r}>
                {capitalise(r)}
              </option>
            ))}
        </CommitSelect>
      ) : (
        <span className="text-sm text-muted-foreground">{capitalise(emp.role)}</span>
      )}
      {isOwner && !rowIsOwner && (
        <Button
          variant="ghost"
          size="sm"
          className="size-9 px-0"
          aria-label={emp.active ? "Deactivate" : "Reactivate"}
          onClick={() => store(api.setEmployeeActive(emp.id, !emp.active))}
        >
          {emp.active ? (
            <UserX className="size-4 text-danger" aria-hidden />
          ) : (
            <UserCheck className="size-4 text-success" aria-hidden />
          )}
        </Button>
      )}
      {isOwner && !ownRow && (
        <Button
          variant="ghost"
          size="sm"
          className="size-9 px-0"
          aria-label="Delete user"
          aria-expanded={isOpen("delete")}
          onClick={() => toggle("delete")}
        >
          <Trash2 className="size-4" aria-hidden />
        </Button>
      )}
    </div>
  );
}
