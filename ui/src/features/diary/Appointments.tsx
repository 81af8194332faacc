// The appointment calendar: one week, Monday to Sunday, in day columns against a time scale.
// Click an hour to book it, click a booking to open it, drag a booking to move it.
import { useLayoutEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { ChevronLeft, ChevronRight, Plus } from "lucide-react";
import { toast } from "../../components/Toast";
import { Button, Modal, PageHeader } from "../../components/ui";
import { api } from "../../lib/api";
import { addDays, displayLocale, toDateKey, weekdayNames } from "../../lib/format";
import type { Appointment } from "../../lib/records";
import { cn } from "../../lib/cn";
import { pointerIn } from "../../lib/pointer";
import { errorText, useLoad } from "../../lib/useLoad";
import { BookingModal } from "./BookingModal";
import {
  blockLines,
  columnsThatFit,
  droppedTimes,
  FREE_STRIP,
  LINE,
  planDay,
  shiftYears,
  splitLocalTime,
  startOfWeek,
  timeLabel,
  visibleRange,
  weekDays,
  WIDE_LIST,
  type MinuteRange,
} from "./calendar";

// Opaque tints over the surface, so that a block hides the hour lines and any block beside it.
const statusTone: Record<string, string> = {
  booked: "border-primary/40 bg-[color-mix(in_oklab,var(--color-primary)_15%,var(--color-surface))] text-primary",
  confirmed: "border-success/40 bg-[color-mix(in_oklab,var(--color-success)_15%,var(--color-surface))] text-success",
  arrived: "border-warning/40 bg-[color-mix(in_oklab,var(--color-warning)_15%,var(--color-surface))] text-warning",
  completed: "border-border bg-surface-muted text-muted-foreground",
  cancelled: "border-danger/30 bg-[color-mix(in_oklab,var(--color-danger)_10%,var(--color-surface))] text-danger",
  no_show: "border-danger/50 bg-[color-mix(in_oklab,var(--color-danger)_20%,var(--color-surface))] text-danger",
};

// The same tones as text only, for the lines of a list of bookings.
const statusText: Record<string, string> = {
  booked: "text-primary",
  confirmed: "text-success",
  arrived: "text-warning",
  completed: "text-muted-foreground",
  cancelled: "text-danger",
  no_show: "text-danger",
};

const dayOf = (key: string) => {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, m - 1, d);
};

const NO_BOOKINGS: Appointment[] = [];

type Dialog = { appointment: Appointment | null; prefill: { date: string; minutes: number } | null } | null;

/** The bookings a day's list leaves out, shown on "+N more". */
type MoreList = { day: string; bookings: Appointment[] } | null;

