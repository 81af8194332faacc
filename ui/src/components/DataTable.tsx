// A framed table of records: one header row from the columns, one row per record in the order
// given. While loading it shows "Loading…" and with no rows the caller's empty text, each in
// place of the table. With `onRowClick` every row can be chosen by pointer or, once focused, by
// Enter or Space.
import type { KeyboardEvent, ReactNode } from "react";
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
    <div className={cn("overflow-auto rounded-lg border border-border bg-surface", className)}>
      <table className="w-full text-left text-sm" aria-label={label}>
        <thead className="sticky top-0 bg-surface-muted text-muted-foreground">
          <tr>
            {columns.map((c) => (
              <th key={c.key} scope="col" className={cn(pad, "font-medium")}>
                {c.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr
              key={rowKey(row)}
              className={cn(
                "border-t border-border align-top",
                onRowClick &&
                  "cursor-pointer hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring",
              )}
              tabIndex={onRowClick ? 0 : undefined}
              onClick={onRowClick ? () => onRowClick(row) : undefined}
              onKeyDown={onRowClick ? choose(row) : undefined}
            >
              {columns.map((c) => (
                <td key={c.key} className={cn(pad, c.className)}>
                  {c.cell(row)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
