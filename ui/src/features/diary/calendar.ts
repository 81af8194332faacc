// The arithmetic of the appointment calendar: bookings are local wall-clock texts
// "YYYY-MM-DD HH:MM", drawn one pixel per minute in day columns of a Monday-to-Sunday week.
import type { Appointment } from "../../lib/records";
import {
  addDays,
  formatMinutesOfDay as timeLabel,
  joinDateTime as joinLocalTime,
  splitDateTime as splitLocalTime,
  startOfWeek,
  toDateKey,
} from "../../lib/format";

export { joinLocalTime, splitLocalTime, startOfWeek, timeLabel };

export const DAY_MINUTES = 1440;
/** The hours shown when no booking of the week lies outside them: 08:00 to 19:00. */
export const DEFAULT_RANGE = { start: 480, end: 1140 } as const;
export const MIN_BLOCK_PX = 18;

export const statusChoices: ReadonlyArray<{ value: string; label: string }> = [
  { value: "booked", label: "Booked" },
  { value: "confirmed", label: "Confirmed" },
  { value: "arrived", label: "Arrived" },
  { value: "completed", label: "Completed" },
  { value: "cancelled", label: "Cancelled" },
  { value: "no_show", label: "No show" },
];

export const durationChoices = [15, 30, 45, 60, 90, 120] as const;

export interface MinuteRange {
  start: number;
  end: number;
}

function dayOf(key: string): Date {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, m - 1, d);
}

/** Whole days from one "YYYY-MM-DD" to another, by the calendar (clock changes don't count). */
export function daysBetween(from: string, to: string): number {
  const a = dayOf(from);
  const b = dayOf(to);
  return Math.round(
    (Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) /
      86_400_000,
  );
}

/** A booking's length in minutes, counting the days between its start and its end. */
export function lengthMinutes(startAt: string, endAt: string): number {
  const s = splitLocalTime(startAt);
  const e = splitLocalTime(endAt);
  return daysBetween(s.date, e.date) * DAY_MINUTES + e.minutes - s.minutes;
}

/** The seven "YYYY-MM-DD" days of the week starting on a Monday. */
export function weekDays(monday: Date): string[] {
  return Array.from({ length: 7 }, (_, i) => toDateKey(addDays(monday, i)));
}

/** The same calendar day a number of years on (29 February falls on 1 March). */
export function shiftYears(d: Date, years: number): Date {
  return new Date(d.getFullYear() + years, d.getMonth(), d.getDate());
}

/** Where a booking ends within its start day: at the day's end when it runs into a later day. */
function endWithinDay(a: Appointment): number {
  const s = splitLocalTime(a.start_at);
  const e = splitLocalTime(a.end_at);
  return e.date > s.date ? DAY_MINUTES : e.minutes;
}

/** The visible hours: 08:00 to 19:00, widened to whole hours around every booking of the week. */
export function visibleRange(bookings: Appointment[]): MinuteRange {
  let { start, end } = DEFAULT_RANGE as MinuteRange;
  for (const a of bookings) {
    start = Math.min(start, Math.floor(splitLocalTime(a.start_at).minutes / 60) * 60);
    end = Math.max(end, Math.ceil(endWithinDay(a) / 60) * 60);
  }
  return { start, end };
}

/** A booking's block in its day column, in pixels from the top of the visible range. */
export function blockPlacement(a: Appointment, range: MinuteRange): { top: number; height: number } {
  const startMinute = splitLocalTime(a.start_at).minutes;
  const ending = Math.min(endWithinDay(a), range.end);
  return {
    top: Math.max(0, startMinute - range.start),
    height: Math.max(MIN_BLOCK_PX, ending - startMinute),
  };
}

export interface BlockLayout {
  top: number;
  height: number;
  /** Which group of overlapping bookings of the day it belongs to, counted from the morning. */
  group: number;
  /** The block's first column among the columns its group of overlapping bookings needs. */
  column: number;
  /** How many columns it covers: the free columns to its right are its own as well. */
  span: number;
  columns: number;
}

/**
 * Where each of one day's bookings is drawn, in the order given: bookings whose blocks overlap
 * stand side by side. Blocks are taken by start (the longer first) and each goes into the first
 * column whose blocks have ended; a group of blocks that overlap one another, directly or through
 * others, shares one column count; a block then widens over the columns to its right that hold
 * nothing at its time. Overlap is by the drawn blocks, so a short booking's least height counts.
 */
