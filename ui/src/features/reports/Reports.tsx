// The reports screen: the business report for a chosen range of dates as figure cards, a daily
// bar chart and three tables, with printing and a CSV export.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Link, useNavigate } from "react-router-dom";
import { Download, Printer } from "lucide-react";
import { useApp } from "../../app/appContext";
import { Button, Card, CardContent, CardHeader, CardTitle, FigureText, Input, Label, PageHeader } from "../../components/ui";
import { toast } from "../../components/Toast";
import { cn } from "../../lib/cn";
import { downloadCsv } from "../../lib/csv";
import { api } from "../../lib/api";
import { FIRST_DAY, LAST_DAY } from "../../lib/dates";
import { addDays, countText, toDateKey } from "../../lib/format";
import { printPage } from "../../lib/print";
import type { BusinessReport, DailySales } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import {
  PRESETS,
  chartSeries,
  presetLabel,
  presetRange,
  rangeError,
  reportCsv,
  reportFileName,
  type DateRange,
  type PresetKey,
} from "./reportRules";
import { useMoney } from "../../lib/useMoney";

/** A report as it came back, with the range and the preset it was asked for. */
interface ShownReport {
  report: BusinessReport;
  range: DateRange;
  label: string;
}

function Figure({ value, caption, className }: { value: string | number; caption: ReactNode; className?: string }) {
  return (
    <Card>
      <CardContent className="py-4">
        <FigureText className={className}>{value}</FigureText>
        <div className="mt-1 text-sm text-muted-foreground">{caption}</div>
      </CardContent>
    </Card>
  );
}

function DayChart({ series, money }: { series: DailySales[]; money: (n: number) => string }) {
  const top = Math.max(1, ...series.map((d) => d.total));
  return (
    <div className="flex h-48 items-end gap-px overflow-x-auto" role="list" aria-label="Sales by day">
      {series.map((d) => (
        <div key={d.date} role="listitem" className="flex h-full min-w-3 max-w-12 flex-1 flex-col items-center justify-end">
          <div
            data-testid="day-bar"
            title={`${d.date}: ${money(d.total)} (${d.count})`}
            className="w-full rounded-t-sm bg-primary"
            style={{ height: `max(2px, ${(d.total / top) * 100}%)` }}
          />
          <span className="mt-1 text-[10px] leading-none text-muted-foreground tabular-nums">{d.date.slice(-2)}</span>
        </div>
      ))}
    </div>
  );
}

export function Reports() {
  const { settings } = useApp();
  const navigate = useNavigate();
  const money = useMoney();
  const [preset, setPreset] = useState<PresetKey>("month");
  const [custom, setCustom] = useState<DateRange>(() => {
    const now = new Date();
    return { from: toDateKey(addDays(now, -6)), to: toDateKey(now) };
  });
  const [shown, setShown] = useState<ShownReport | null>(null);
  const [loading, setLoading] = useState(false);
  const range = useMemo(() => presetRange(preset, new Date(), custom), [preset, custom]);
  const problem = rangeError(range);
  const valid = problem === null;
  const label = presetLabel(preset);
  const asked = useRef(0);

  useEffect(() => {
    if (!valid) return;
    const ticket = ++asked.current;
    const wanted = { from: range.from, to: range.to };
    setLoading(true);
    api.businessReport(wanted.from, wanted.to).then(
      (report) => {
        if (ticket !== asked.current) return;
        setShown({ report, range: wanted, label });
        setLoading(false);
      },
      (e: unknown) => {
        if (ticket !== asked.current) return;
        setLoading(false);
        toast.error(errorText(e));
      },
    );
  }, [range.from, range.to, valid, label]);

  // The header names the report on screen, under that report's own range. The print and the file
  // hold that report; while a newer one loads, or while the range asked for is refused, the
  // figures are not those of the range asked for: they are dimmed, and neither is offered.
  const named = shown ?? { label, range };
  const current = shown !== null && valid && !loading;
  const exportCsv = () => {
    if (!current) return;
    downloadCsv(reportCsv(shown.report, shown.label, shown.range), reportFileName(shown.range));
  };

  return (
    <div className="mx-auto max-w-6xl">
      <PageHeader
        title="Reports"
        subtitle={`${named.label} · ${named.range.from} → ${named.range.to}`}
        action={
          <div className="flex gap-2 print:hidden">
            <Button variant="secondary" aria-label="Print report" disabled={!current} onClick={() => void printPage()}>
              <Printer className="h-4 w-4" aria-hidden="true" />
              Print
            </Button>
            <Button variant="secondary" aria-label="Export report as CSV" disabled={!current} onClick={exportCsv}>
              <Download className="h-4 w-4" aria-hidden="true" />
              Export
            </Button>
          </div>
        }
      />
      <div className="mb-4 flex flex-wrap gap-2 print:hidden" role="group" aria-label="Date range">
        {PRESETS.map((p) => (
          <Button
            key={p.key}
            size="sm"
            variant={p.key === preset ? "primary" : "secondary"}
            aria-pressed={p.key === preset}
            onClick={() => setPreset(p.key)}
          >
            {p.label}
          </Button>
        ))}
      </div>
      {preset === "custom" ? (
        // On paper the subtitle carries the range; the inputs and their pickers stay on screen.
        <div className="mb-4 flex flex-wrap items-end gap-4 print:hidden">
          <div>
            <Label htmlFor="report-from">From</Label>
            <Input
              id="report-from"
              type="date"
              value={custom.from}
              min={FIRST_DAY}
              max={custom.to || LAST_DAY}
              onChange={(e) => setCustom((c) => ({ ...c, from: e.target.value }))}
            />
          </div>
          <div>
            <Label htmlFor="report-to">To</Label>
            <Input
              id="report-to"
              type="date"
              value={custom.to}
              min={custom.from || FIRST_DAY}
              max={LAST_DAY}
              onChange={(e) => setCustom((c) => ({ ...c, to: e.target.value }))}
            />
          </div>
          {!valid ? (
            <p role="alert" className="pb-2 text-sm text-danger">
              {problem}
            </p>
          ) : null}
        </div>
      ) : null}
      {!shown ? (
        <p className="text-muted-foreground">Loading…</p>
      ) : (
        <>
          {loading ? (
            <p role="status" className="mb-2 text-sm text-muted-foreground">
              Loading…
            </p>
          ) : null}
          <div aria-busy={loading} className={cn(!current && "opacity-60")}>
            <ReportBody report={shown.report} range={shown.range} money={money} taxLabel={settings.tax_label} navigate={navigate} />
          </div>
        </>
      )}
    </div>
  );
}

