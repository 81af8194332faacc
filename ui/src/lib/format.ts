// Formatting of money, rates and times, and the calendar helpers for local days and minutes.
// Locale-dependent texts use the web view's language, or the shop's locale where it has none.

/** A language that names none: what a system without a language set ("LANG=C") reports. */
const UNSET_LANGUAGE = /^(c|posix)([._@-]|$)/i;

function knownTag(tag: string | null | undefined): string | undefined {
  if (!tag || UNSET_LANGUAGE.test(tag)) return undefined;
  try {
    return Intl.getCanonicalLocales(tag)[0];
  } catch {
    return undefined;
  }
}

/**
 * The language texts are formatted in: the web view's own, unless it names none ("C" or
 * "POSIX", whose numbers have no thousands separators) or is not a language tag; then the shop's
 * locale setting. Undefined (neither usable) leaves the engine's default.
 */
export function chooseLocale(viewLanguage: string | null | undefined, shopLocale: string | null | undefined): string | undefined {
  return knownTag(viewLanguage) ?? knownTag(shopLocale);
}

let shopLocale = "";
let chosen: { view: string; shop: string; locale: string | undefined } | null = null;

/** Takes the shop's locale setting, which texts fall back to (the app context gives it once the settings are read). */
export function setShopLocale(locale: string | null | undefined): void {
  shopLocale = locale ?? "";
}

/** The language of every locale-dependent text of the screens (chooseLocale, remembered). */
export function displayLocale(): string | undefined {
  const view = typeof navigator === "undefined" ? "" : (navigator.language ?? "");
  if (chosen === null || chosen.view !== view || chosen.shop !== shopLocale) {
    chosen = { view, shop: shopLocale, locale: chooseLocale(view, shopLocale) };
  }
  return chosen.locale;
}

/** Rounds half-way cases away from zero at the given number of decimals. */
function roundAway(value: number, decimals: number): number {
  const f = 10 ** decimals;
  const scaled = Math.abs(value) * f;
  // Correct binary representation error (1.005 * 100 = 100.49999...) before rounding.
  const r = Math.round(Number(scaled.toPrecision(15)));
  return (Math.sign(value) * r) / f;
}

/** An amount at `decimals` places, with the symbol (and the sign of `amount`) and the locale's separators. */
function moneyText(amount: number, shown: number, symbol: string, decimals: number): string {
  const digits = Math.abs(shown).toLocaleString(displayLocale(), {
    minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  });
  return `${amount < 0 ? "-" : ""}${symbol}${digits}`;
}

export function formatMoney(amount: number, symbol = "$"): string {
  return moneyText(amount, roundAway(amount, 2), symbol, 2);
}

/** A price without the noise of binary arithmetic: its 15 significant digits (0.1 + 0.2 is 0.3). */
const cleanPrice = (amount: number) => Number(amount.toPrecision(15));

/**
 * The decimals a price has, at least the two of money: 0.335 has 3, 12.5 and 12 have 2. Read
 * from its shortest text, so a price is never given digits it was not entered with.
 */
export function priceDecimals(amount: number): number {
  if (!Number.isFinite(amount)) return 2;
  const [mantissa, exponent = "0"] = Math.abs(cleanPrice(amount)).toString().split("e");
  const decimals = (mantissa.split(".")[1] ?? "").length - Number(exponent);
  return Math.min(Math.max(decimals, 2), 20);
}

/**
 * A unit price as a paper prints it: with every decimal it has ("£0.335"), so a line's total can be
 * checked by hand from its quantity and price; at least two decimals, as money is written.
 */
export function formatUnitPrice(amount: number, symbol = "$"): string {
  return moneyText(amount, Number.isFinite(amount) ? cleanPrice(amount) : amount, symbol, priceDecimals(amount));
}

/** The minus sign bills write before an amount taken off (U+2212, not the hyphen "-"). */
export const MINUS_SIGN = "\u2212";

/** An amount taken off a bill, as its figures write it: "−£5.75" from the amount's text "£5.75". */
export function deduction(amountText: string): string {
  return `${MINUS_SIGN}${amountText}`;
}

/** A count with the locale's grouping of thousands, as money is shown ("33,324"); 0 for a non-number. */
export function formatCount(n: unknown): string {
  const v = typeof n === "number" && Number.isFinite(n) ? Math.round(n) : 0;
  return v.toLocaleString(undefined, { maximumFractionDigits: 0 });
}

const englishPlurals = new Intl.PluralRules("en");

/** A count with its noun as English says it: "1 sale", "0 sales", "2 sales". */
export function countText(n: number, one: string, many: string): string {
  return `${n} ${englishPlurals.select(n) === "one" ? one : many}`;
}

