// One employee's line on the staff card: the photo and name, the Locked badge, then the row's
// controls (`children`) as one group.
import type { ReactNode } from "react";
import type { Employee } from "../../lib/records";
import { Badge } from "../../components/ui";
import { EmployeePhoto } from "./EmployeePhoto";

export interface EmployeeRowProps {
  emp: Employee;
  /** Changes the photo; without it the photo is a picture only. */
  onPickPhoto?: () => void;
  children: ReactNode;
}

export function EmployeeRow({ emp, onPickPhoto, children }: EmployeeRowProps) {
  // The name takes the room the controls leave (a very long one is cut, in full as its tooltip);
  // only where the card cannot hold 12rem of name beside the controls (a large display scale)
  // does the group move, whole, under the name.
  return (
    <div
      className={
        "flex flex-wrap items-center gap-2 rounded-lg border border-border p-3 " + (emp.active ? "" : "opacity-50")
      }
      data-testid={`staff-row-${emp.id}`}
    >
      <div className="flex min-w-0 flex-[1_1_12rem] items-center gap-2.5">
        <EmployeePhoto emp={emp} onPick={onPickPhoto} />
        <div className="flex min-w-0 items-center gap-2">
          <span className="min-w-0 truncate font-medium" title={emp.name}>
            {emp.name}
          </span>
          {emp.locked && (
            <Badge tone="danger" className="px-2 py-0 text-xs">
              Locked
            </Badge>
          )}
        </div>
      </div>
      {children}
    </div>
  );
}
