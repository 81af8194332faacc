// A text field that offers a list of choices for what is typed: a combobox with its listbox. The
// field keeps the focus; the arrow keys move the highlight, Enter takes the highlighted choice (or
// the only one offered), a click takes the one clicked, Escape closes the list until the text
// changes (and with the list closed empties the field). What is offered is the caller's: only
// choices for the text as it stands. An Enter pressed while the choices for the text are still on
// their way waits for them, and takes the only one when they come for that same text.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { Input, cn } from "./ui";

export interface ComboboxProps<T> {
  /** The field's accessible name, also the list's. */
  label: string;
  placeholder?: string;
  value: string;
  onChange: (text: string) => void;
  /** The choices for the text in the field; the list shows while there are any. The same array
   *  while the choices stay the same: a new one starts the list again without a highlight. */
  options: readonly T[];
  /** True while the choices for the text in the field are still on their way. */
  pending?: boolean;
  optionKey: (option: T) => string | number;
  renderOption: (option: T) => ReactNode;
  onPick: (option: T) => void;
  /** Drawn inside the field at its start (a search glass); the field leaves room for it. */
  icon?: ReactNode;
  className?: string;
}

/** Which choice Enter takes: the highlighted one, else the only one offered; -1 for none. */
function enterChoice(active: number, count: number): number {
  if (active >= 0 && active < count) return active;
  return count === 1 ? 0 : -1;
}

export function Combobox<T>({
  label,
  placeholder,
  value,
  onChange,
  options,
  pending = false,
  optionKey,
  renderOption,
  onPick,
  icon,
  className,
}: ComboboxProps<T>) {
  const listId = useId();
  const optionId = (i: number) => `${listId}-${i}`;
  const [active, setActive] = useState(-1);
  const [closed, setClosed] = useState(false);
  // A new list starts without a highlight: arrows never carry one over to other choices.
  useEffect(() => setActive(-1), [options]);

  const shown = !closed && options.length > 0;
  const current = shown && active < options.length ? active : -1;

  useEffect(() => {
    if (current >= 0) document.getElementById(optionId(current))?.scrollIntoView?.({ block: "nearest" });
    // optionId follows listId, which never changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [current]);

  const pick = (o: T) => {
    onPick(o);
    setActive(-1);
  };

  // The text an Enter was pressed on before its choices came; it is taken once they are in.
  const [entered, setEntered] = useState<string | null>(null);
  const latest = useRef({ options, value, pick });
  latest.current = { options, value, pick };
  useEffect(() => {
    if (entered === null || pending) return;
    setEntered(null);
    const now = latest.current;
    if (now.value === entered && now.options.length === 1) now.pick(now.options[0]);
  }, [entered, pending, options]);

  return (
    <div className={cn("relative", className)}>
      {icon}
      <Input
        role="combobox"
        aria-label={label}
        aria-autocomplete="list"
        aria-expanded={shown}
        // Only a list in the page can be named: a closed one is not rendered.
        aria-controls={shown ? listId : undefined}
        aria-activedescendant={current >= 0 ? optionId(current) : undefined}
        placeholder={placeholder}
        className={icon ? "pl-10" : undefined}
        value={value}
        onChange={(e) => {
          setClosed(false);
          // An Enter waiting for its answer was for the text as it was.
          setEntered(null);
          onChange(e.target.value);
        }}
        onFocus={() => setClosed(false)}
        onBlur={() => setClosed(true)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            if (options.length === 0) return;
            e.preventDefault();
            if (!shown) {
              setClosed(false);
              setActive(e.key === "ArrowDown" ? 0 : options.length - 1);
            } else if (e.key === "ArrowDown") setActive(Math.min(current + 1, options.length - 1));
            else setActive(current <= 0 ? -1 : current - 1);
          } else if (e.key === "Enter") {
            const i = enterChoice(current, options.length);
            if (i >= 0) {
              e.preventDefault();
              pick(options[i]);
            } else if (pending && value.trim() !== "") {
              e.preventDefault();
              setEntered(value);
            }
          } else if (e.key === "Escape" && (shown || value !== "")) {
            // Closes the list, then empties the field, before it would close a dialog around it.
            e.preventDefault();
            e.stopPropagation();
            if (shown) setClosed(true);
            else {
              setEntered(null);
              onChange("");
            }
            setActive(-1);
          }
        }}
      />
      {shown ? (
        <ul
          id={listId}
          role="listbox"
          aria-label={label}
          className="absolute z-20 mt-1 max-h-72 w-full overflow-y-auto rounded-md border border-border bg-surface p-1 shadow-lg"
        >
          {options.map((o, i) => (
            <li
              key={optionKey(o)}
              id={optionId(i)}
              role="option"
              aria-selected={i === current}
              // The field keeps the focus while a choice is clicked.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => pick(o)}
              onMouseMove={() => i !== current && setActive(i)}
              className={cn(
                "flex cursor-pointer items-center justify-between gap-3 rounded-sm px-3 py-2",
                i === current ? "bg-surface-muted outline-2 -outline-offset-2 outline-ring" : "hover:bg-surface-muted",
              )}
            >
              {renderOption(o)}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
