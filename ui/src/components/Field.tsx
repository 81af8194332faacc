// One form field: its label, the control, and under it either a hint or an error. The label is
// tied to the control, and the hint or error is announced with it; an error also marks the
// control invalid. The control keeps an id it already has; otherwise the field gives it one.
import { cloneElement, useId, type ReactElement, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { Label } from "./ui";

interface ControlProps {
  id?: string;
  "aria-describedby"?: string;
  "aria-invalid"?: boolean | "true" | "false";
}

export interface FieldProps {
  label: ReactNode;
  /** The one control: an `Input`, `Select`, `Textarea`, `CountrySelect`, … */
  children: ReactElement<ControlProps>;
  /** Help shown under the control while there is no error. */
  hint?: ReactNode;
  /** The error text; shown in place of the hint. */
  error?: ReactNode;
  className?: string;
}

export function Field({ label, children, hint, error, className }: FieldProps) {
  const own = useId();
  const id = children.props.id ?? own;
  const noteId = `${id}-note`;
  const failed = error !== undefined && error !== null && error !== false && error !== "";
  const note = failed ? error : hint;
  const hasNote = note !== undefined && note !== null && note !== false && note !== "";
  const describedBy = [children.props["aria-describedby"], hasNote ? noteId : undefined].filter(Boolean).join(" ");
  return (
    <div className={className}>
      <Label htmlFor={id}>{label}</Label>
      {cloneElement(children, {
        id,
        "aria-describedby": describedBy || undefined,
        "aria-invalid": failed ? true : children.props["aria-invalid"],
      })}
      {hasNote && (
        <p
          id={noteId}
          role={failed ? "alert" : undefined}
          className={cn("mt-2 text-sm", failed ? "text-danger" : "text-muted-foreground")}
        >
          {note}
        </p>
      )}
    </div>
  );
}