export function formatPercent(rate: number): string {
  const p = rate * 100;
  if (Number.isInteger(p)) return `${p}%`;
  const r = roundAway(p, 2);
  return `${Object.is(r, -0) ? 0 : r}%`;
}

/**
 * The tax line's label with its rate, as the editor and the printed document show it: "VAT (20%)";
 * the label alone when no rate is on record (null).
 */
export function taxLineLabel(label: string | null | undefined, rate: number | null): string {
  const word = label?.trim() || "Tax";
  return rate === null ? word : `${word} (${formatPercent(rate)})`;
}

/** Reads a time text of the core: "YYYY-MM-DD HH:MM:SS" (UTC), a calendar date (local), or ISO. */
export function parseServerTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  let d: Date;
  if (text.includes("T")) {
    d = new Date(text);
  } else if (/^\d{4}-\d{2}-\d{2}$/.test(text)) {
    const [y, m, day] = text.split("-").map(Number);
    d = new Date(y, m - 1, day);
    if (d.getFullYear() !== y || d.getMonth() !== m - 1 || d.getDate() !== day) return null;
  } else {
    d = new Date(`${text.replace(" ", "T")}Z`);
  }
  return Number.isNaN(d.getTime()) ? null : d;
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

let cycleOf: { shop: string; cycle: Intl.DateTimeFormatOptions["hourCycle"] } | null = null;

/**
 * The hour cycle of the shop's locale ("h23" in a UK shop, "h12" in a US one), which every time
 * on the screens and papers takes, whatever the engine's own language: the window and a browser
 * then write one time alike. None without a shop locale (the language's own then).
 */
export function shopHourCycle(): Intl.DateTimeFormatOptions["hourCycle"] {
  if (cycleOf === null || cycleOf.shop !== shopLocale) {
    const tag = knownTag(shopLocale);
    cycleOf = { shop: shopLocale, cycle: tag ? new Intl.DateTimeFormat(tag, { hour: "numeric" }).resolvedOptions().hourCycle : undefined };
  }
  return cycleOf.cycle;
}

/** A moment as a medium date and a short time ("1 Jan 2026, 10:56"), its hours as the shop's. */
export function dateTimeText(d: Date): string {
  return d.toLocaleString(displayLocale(), { dateStyle: "medium", timeStyle: "short", hourCycle: shopHourCycle() });
}

export function formatDateTime(text: string | null | undefined): string {
  const d = parseServerTime(text);
  return d ? dateTimeText(d) : "";
}

export function formatDate(text: string | null | undefined): string {
  const d = parseServerTime(text);
  return d ? d.toLocaleDateString(displayLocale(), { dateStyle: "medium" }) : "";
}

export function formatTodayOrDate(text: string | null | undefined, now: Date = new Date()): string {
  const d = parseServerTime(text);
  if (!d) return "";
  if (sameLocalDay(d, now)) return `Today ${d.toLocaleTimeString(displayLocale(), { timeStyle: "short", hourCycle: shopHourCycle() })}`;
  return d.toLocaleDateString(displayLocale(), { dateStyle: "medium" });
}

export const weekdayNames = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"] as const;

export function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

export function toDateKey(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function addDays(d: Date, days: number): Date {
  const r = new Date(d.getTime());
  r.setDate(r.getDate() + days);
  return r;
}

export function startOfWeek(d: Date): Date {
  const r = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  return addDays(r, -((r.getDay() + 6) % 7));
}

export function splitDateTime(text: string): { date: string; minutes: number } {
  const pieces = text.split(" ").filter((p) => p !== "");
  const date = pieces[0] ?? "";
  const [h, m] = (pieces[1] ?? "00:00").split(":");
  return { date, minutes: Number(h) * 60 + Number(m ?? 0) };
}

export function joinDateTime(date: string, minutes: number): string {
  const offset = Math.floor(minutes / 1440);
  const minuteOfDay = ((minutes % 1440) + 1440) % 1440;
  let day = date;
  if (offset !== 0 && date !== "") {
    const [y, m, dd] = date.split("-").map(Number);
    day = toDateKey(addDays(new Date(y, m - 1, dd), offset));
  }
  return `${day} ${pad2(Math.floor(minuteOfDay / 60))}:${pad2(minuteOfDay % 60)}`;
}

export function formatMinutesOfDay(minutes: number): string {
  const d = new Date();
  d.setHours(Math.floor(minutes / 60), minutes % 60, 0, 0);
  const hourCycle = shopHourCycle();
  return d.toLocaleTimeString(
    displayLocale(),
    minutes % 60 !== 0 ? { hour: "numeric", minute: "2-digit", hourCycle } : { hour: "numeric", hourCycle },
  );
}

/** The text with its first letter in capitals ("owner" → "Owner"). */
export function capitalise(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
