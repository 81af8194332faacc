// A checkbox with its text on one row; clicking the text toggles the box.
import type { InputHTMLAttributes, ReactNode } from "react";
import { cn } from "../lib/cn";

export interface CheckboxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type"> {
  label?: ReactNode;
}

export function Checkbox({ label, className, ...rest }: CheckboxProps) {
  return (
    <label className="inline-flex cursor-pointer select-none items-center gap-2.5 text-base">
      <input
        type="checkbox"
        className={cn(
          "h-5 w-5 shrink-0 rounded-sm border-border accent-primary",
          "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
          "disabled:cursor-not-allowed disabled:opacity-50",
          className,
        )}
        {...rest}
      />
      {label}
    </label>
  );
}