export function layoutDay(bookings: Appointment[], range: MinuteRange): BlockLayout[] {
  const placed = bookings.map((a) => ({ ...blockPlacement(a, range), group: 0, column: 0, span: 1, columns: 1 }));
  const order = placed.map((_, i) => i).sort((i, j) => placed[i].top - placed[j].top || placed[j].height - placed[i].height || i - j);
  const bottom = (b: BlockLayout) => b.top + b.height;
  const meets = (a: BlockLayout, b: BlockLayout) => a.top < bottom(b) && b.top < bottom(a);
  let group: BlockLayout[] = [];
  let groupEnd = -Infinity;
  let columnEnds: number[] = [];
  let groups = 0;
  const closeGroup = () => {
    if (group.length > 0) groups++;
    for (const b of group) {
      b.group = groups - 1;
      b.columns = columnEnds.length;
      let span = 1;
      while (b.column + span < b.columns && !group.some((o) => o.column === b.column + span && meets(o, b))) span++;
      b.span = span;
    }
    group = [];
    columnEnds = [];
  };
  for (const i of order) {
    const b = placed[i];
    if (b.top >= groupEnd) closeGroup();
    let column = columnEnds.findIndex((end) => end <= b.top);
    if (column < 0) column = columnEnds.push(0) - 1;
    columnEnds[column] = bottom(b);
    b.column = column;
    group.push(b);
    groupEnd = group.length === 1 ? bottom(b) : Math.max(groupEnd, bottom(b));
  }
  closeGroup();
  return placed;
}

/** The least width of a block beside others: its start time and the first letters of its customer. */
export const MIN_BLOCK_WIDTH = 72;
/** The strip at a day column's right that blocks leave free, so every hour stays clickable. */
export const FREE_STRIP = 12;
/** The height of one line of text in a block or a list of bookings. */
export const LINE = 14;
/** The least width of a list whose lines give a booking's time and customer side by side. */
export const WIDE_LIST = 144;

/** How many bookings stand side by side in a day column this wide (CSS pixels): one at least. */
export function columnsThatFit(width: number): number {
  return Math.max(1, Math.floor((width - FREE_STRIP) / MIN_BLOCK_WIDTH));
}

/**
 * What a day column draws: a booking's own block, or, for a group of overlapping bookings that
 * needs more columns than fit, one list over the group's hours with an entry (its time and
 * customer, on one line or two) for each booking its height holds, and "+N more" for the rest.
 * Indexes are into the day's bookings as given; a list's bookings are in the order they start.
 */
export type DayPiece =
  | { kind: "block"; index: number; layout: BlockLayout }
  | { kind: "list"; top: number; height: number; shown: number[]; more: number[] };

export function planDay(bookings: Appointment[], range: MinuteRange, fit: number, entryLines: 1 | 2 = 1): DayPiece[] {
  const placed = layoutDay(bookings, range);
  const members = new Map<number, number[]>();
  placed.forEach((b, i) => members.set(b.group, [...(members.get(b.group) ?? []), i]));
  const pieces: DayPiece[] = [];
  for (const group of members.values()) {
    if (placed[group[0]].columns <= fit) {
      for (const i of group) pieces.push({ kind: "block", index: i, layout: placed[i] });
      continue;
    }
    const ordered = [...group].sort((i, j) => placed[i].top - placed[j].top || placed[j].height - placed[i].height || i - j);
    const top = Math.min(...group.map((i) => placed[i].top));
    const height = Math.max(...group.map((i) => placed[i].top + placed[i].height)) - top;
    // The list's border takes a pixel above and below; "+N more" takes a line of its own.
    const lines = Math.floor((height - 2) / LINE);
    const all = Math.floor(lines / entryLines) >= ordered.length;
    const shown = all ? ordered : ordered.slice(0, Math.max(0, Math.floor((lines - 1) / entryLines)));
    pieces.push({ kind: "list", top, height, shown, more: ordered.slice(shown.length) });
  }
  return pieces;
}

/**
 * How a block of this height shows its texts at the calendar's line height: on one line the
 * start time and the customer; on two the start time over the customer; from three on the title
 * above them. Without a customer the title takes the customer's place.
 */
export function blockLines(height: number, lineHeight = LINE, frame = 2): 1 | 2 | 3 {
  const lines = Math.floor((height - frame) / lineHeight);
  return lines >= 3 ? 3 : lines === 2 ? 2 : 1;
}

/**
 * The new start and end of a booking dropped on a day at a minute of that day: the start on the
 * nearest quarter hour, kept so the booking ends by midnight. Null when it would not move.
 */
export function droppedTimes(a: Appointment, day: string, minute: number): { start_at: string; end_at: string } | null {
  const length = Math.max(15, lengthMinutes(a.start_at, a.end_at));
  const start = Math.min(Math.max(Math.round(minute / 15) * 15, 0), DAY_MINUTES - length);
  const old = splitLocalTime(a.start_at);
  if (day === old.date && start === old.minutes) return null;
  return { start_at: joinLocalTime(day, start), end_at: joinLocalTime(day, start + length) };
}

/** The warning's text after its bold "Double-booking: " for the bookings that overlap. */
export function overlapText(conflicts: Appointment[]): string {
  const first = conflicts[0];
  const more = conflicts.length > 1 ? ` and ${conflicts.length - 1} more` : "";
  return `${first.employee_name ?? ""} already has "${first.title}"${more} at this time. You can still book if that's intended.`;
}