function ReportBody({
  report: r,
  range,
  money,
  taxLabel,
  navigate,
}: {
  report: BusinessReport;
  range: DateRange;
  money: (n: number) => string;
  taxLabel: string;
  navigate: (to: string) => void;
}) {
  const series = chartSeries(range, r.by_day);
  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
        <Figure value={money(r.sales.total)} caption="Sales" />
        <Figure value={r.sales.count} caption={`Transactions · avg ${money(r.sales.average)}`} />
        <Figure value={r.repairs.opened} caption="Repairs opened" />
        <Figure value={r.repairs.closed} caption={`Repairs closed · ${r.repairs.open_now} open now`} />
        <Figure value={money(r.sales.profit)} caption="Gross profit" />
        <Figure value={money(r.sales.cogs)} caption="Cost of goods" />
        <Figure value={money(r.sales.tax)} caption={`${taxLabel} collected`} />
        <Figure value={money(r.sales.discount)} caption="Discounts given" />
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Sales by day</CardTitle>
        </CardHeader>
        <CardContent>
          {r.by_day.length === 0 ? <p className="text-muted-foreground">No sales in this period.</p> : <DayChart series={series} money={money} />}
        </CardContent>
      </Card>
      <div className="grid gap-4 lg:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>Top sellers</CardTitle>
          </CardHeader>
          <CardContent>
            {r.top_products.length === 0 ? (
              <p className="text-muted-foreground">No sales yet.</p>
            ) : (
              <ul className="divide-y divide-border">
                {r.top_products.map((p, i) => (
                  <li key={`${i}-${p.description}`}>
                    <button
                      type="button"
                      title={`Find “${p.description}” in inventory`}
                      className="flex w-full items-center gap-3 py-2 text-left hover:bg-surface-muted focus-visible:outline-2 focus-visible:outline-ring"
                      onClick={() => navigate(`/inventory?q=${encodeURIComponent(p.description)}`)}
                    >
                      <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">{p.description}</span>
                      <span className="shrink-0 text-muted-foreground tabular-nums">×{p.qty}</span>
                      <span className="min-w-24 shrink-0 text-right tabular-nums">{money(p.revenue)}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>Sales by staff</CardTitle>
          </CardHeader>
          <CardContent>
            {r.employees.length === 0 ? (
              <p className="text-muted-foreground">No sales yet.</p>
            ) : (
              <ul className="divide-y divide-border">
                {r.employees.map((e, i) => {
                  const inner = (
                    <>
                      <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">{e.name}</span>
                      <span className="shrink-0 text-muted-foreground tabular-nums">{countText(e.count, "sale", "sales")}</span>
                      <span className="min-w-24 shrink-0 text-right tabular-nums">{money(e.total)}</span>
                    </>
                  );
                  return (
                    <li key={`${i}-${e.employee_id ?? "none"}`}>
                      {e.employee_id != null ? (
                        <Link to="/settings?section=staff" title={`Manage ${e.name}`} className="flex items-center gap-3 py-2 hover:bg-surface-muted">
                          {inner}
                        </Link>
                      ) : (
                        <div className="flex items-center gap-3 py-2">{inner}</div>
                      )}
                    </li>
                  );
                })}
              </ul>
            )}
          </CardContent>
        </Card>
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Inventory</CardTitle>
        </CardHeader>
        <CardContent className="grid grid-cols-1 gap-4 sm:grid-cols-3">
          <div className="min-w-0">
            <FigureText size="xl">{money(r.inventory.cost_value)}</FigureText>
            <div className="text-sm text-muted-foreground">Stock at cost</div>
          </div>
          <div className="min-w-0">
            <FigureText size="xl">{money(r.inventory.retail_value)}</FigureText>
            <div className="text-sm text-muted-foreground">Stock at retail</div>
          </div>
          <div className="min-w-0">
            <FigureText size="xl" className="text-warning">
              {r.inventory.low_stock}
            </FigureText>
            <div className="text-sm text-muted-foreground">Low stock items</div>
          </div>
        </CardContent>
      </Card>
    </div>
  );
}
