// Rules of the service-reminder screens: the repeat choices and labels, and the due day a new
// reminder proposes.
import { addDays, toDateKey } from "../../lib/format";

/** The dialog's repeat choices: the empty value is a reminder that does not repeat. */
export const repeatChoices: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "Doesn't repeat" },
  { value: "1", label: "Every month" },
  { value: "3", label: "Every 3 months" },
  { value: "6", label: "Every 6 months" },
  { value: "12", label: "Every year" },
];

/** How the list names a reminder's repeat. */
export function repeatLabel(months: number): string {
  if (months === 1) return "Monthly";
  if (months === 3) return "Quarterly";
  if (months === 12) return "Yearly";
  return `Every ${months} mo`;
}

/** A new reminder falls due about half a year on: 182 local calendar days after today. */
export function defaultDueDay(today: Date = new Date()): string {
  return toDateKey(addDays(today, 182));
}
