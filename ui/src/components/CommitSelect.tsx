// A list whose choice is stored as soon as it is made (a repair's status, an employee's role).
// Only a deliberate choice is stored: a pick from the opened list (a click, or Enter in it), or
// Enter after moving through the closed list with the arrow keys or by typing. Moving alone
// stores nothing; leaving the list or Escape puts the stored value back. The list keeps the focus
// while a choice is stored, so the keyboard user goes on from where they were. The list's
// description says so, and while a choice moved to waits for Enter a line beside it says so too.
import { useId, useRef, useState, type KeyboardEvent, type SelectHTMLAttributes } from "react";
import { Select } from "./ui";

export interface CommitSelectProps
  extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "value" | "defaultValue" | "onChange"> {
  /** The stored value. */
  value: string;
  /** Stores a chosen value; the list shows that value until the promise settles. */
  onCommit: (value: string) => Promise<unknown> | void;
}

/** Keys that move through a closed list without choosing: all but these. */
const NOT_MOVING = new Set(["Enter", "Escape", "Tab", "Shift", "Control", "Alt", "Meta"]);

export const COMMIT_HINT = "Choices made with the arrow keys are saved by Enter.";
export const WAITING_HINT = "Enter saves, Escape undoes.";

export function CommitSelect({ value, onCommit, onKeyDown, onBlur, ...rest }: CommitSelectProps) {
  const hintId = useId();
  // The value moved to and not yet chosen, or the one being stored; null shows the stored one.
  const [shown, setShown] = useState<string | null>(null);
  // Set by a key press in the closed list until the change it makes (in the same turn) is seen.
  const moving = useRef(false);
  const storing = useRef(false);

  const commit = (next: string) => {
    if (storing.current) return;
    if (next === value) {
      setShown(null);
      return;
    }
    storing.current = true;
    setShown(next);
    void Promise.resolve()
      .then(() => onCommit(next))
      .catch(() => undefined)
      .finally(() => {
        storing.current = false;
        setShown(null);
      });
  };

  const keyDown = (e: KeyboardEvent<HTMLSelectElement>) => {
    onKeyDown?.(e);
    if (e.defaultPrevented || storing.current) return;
    if (e.key === "Enter") {
      if (shown !== null) {
        e.preventDefault();
        commit(shown);
      }
    } else if (e.key === "Escape") {
      if (shown !== null) {
        e.preventDefault();
        e.stopPropagation();
        setShown(null);
      }
    } else if (!NOT_MOVING.has(e.key)) {
      moving.current = true;
      setTimeout(() => {
        moving.current = false;
      });
    }
  };

  const describedBy = [rest["aria-describedby"], hintId].filter(Boolean).join(" ");
  return (
    <>
      <Select
        {...rest}
        aria-describedby={describedBy}
        value={shown ?? value}
        onKeyDown={keyDown}
        onChange={(e) => {
          if (storing.current) return;
          const next = e.target.value;
          if (moving.current) setShown(next === value ? null : next);
          else commit(next);
        }}
        onBlur={(e) => {
          onBlur?.(e);
          if (!storing.current) setShown(null);
        }}
      />
      <span id={hintId} className="sr-only">
        {COMMIT_HINT}
      </span>
      {shown !== null && shown !== value && !storing.current ? (
        <span className="text-xs text-muted-foreground" aria-hidden="true">
          {WAITING_HINT}
        </span>
      ) : null}
    </>
  );
}
