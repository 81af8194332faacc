// The description input of a free-text line: while it has focus it offers lines used before,
// and choosing one fills the line. It is a combobox with its list of suggestions: the arrow keys
// move the highlight (the input keeps the focus), Enter chooses, Escape closes the list.
import { useEffect, useId, useRef, useState } from "react";
import { useApp } from "../../lib/appContext";
import { Input, cn } from "../ui";
import { api } from "../../lib/api";
import { formatMoney } from "../../lib/format";
import type { LineItemSuggestion } from "../../lib/records";

/** How long typing must pause before the suggestions are read again. */
export const SUGGESTION_PAUSE_MS = 150;
const SUGGESTIONS = 8;

export interface LineItemInputProps {
  value: string;
  onChange: (value: string) => void;
  onPick: (suggestion: LineItemSuggestion) => void;
  placeholder?: string;
  className?: string;
  /** Enter in the input while no suggestion is chosen (the till adds the line). */
  onEnter?: () => void;
}

export function LineItemInput({ value, onChange, onPick, placeholder, className, onEnter }: LineItemInputProps) {
  const { settings } = useApp();
  const [focused, setFocused] = useState(false);
  const [suggestions, setSuggestions] = useState<LineItemSuggestion[]>([]);
  const [active, setActive] = useState(-1);
  const listId = useId();
  const optionId = (i: number) => `${listId}-${i}`;
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Gaining focus reads the suggestions at once; typing waits for a pause.
  const justFocused = useRef(false);

  useEffect(() => {
    if (!focused) return;
    let live = true;
    const timer = setTimeout(() => {
      api.lineItemSuggestions(value, SUGGESTIONS).then(
        (list) => {
          if (!live) return;
          setSuggestions(list);
          setActive(-1);
        },
        () => undefined,
      );
    }, justFocused.current ? 0 : SUGGESTION_PAUSE_MS);
    justFocused.current = false;
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [value, focused]);

  useEffect(() => () => {
    if (blurTimer.current) clearTimeout(blurTimer.current);
  }, []);

  const pick = (s: LineItemSuggestion) => {
    onPick(s);
    setSuggestions([]);
    setActive(-1);
  };
  const shown = focused && suggestions.length > 0;

  return (
    <div className={cn("relative", className)}>
      <Input
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        role="combobox"
        aria-autocomplete="list"
        aria-expanded={shown}
        // Only a list in the page can be named: a closed one is not rendered.
        aria-controls={shown ? listId : undefined}
        aria-activedescendant={shown && active >= 0 ? optionId(active) : undefined}
        onChange={(e) => onChange(e.target.value)}
        onFocus={() => {
          if (blurTimer.current) clearTimeout(blurTimer.current);
          if (!focused) justFocused.current = true;
          setFocused(true);
        }}
        onBlur={() => {
          blurTimer.current = setTimeout(() => {
            setFocused(false);
            setSuggestions([]);
          }, SUGGESTION_PAUSE_MS);
        }}
        onKeyDown={(e) => {
          if (shown && e.key === "ArrowDown") {
            e.preventDefault();
            setActive((i) => Math.min(i + 1, suggestions.length - 1));
          } else if (shown && e.key === "ArrowUp") {
            e.preventDefault();
            setActive((i) => Math.max(i - 1, -1));
          } else if (e.key === "Escape" && shown) {
            e.preventDefault();
            e.stopPropagation();
            setSuggestions([]);
          } else if (e.key === "Enter") {
            e.preventDefault();
            if (shown && active >= 0) pick(suggestions[active]);
            else onEnter?.();
          }
        }}
      />
      {shown ? (
        <ul id={listId} role="listbox" aria-label={placeholder} className="absolute z-30 mt-1 max-h-64 w-full overflow-y-auto rounded-md border border-border bg-surface p-1 shadow-lg">
          {suggestions.map((s, i) => (
            <li
              key={`${s.description}-${i}`}
              id={optionId(i)}
              role="option"
              aria-selected={i === active}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(s);
              }}
              className={cn(
                "flex cursor-pointer items-center justify-between gap-3 rounded-sm px-3 py-2 text-sm hover:bg-surface-muted",
                i === active && "bg-surface-muted",
              )}
            >
              <span className="min-w-0 truncate">{s.description}</span>
              <span className="shrink-0 tabular-nums text-muted-foreground">{formatMoney(s.unit_price, settings.currency_symbol)}</span>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
