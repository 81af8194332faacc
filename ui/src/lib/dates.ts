// The dates the core stores: a real calendar day "YYYY-MM-DD" of a year from 1900 to 2999, with
// " HH:MM" where the field has a time. The date fields of the screens check their value with
// these before anything is sent, and the core refuses the same.

// The date fields show the day in the display language's order (17/12/2026 or 12/17/2026), so
// their refusal names no written form of it.
export const DATE_ERROR = "Enter a real date.";
/** The first and last day a date field offers (its `min` and `max`). */
export const FIRST_DAY = "1900-01-01";
export const LAST_DAY = "2999-12-31";

/** Whether `value` is a real calendar day "YYYY-MM-DD" of a year from 1900 to 2999. */
export function isRealDate(value: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (year < 1900 || year > 2999) return false;
  // The calendar's own check: a day past the month's end rolls into the next month.
  const d = new Date(Date.UTC(year, month - 1, day));
  return d.getUTCFullYear() === year && d.getUTCMonth() === month - 1 && d.getUTCDate() === day;
}

/** Whether `value` is "YYYY-MM-DD HH:MM" with a real day and a time of day. */
export function isRealDateTime(value: string): boolean {
  const m = /^(.{10}) (\d{2}):(\d{2})$/.exec(value);
  return m !== null && isRealDate(m[1]) && Number(m[2]) < 24 && Number(m[3]) < 60;
}

/**
 * The error of a date field's value: DATE_ERROR when it is no real date, null when it is one.
 * An optional field may be left empty.
 */
export function dateError(value: string, optional = false): string | null {
  if (value === "" && optional) return null;
  return isRealDate(value) ? null : DATE_ERROR;
}
