// Figures in an imported CSV file, read in one number form: "1.234,50" is 1234.5 in the form with
// a decimal comma, "1,234.50" in the one with a decimal point. A cell is read only when it holds
// one number in that form, with at most a currency, a unit or a sign around it; anything else is
// unreadable, never a figure guessed from part of it. The form is the file's own where its
// figures show it, else the shop's locale's; where they read two ways and the file doesn't say
// which, the user chooses.

/** How a locale writes a number: its decimal mark, the characters it groups thousands with and its group sizes. */
export interface NumberForm {
  decimal: string;
  groups: string[];
  /** The digits in the group nearest the decimal mark, and in each group before it (3 and 3; 3 and 2 in India). */
  primary: number;
  secondary: number;
  /** 1234.56 as the locale writes it, to show the form expected. */
  sample: string;
}

/** Characters that a spreadsheet writes for one another as the same separator. */
const SPACES = [" ", "\u00a0", "\u202f"];
const APOSTROPHES = ["'", "\u2019"];

function canonical(locale: string | undefined): string | undefined {
  if (!locale) return undefined;
  try {
    return Intl.getCanonicalLocales(locale)[0];
  } catch {
    return undefined;
  }
}

/** The number form of a locale (the engine's default when the tag is none or unusable). */
export function numberForm(locale: string | undefined): NumberForm {
  const format = new Intl.NumberFormat(canonical(locale), { numberingSystem: "latn", useGrouping: true });
  const parts = format.formatToParts(1234567890.5);
  const decimal = parts.find((p) => p.type === "decimal")?.value ?? ".";
  const group = parts.find((p) => p.type === "group")?.value ?? ",";
  const sizes = parts.filter((p) => p.type === "integer").map((p) => p.value.length);
  const groups = SPACES.includes(group) ? SPACES : APOSTROPHES.includes(group) ? APOSTROPHES : [group];
  const sample = new Intl.NumberFormat(canonical(locale), {
    numberingSystem: "latn",
    useGrouping: true,
    minimumFractionDigits: 2,
  }).format(1234.56);
  // The integer parts of 1,234,567,890: the first is the leading group.
  const primary = sizes.length > 1 ? sizes[sizes.length - 1] : 3;
  const secondary = sizes.length > 2 ? sizes[sizes.length - 2] : primary;
  return { decimal, groups, primary, secondary, sample };
}

/** What a cell holds: a number, nothing (blank, or a dash standing for none), or something that is no one number. */
export type NumberCell = { value: number | null } | { unreadable: true };

const NONE = /^[-\u2212\u2013\u2014]?$/;
const MINUS = /[-\u2212]/;
const PLUS = /\+/;
/** What separates the words around a number: spaces and direction marks. */
const GAPS = /[\s\u200e\u200f\u061c]+/u;
/** A currency sign, alone or after the letters of its country ("$", "€", "R$", "US$"). */
const CURRENCY_SIGN = /^\p{Lu}{0,3}\p{Sc}$|^\p{Sc}+$/u;
/** Currencies written with letters other than their codes. */
const CURRENCY_WORDS = new Set(["rs", "kr", "kn", "zł", "zl", "fr", "r", "rm", "kč", "ft", "lei", "lv", "rp", "din", "ksh", "tl", "dh"]);
/** The units a spreadsheet writes after a count or a measure, in the languages its shops write them. */
const UNITS = new Set([
  ..."pc pcs pce pces piece pieces unit units u ea each x pk pack packs pair pairs pr box boxes set sets roll rolls".split(" "),
  ..."stk stck stück st szt pz pzs ud uds und ks db kpl adet шт".split(" "),
  ..."mg g kg t ml cl l m cm mm km oz lb lbs in ft yd h hr hrs min".split(" "),
]);
let currencyCodes: Set<string> | null = null;

function isCurrency(word: string): boolean {
  if (CURRENCY_SIGN.test(word) || CURRENCY_WORDS.has(word.toLowerCase())) return true;
  if (!/^\p{Lu}{3}$/u.test(word)) return false;
  // The engine's list of currency codes (every engine the program runs in has one; the type
  // library in use does not know it yet).
  const engine = (Intl as { supportedValuesOf?: (key: "currency") => string[] }).supportedValuesOf;
  currencyCodes ??= new Set(engine ? engine("currency") : ["EUR", "GBP", "USD", "CHF", "INR"]);
  return currencyCodes.has(word);
}

/**
 * The currencies in the words before or after a number; null when a word is neither a currency
 * nor, after the number, a unit ("TBC 5", "version 2", "12abc" are no figures), or when there are
 * two units.
 */
function currenciesIn(text: string, after: boolean): number | null {
  let currencies = 0;
  let units = 0;
  for (const word of text.split(GAPS).filter(Boolean)) {
    if (isCurrency(word)) currencies++;
    else if (after && UNITS.has(word.toLowerCase())) units++;
    else return null;
  }
  return units > 1 ? null : currencies;
}

function isDigit(c: string): boolean {
  return c >= "0" && c <= "9";
}

/**
 * Whether a whole part's digits and group separators are grouped as the locale groups them: the
 * last group of the primary size, the others of the secondary (or primary) size, the first of up
 * to that. "45,00" is no grouped number where the comma groups thousands.
 */
function groupedRight(whole: string, form: NumberForm): boolean {
  const runs = [""];
  for (const c of whole) {
    if (isDigit(c)) runs[runs.length - 1] += c;
    else if (form.groups.includes(c)) runs.push("");
    else return false;
  }
  if (runs.length === 1) return true;
  // A leading 0 is never a group of thousands: "0,125" is no 125.
  if (runs[0].startsWith("0")) return false;
  const sizes = [form.primary, form.secondary];
  const longest = Math.max(...sizes);
  return runs.every((r, i) =>
    i === runs.length - 1 ? r.length === form.primary : i === 0 ? r.length >= 1 && r.length <= longest : sizes.includes(r.length),
  );
}

