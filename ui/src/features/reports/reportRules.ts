// Pure rules of the reports screen: the date-range presets, the daily chart's series and the CSV
// export's text.
import { csvText, type CsvCell, type CsvText } from "../../lib/csv";
import { DATE_ERROR, isRealDate } from "../../lib/dates";
import { addDays, toDateKey } from "../../lib/format";
import { round2 } from "../../lib/money";
import type { BusinessReport, DailySales } from "../../lib/records";

export type PresetKey = "today" | "7d" | "month" | "30d" | "custom";

export const PRESETS: { key: PresetKey; label: string }[] = [
  { key: "today", label: "Today" },
  { key: "7d", label: "Last 7 days" },
  { key: "month", label: "This month" },
  { key: "30d", label: "Last 30 days" },
  { key: "custom", label: "Custom" },
];

export function presetLabel(key: PresetKey): string {
  return PRESETS.find((p) => p.key === key)?.label ?? "";
}

export interface DateRange {
  from: string;
  to: string;
}

/** The local calendar dates a preset covers on the day `now`; custom takes the given range. */
export function presetRange(key: PresetKey, now: Date, custom: DateRange): DateRange {
  const today = toDateKey(now);
  switch (key) {
    case "today":
      return { from: today, to: today };
    case "7d":
      return { from: toDateKey(addDays(now, -6)), to: today };
    case "month":
      return { from: toDateKey(new Date(now.getFullYear(), now.getMonth(), 1)), to: today };
    case "30d":
      return { from: toDateKey(addDays(now, -29)), to: today };
    case "custom":
      return custom;
  }
}

/** Why the range can't be reported: a day that is no real date, or a start after the end; null when it can. */
export function rangeError(r: DateRange): string | null {
  if (!isRealDate(r.from) || !isRealDate(r.to)) return DATE_ERROR;
  return r.from <= r.to ? null : "Pick a start date on or before the end date.";
}

export function rangeValid(r: DateRange): boolean {
  return rangeError(r) === null;
}

/** Longest chart walked day by day; past the dense limit only days with sales are drawn. */
const MAX_CHART_DAYS = 400;
const DENSE_CHART_DAYS = 92;

function parseDateKey(key: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

/** The days the chart draws: every day of the range (zero where nothing sold), or only days with sales. */
export function chartSeries(range: DateRange, byDay: DailySales[]): DailySales[] {
  const known = new Map(byDay.map((d) => [d.date, d]));
  const series: DailySales[] = [];
  const start = parseDateKey(range.from);
  if (start) {
    for (let i = 0; i < MAX_CHART_DAYS; i++) {
      const date = toDateKey(addDays(start, i));
      if (date > range.to) break;
      series.push(known.get(date) ?? { date, total: 0, count: 0 });
    }
  }
  return series.length > DENSE_CHART_DAYS ? byDay : series;
}

// ---- CSV export ---------------------------------------------------------------------------

/** The report as CSV; money cells are written to the cent, since the sums carry their binary noise. */
export function reportCsv(r: BusinessReport, label: string, range: DateRange): CsvText {
  const rows: CsvCell[][] = [
    ["Tavrel — Report"],
    ["Range", label, range.from, range.to],
    [],
    ["Summary"],
    ["Sales total", round2(r.sales.total)],
    ["Transactions", r.sales.count],
    ["Average sale", round2(r.sales.average)],
    ["Gross profit", round2(r.sales.profit)],
    ["Cost of goods sold", round2(r.sales.cogs)],
    ["Tax collected", round2(r.sales.tax)],
    ["Discounts given", round2(r.sales.discount)],
    ["Repairs opened", r.repairs.opened],
    ["Repairs closed", r.repairs.closed],
    ["Open now", r.repairs.open_now],
    [],
    ["Sales by day", "Date", "Total", "Count"],
    ...r.by_day.map((d) => ["", d.date, round2(d.total), d.count]),
    [],
    ["Top sellers", "Item", "Qty", "Revenue"],
    ...r.top_products.map((p) => ["", p.description, p.qty, round2(p.revenue)]),
    [],
    ["Sales by staff", "Name", "Sales", "Total"],
    ...r.employees.map((e) => ["", e.name, e.count, round2(e.total)]),
    [],
    ["Inventory"],
    ["Stock at cost", round2(r.inventory.cost_value)],
    ["Stock at retail", round2(r.inventory.retail_value)],
    ["Low stock items", r.inventory.low_stock],
  ];
  return csvText(rows);
}

export function reportFileName(range: DateRange): string {
  return `tavrel-report_${range.from}_${range.to}.csv`;
}
