// The job-template menu: lists the saved templates and hands the chosen one's lines to the
// screen, which appends them.
import { useEffect, useRef, useState } from "react";
import { ClipboardList } from "lucide-react";
import { useApp } from "../../lib/appContext";
import { Button } from "../ui";
import { api } from "../../lib/api";
import { countText, formatMoney } from "../../lib/format";
import { useLoad } from "../../lib/useLoad";
import type { TemplateItem, TemplateSummary } from "../../lib/records";

export function TemplatePicker({ onApply }: { onApply: (items: TemplateItem[]) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  /** Closes the menu from inside it; the focus goes back to its button rather than the page. */
  const closeHere = () => {
    setOpen(false);
    toggle.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => {
      document.removeEventListener("mousedown", outside);
    };
  }, [open]);

  const choose = async (id: number) => {
    try {
      const t = await api.getTemplate(id);
      if (t) onApply(t.items);
    } catch {
      // A template that cannot be read adds nothing.
    }
    closeHere();
  };

  return (
    <div
      ref={box}
      className="relative inline-block"
      // Escape closes the menu from its button as well as from inside it.
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          e.stopPropagation();
          closeHere();
        }
      }}
    >
      <Button ref={toggle} variant="secondary" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <ClipboardList className="h-4 w-4" aria-hidden="true" />
        Template
      </Button>
      {open ? (
        <div className="absolute left-0 z-30 mt-1 w-80 max-w-[80vw] rounded-md border border-border bg-surface p-1 shadow-lg">
          <TemplateList onChoose={(id) => void choose(id)} />
        </div>
      ) : null}
    </div>
  );
}

/** The menu's list, read afresh each time the menu opens; a list that cannot be read shows as empty. */
function TemplateList({ onChoose }: { onChoose: (id: number) => void }) {
  const { settings } = useApp();
  const list = useLoad<TemplateSummary[]>(() => api.listTemplates(), [], "silent");
  const templates = list.error !== null ? [] : list.data;
  if (!templates) return null;
  if (templates.length === 0) {
    return <p className="px-3 py-2 text-sm text-muted-foreground">No templates yet. Create them in Settings.</p>;
  }
  return (
    <ul className="max-h-72 overflow-y-auto">
      {templates.map((t) => (
        <li key={t.id}>
          <button
            type="button"
            onClick={() => onChoose(t.id)}
            className="flex w-full items-center justify-between gap-3 rounded-sm px-3 py-2 text-left text-sm hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
          >
            <span className="min-w-0 truncate" title={`${t.name} · ${countText(t.item_count, "item", "items")}`}>
              {t.name}
              <span className="text-muted-foreground">{` · ${countText(t.item_count, "item", "items")}`}</span>
            </span>
            <span className="shrink-0 tabular-nums">{formatMoney(t.total, settings.currency_symbol)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