/**
 * Reads one cell: "€1.234,50", "1.234,50 €", "-45,00", "(45,00)", "12 Stk." for a German form;
 * "" and a lone dash are none. A second number, a misplaced separator, letters inside the number
 * or two signs make it unreadable.
 */
export function readNumberCell(cell: string | null | undefined, form: NumberForm): NumberCell {
  if (cell == null) return { value: null };
  let text = cell.trim();
  if (NONE.test(text)) return { value: null };
  let negative = false;
  const bracketed = /^\((.*)\)$/s.exec(text);
  if (bracketed) {
    negative = true;
    text = bracketed[1].trim();
  }
  // The number runs from its first digit (or a decimal mark just before one) to its last digit
  // (and a decimal mark just after it).
  let start = 0;
  while (start < text.length && !isDigit(text[start])) start++;
  if (start === text.length) return { unreadable: true };
  // ".5" is a half, but "Rs.45" is 45.
  if (start > 0 && text[start - 1] === form.decimal && !/\p{L}/u.test(text[start - 2] ?? "")) start--;
  let end = text.length;
  while (end > start && !isDigit(text[end - 1])) end--;
  if (text[end] === form.decimal) end++;
  const number = text.slice(start, end);
  // A full stop after a letter ends an abbreviation: "Rs.45", "12 Stk.".
  let before = text.slice(0, start).replace(/(\p{L})\./gu, "$1");
  let after = text.slice(end).replace(/(\p{L})\./gu, "$1");
  // One sign, before the number (either side of a currency sign) or after it.
  const signs = [before, after].map((a) => (a.match(/[-\u2212+]/g) ?? []).length);
  if (signs[0] + signs[1] + (negative ? 1 : 0) > 1) return { unreadable: true };
  if (MINUS.test(before) || MINUS.test(after)) negative = true;
  before = before.replace(MINUS, "").replace(PLUS, "");
  after = after.replace(MINUS, "").replace(PLUS, "");
  const currencies = [currenciesIn(before, false), currenciesIn(after, true)];
  if (currencies[0] === null || currencies[1] === null || currencies[0] + currencies[1] > 1) return { unreadable: true };

  const at = number.indexOf(form.decimal);
  const whole = at < 0 ? number : number.slice(0, at);
  const fraction = at < 0 ? "" : number.slice(at + 1);
  if (!/^\d*$/.test(fraction)) return { unreadable: true };
  if (whole !== "" && !groupedRight(whole, form)) return { unreadable: true };
  const digits = whole.replace(/\D/g, "");
  if (digits === "" && fraction === "") return { unreadable: true };
  const value = Number(`${digits || "0"}.${fraction || "0"}`);
  if (!Number.isFinite(value)) return { unreadable: true };
  return { value: negative ? -value : value };
}

const SIZES = { primary: 3, secondary: 3 };

/** The forms a file's figures may be written in, each named by how it writes 1234.56. */
const KNOWN_FORMS: NumberForm[] = [
  { decimal: ".", groups: [","], ...SIZES, sample: "1,234.56" },
  { decimal: ",", groups: ["."], ...SIZES, sample: "1.234,56" },
  { decimal: ",", groups: SPACES, ...SIZES, sample: "1 234,56" },
  { decimal: ".", groups: APOSTROPHES, ...SIZES, sample: "1'234.56" },
];

/**
 * The forms offered for a file, the shop's first: the known ones, the shop's own in place of the
 * one with its separators (keeping its group sizes, "12,34,567.50" in India), or beside them when
 * it has other separators.
 */
export function numberForms(shop: NumberForm): NumberForm[] {
  const same = (f: NumberForm) => f.decimal === shop.decimal && f.groups[0] === shop.groups[0];
  const at = KNOWN_FORMS.findIndex(same);
  const own = at < 0 ? shop : { ...shop, sample: KNOWN_FORMS[at].sample };
  return [own, ...KNOWN_FORMS.filter((_, i) => i !== at)];
}

/** How a file's figures are read before the user picks a form. */
export interface FormChoice {
  form: NumberForm;
  /**
   * "file": the figures rule out other forms; "shop": they read alike in every form, so the
   * shop's stands; "open": they don't decide, and the cells in `ambiguous` read differently.
   */
  by: "file" | "shop" | "open";
  ambiguous: Set<string>;
}

function outcome(cell: string, form: NumberForm): number | null | "unreadable" {
  const r = readNumberCell(cell, form);
  return "unreadable" in r ? "unreadable" : r.value;
}

/**
 * The form a file's figures (the cells of its number columns) are read in. The forms that read
 * the most of them stay in: only a cell that one form reads and another can't ("45,00", "0,125",
 * "1.234,50") rules a form out. How the file separates its cells is no evidence: a spreadsheet
 * writes either form between semicolons. The shop's form is taken when it is among those left
 * (else the first of them), and the cells that those left read differently are ambiguous.
 */
export function chooseNumberForm(cells: Iterable<string>, forms: NumberForm[]): FormChoice {
  const figures = [...new Set(cells)].filter((c) => outcome(c, forms[0]) !== null);
  const reads = forms.map((f) => figures.filter((c) => typeof outcome(c, f) === "number").length);
  const best = Math.max(...reads);
  const left = forms.filter((_, i) => reads[i] === best);
  const ambiguous = new Set(figures.filter((c) => new Set(left.map((f) => outcome(c, f))).size > 1));
  const by = ambiguous.size > 0 ? "open" : left.length < forms.length ? "file" : "shop";
  return { form: left[0], by, ambiguous };
}