export function Appointments() {
  const today = useMemo(() => toDateKey(new Date()), []);
  const [monday, setMonday] = useState(() => startOfWeek(new Date()));
  const [dialog, setDialog] = useState<Dialog>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const [moreList, setMoreList] = useState<MoreList>(null);
  const days = useMemo(() => weekDays(monday), [monday]);
  const dragged = useRef<Appointment | null>(null);
  // How many bookings stand side by side follows the day columns' width (all seven are alike),
  // measured before the first paint and again whenever it changes.
  const firstDay = useRef<HTMLDivElement | null>(null);
  const [dayWidth, setDayWidth] = useState(0);
  useLayoutEffect(() => {
    const column = firstDay.current;
    if (!column) return;
    setDayWidth(column.clientWidth);
    if (typeof ResizeObserver !== "function") return;
    const watch = new ResizeObserver(() => setDayWidth(column.clientWidth));
    watch.observe(column);
    return () => watch.disconnect();
  }, []);
  const fit = dayWidth > 0 ? columnsThatFit(dayWidth) : Number.POSITIVE_INFINITY;
  // A list as narrow as a block gives a booking's time and customer a line each.
  const entryLines = dayWidth > 0 && dayWidth - FREE_STRIP - 4 < WIDE_LIST ? 2 : 1;

  // Only the newest call's answer replaces the bookings, so a slow answer for a week left behind
  // never shows under another; a failed load leaves the bookings as they were.
  const week = useLoad(
    async () => {
      const list = await api.listAppointments(`${toDateKey(monday)} 00:00`, `${toDateKey(addDays(monday, 7))} 00:00`);
      return Array.isArray(list) ? list : [];
    },
    [monday],
    "silent",
  );
  const bookings = week.data ?? NO_BOOKINGS;

  const range = useMemo(() => visibleRange(bookings), [bookings]);
  const hours = useMemo(() => {
    const list: number[] = [];
    for (let m = range.start; m < range.end; m += 60) list.push(m);
    return list;
  }, [range]);

  const shortDay = (d: Date) => d.toLocaleDateString(displayLocale(), { month: "short", day: "numeric" });
  const span = `${shortDay(monday)} – ${shortDay(addDays(monday, 6))}`;

  const newBooking = () =>
    setDialog({ appointment: null, prefill: { date: days.includes(today) ? today : days[0], minutes: 540 } });

  const drop = async (e: DragEvent<HTMLDivElement>, day: string) => {
    e.preventDefault();
    const a = dragged.current;
    dragged.current = null;
    setDragging(null);
    if (!a) return;
    // The column draws one CSS pixel a minute from the range's start.
    const moved = droppedTimes(a, day, pointerIn(e.currentTarget, e).y + range.start);
    if (!moved) return;
    try {
      await api.updateAppointment(a.id, {
        customer_id: a.customer_id ?? null,
        ticket_id: a.ticket_id ?? null,
        employee_id: a.employee_id ?? null,
        title: a.title,
        notes: a.notes ?? null,
        status: a.status,
        ...moved,
      });
      await week.reload();
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  const height = range.end - range.start;
  return (
    <div>
      <PageHeader
        className="flex-wrap"
        title="Appointments"
        action={
          <Button onClick={newBooking}>
            <Plus className="size-4" aria-hidden />
            New booking
          </Button>
        }
      />
      <div className="mb-4 flex flex-wrap items-center gap-2">
        <Button variant="secondary" size="sm" aria-label="Previous week" onClick={() => setMonday((m) => addDays(m, -7))}>
          <ChevronLeft className="size-4" aria-hidden />
        </Button>
        <Button variant="secondary" size="sm" onClick={() => setMonday(startOfWeek(new Date()))}>
          Today
        </Button>
        <Button variant="secondary" size="sm" aria-label="Next week" onClick={() => setMonday((m) => addDays(m, 7))}>
          <ChevronRight className="size-4" aria-hidden />
        </Button>
        <span className="ml-2 font-medium">{span}</span>
        <div className="ml-auto flex items-center gap-2">
          <Button
            variant="ghost"
            size="sm"
            aria-label="Previous year"
            onClick={() => setMonday((m) => startOfWeek(shiftYears(m, -1)))}
          >
            <ChevronLeft className="size-4" aria-hidden />
          </Button>
          <span className="font-medium tabular-nums">{monday.getFullYear()}</span>
          <Button
            variant="ghost"
            size="sm"
            aria-label="Next year"
            onClick={() => setMonday((m) => startOfWeek(shiftYears(m, 1)))}
          >
            <ChevronRight className="size-4" aria-hidden />
          </Button>
        </div>
      </div>
      <div className="overflow-x-auto rounded-lg border border-border bg-surface">
        <div className="min-w-[720px]">
          <div className="grid grid-cols-[4rem_repeat(7,minmax(0,1fr))] border-b border-border">
            <div />
            {days.map((day, i) => (
              <div
                key={day}
                className={cn("border-l border-border px-2 py-2 text-center", day === today && "bg-primary/10")}
              >
                <div className="text-sm text-muted-foreground">{weekdayNames[i]}</div>
                <div className={cn("text-lg font-semibold", day === today && "text-primary")}>
                  {dayOf(day).getDate()}
                </div>
              </div>
            ))}
          </div>
          <div className="grid grid-cols-[4rem_repeat(7,minmax(0,1fr))]">
            <div className="relative" style={{ height }}>
              {hours.map((m) => (
                <div
                  key={m}
                  className="absolute right-2 -translate-y-0 text-xs text-muted-foreground"
                  style={{ top: m - range.start }}
                >
                  {timeLabel(m)}
                </div>
              ))}
            </div>
            {days.map((day, i) => (
              <div
                key={day}
                ref={i === 0 ? firstDay : undefined}
                data-day={day}
                className="relative border-l border-border"
                style={{ height }}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => void drop(e, day)}
              >
                {hours.map((m) => (
                  <button
                    key={m}
                    type="button"
                    aria-label={`Book ${day} ${timeLabel(m)}`}
                    className="block h-[60px] w-full border-b border-border hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
                    onClick={() => setDialog({ appointment: null, prefill: { date: day, minutes: m } })}
                  />
                ))}
                <DayBlocks
                  bookings={bookings.filter((a) => splitLocalTime(a.start_at).date === day)}
                  range={range}
                  fit={fit}
                  entryLines={entryLines}
                  dragging={dragging}
                  onDragStart={(a) => {
                    dragged.current = a;
                    setDragging(a.id);
                  }}
                  onDragEnd={() => {
                    dragged.current = null;
                    setDragging(null);
                  }}
                  onOpen={(a) => setDialog({ appointment: a, prefill: null })}
                  onMore={(list) => setMoreList({ day, bookings: list })}
                />
              </div>
            ))}
          </div>
        </div>
      </div>
      <Modal
        open={moreList !== null}
        onClose={() => setMoreList(null)}
        title={moreList ? dayOf(moreList.day).toLocaleDateString(displayLocale(), { weekday: "long", month: "long", day: "numeric" }) : ""}
      >
        <ul className="flex flex-col gap-2">
          {(moreList?.bookings ?? []).map((a) => (
            <li key={a.id}>
              <button
                type="button"
                onClick={() => {
                  setMoreList(null);
                  setDialog({ appointment: a, prefill: null });
                }}
                className={cn(
                  "flex w-full flex-col rounded-md border px-3 py-2 text-left focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
                  statusTone[a.status] ?? statusTone.booked,
                )}
              >
                <span className="font-medium">
                  <span className="tabular-nums">{timeLabel(splitLocalTime(a.start_at).minutes)}</span>{" "}
                  {a.customer_name ?? ""}
                </span>
                <span className={cn("text-sm", a.status === "cancelled" && "line-through")}>{a.title}</span>
              </button>
            </li>
          ))}
        </ul>
      </Modal>
      <BookingModal
        open={dialog !== null}
        onClose={() => setDialog(null)}
        appointment={dialog?.appointment ?? null}
        prefill={dialog?.prefill ?? null}
        onSaved={() => {
          setDialog(null);
          void week.reload();
        }}
      />
    </div>
  );
}

interface DayBlocksProps {
  bookings: Appointment[];
  range: MinuteRange;
  /** How many bookings stand side by side in the column. */
  fit: number;
  /** The lines of a booking's entry in a list. */
  entryLines: 1 | 2;
  dragging: number | null;
  onDragStart: (a: Appointment) => void;
  onDragEnd: () => void;
  onOpen: (a: Appointment) => void;
  onMore: (bookings: Appointment[]) => void;
}

/** A booking's whole description: its tooltip and accessible name, in a block or a list. */
const describe = (a: Appointment, time: string) => `${time} ${a.title}${a.customer_name ? ` · ${a.customer_name}` : ""}`;

/**
 * One day's bookings over its hour buttons: those that overlap side by side as far as the
 * column's width holds them, a larger group as one list of lines. A block shows what its height
 * holds (its start time and customer on one line when short) and cuts the rest with an ellipsis;
 * its tooltip holds all of it.
 */
function DayBlocks({ bookings, range, fit, entryLines, dragging, onDragStart, onDragEnd, onOpen, onMore }: DayBlocksProps) {
  const drag = (a: Appointment) => ({
    draggable: true,
    onDragStart: (e: DragEvent<HTMLButtonElement>) => {
      onDragStart(a);
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", String(a.id));
    },
    onDragEnd,
  });
  // The blocks leave a strip at the column's right free, so that every hour stays clickable.
  const room = `(100% - ${FREE_STRIP}px)`;
  return planDay(bookings, range, fit, entryLines).map((piece) => {
    if (piece.kind === "list") {
      const more = piece.more.map((i) => bookings[i]);
      return (
        <div
          key={`list-${bookings[piece.shown[0] ?? piece.more[0]].id}`}
          className="absolute flex flex-col overflow-hidden rounded-md border border-border bg-surface text-xs leading-[14px]"
          style={{ top: piece.top, height: piece.height, left: 2, width: `calc(${room} - 4px)` }}
        >
          {piece.shown.map((i) => {
            const a = bookings[i];
            const time = timeLabel(splitLocalTime(a.start_at).minutes);
            return (
              <button
                key={a.id}
                type="button"
                {...drag(a)}
                aria-label={describe(a, time)}
                title={describe(a, time)}
                onClick={() => onOpen(a)}
                className={cn(
                  "flex w-full shrink-0 px-1.5 text-left not-first:shadow-[inset_0_1px_0_var(--color-border)] hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring",
                  entryLines === 1 ? "gap-1" : "flex-col",
                  statusText[a.status] ?? statusText.booked,
                  dragging === a.id && "opacity-50",
                )}
                style={{ height: LINE * entryLines }}
              >
                <span className="shrink-0 tabular-nums">{time}</span>
                <span className={cn("min-w-0 truncate", a.status === "cancelled" && "line-through")}>{a.customer_name ?? a.title}</span>
              </button>
            );
          })}
          {more.length > 0 ? (
            <button
              type="button"
              onClick={() => onMore(more)}
              className="block w-full shrink-0 truncate px-1.5 text-left font-medium text-foreground underline-offset-2 hover:underline focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
              style={{ height: LINE }}
            >
              +{more.length} more
            </button>
          ) : null}
        </div>
      );
    }
    const a = bookings[piece.index];
    const place = piece.layout;
    const time = timeLabel(splitLocalTime(a.start_at).minutes);
    const lines = blockLines(place.height);
    const struck = a.status === "cancelled" && "line-through";
    const share = (n: number) => `${room} * ${n / place.columns}`;
    return (
      <button
        key={a.id}
        type="button"
        {...drag(a)}
        aria-label={describe(a, time)}
        title={describe(a, time)}
        onClick={() => onOpen(a)}
        className={cn(
          "absolute flex flex-col overflow-hidden rounded-md border px-1.5 text-left text-xs leading-[14px]",
          "focus-visible:z-10 focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-ring",
          statusTone[a.status] ?? statusTone.booked,
          dragging === a.id && "opacity-50",
        )}
        style={{
          top: place.top,
          height: place.height,
          left: `calc(${share(place.column)} + 2px)`,
          width: `calc(${share(place.span)} - 4px)`,
        }}
      >
        {/* Its time and who it is for (without a customer, what), side by side when short; the title above where it is tall. */}
        {lines === 3 ? <div className={cn("truncate font-medium", struck)}>{a.title}</div> : null}
        <div className={cn("flex min-w-0", lines === 1 ? "gap-1" : "flex-col")}>
          <span className="shrink-0 tabular-nums">{time}</span>
          {lines < 3 || a.customer_name ? (
            <span className={cn("min-w-0 truncate", !a.customer_name && cn("font-medium", struck))}>{a.customer_name ?? a.title}</span>
          ) : null}
        </div>
      </button>
    );
  });
}
