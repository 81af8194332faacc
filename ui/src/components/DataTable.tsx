// A framed table of records: one header row from the columns, one row per record in the order
// given. While loading it shows "Loading…" and with no rows the caller's empty text, each in
// place of the table. With `onRowClick` every row can be chosen by pointer or, once focused, by
// Enter or Space.
//
// The table never scrolls sideways. When its columns need more width than its frame has (a
// narrow window, a large display size), the rows are stacked instead: each row a block with
// every cell on a line of its own under the column's heading, so each row's buttons stay in
// view. It goes back to columns once the frame is as wide as the columns needed.
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { cn } from "../lib/cn";

export interface Column<T> {
  /** Names the column for React; unique within the table. */
  key: string;
  header: ReactNode;
  cell: (row: T) => ReactNode;
  /** Extra classes for this column's body cells. */
  className?: string;
}

export interface DataTableProps<T> {
  columns: Column<T>[];
  rows: readonly T[];
  rowKey: (row: T) => string | number;
  /** Shown instead of the table when there are no rows. */
  empty: ReactNode;
  loading?: boolean;
  onRowClick?: (row: T) => void;
  /** Smaller cells and text, for a table inside a card. */
  compact?: boolean;
  /** Extra classes for the frame (a height cap, a shadow). */
  className?: string;
  "aria-label"?: string;
}

export function DataTable<T>({
  columns,
  rows,
  rowKey,
  empty,
  loading = false,
  onRowClick,
  compact = false,
  className,
  "aria-label": label,
}: DataTableProps<T>) {
  const frame = useRef<HTMLDivElement>(null);
  const [stacked, setStacked] = useState(false);
  // The width the columns needed when they last did not fit.
  const needed = useRef(0);

  // Other rows may fit in columns again (or no longer): they are first laid out as a table.
  const shown = rows.map(rowKey).join("\n");
  useLayoutEffect(() => setStacked(false), [shown]);
  useLayoutEffect(() => {
    const el = frame.current;
    const table = el?.firstElementChild;
    if (!el || !table) return;
    const check = () => {
      if (!stacked) {
        if (el.scrollWidth > el.clientWidth + 1) {
          needed.current = el.scrollWidth;
          setStacked(true);
        }
      } else if (el.clientWidth >= needed.current) {
        setStacked(false);
      }
    };
    check();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(check);
    watch.observe(el);
    // Wider cells widen the table, not the frame.
    if (!stacked) watch.observe(table);
    return () => watch.disconnect();
  }, [stacked, shown, loading]);

  const note = cn("text-muted-foreground", compact && "text-sm");
  if (loading) return <p className={note}>Loading…</p>;
  if (rows.length === 0) return <p className={note}>{empty}</p>;
  const pad = compact ? "px-3 py-2" : "px-4 py-2.5";
  const choose = (row: T) => (e: KeyboardEvent<HTMLTableRowElement>) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    onRowClick?.(row);
  };
  return (
    <div
      ref={frame}
      data-stacked={stacked || undefined}
      className={cn("relative overflow-auto rounded-lg border border-border bg-surface", className)}
    >
      <table className={cn("w-full text-left text-sm", stacked && "block")} aria-label={label}>
        <thead className={cn("sticky top-0 bg-surface-muted text-muted-foreground", stacked && "sr-only")}>
          <tr>
            {columns.map((c) => (
              <th key={c.key} scope="col" className={cn(pad, "font-medium")}>
                {c.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody className={cn(stacked && "block")}>
          {rows.map((row, i) => (
            <tr
              key={rowKey(row)}
              className={cn(
                "border-t border-border align-top",
                stacked && (compact ? "block px-3 py-1.5" : "block px-4 py-2"),
                stacked && i === 0 && "border-t-0",
                onRowClick &&
                  "cursor-pointer hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring",
              )}
              tabIndex={onRowClick ? 0 : undefined}
              onClick={onRowClick ? () => onRowClick(row) : undefined}
              onKeyDown={onRowClick ? choose(row) : undefined}
            >
              {columns.map((c) =>
                stacked ? (
                  <td key={c.key} className={cn("flex items-baseline gap-3 py-1", c.className)}>
                    <span
                      className="w-28 shrink-0 text-left text-xs font-medium text-muted-foreground [&_*]:text-left"
                      aria-hidden="true"
                    >
                      {c.header}
                    </span>
                    <div className="min-w-0 flex-1 text-left whitespace-normal [overflow-wrap:anywhere]">{c.cell(row)}</div>
                  </td>
                ) : (
                  <td key={c.key} className={cn(pad, "[overflow-wrap:break-word]", c.className)}>
                    {c.cell(row)}
                  </td>
                ),
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
