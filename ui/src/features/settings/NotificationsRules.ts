// Pure rules of the notifications card: the SMS length counter and the check for placeholders
// that an event's template cannot fill.
import type { EventTemplate } from "../../lib/records";

export interface SmsCount {
  length: number;
  segments: number;
  unicode: boolean;
}

// The GSM 7-bit default alphabet and its extension table (each extension character is sent as an
// escape plus the character, so it takes two of a message's 160 places).
const GSM_BASIC =
  "@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?" +
  "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
const GSM_EXTENSION = "\f^{}\\[~]|€";
const GSM_BASIC_SET = new Set(GSM_BASIC);
const GSM_EXTENSION_SET = new Set(GSM_EXTENSION);

/** The places each character takes in the GSM 7-bit alphabet, or null when one is outside it. */
function gsmSizes(chars: readonly string[]): number[] | null {
  const sizes: number[] = [];
  for (const ch of chars) {
    if (GSM_BASIC_SET.has(ch)) sizes.push(1);
    else if (GSM_EXTENSION_SET.has(ch)) sizes.push(2);
    else return null;
  }
  return sizes;
}

/**
 * The parts a message of these sizes is sent as: one when it fits `single` places, else cut into
 * parts of at most `part` places, a character never split across two (an extension character's
 * escape pair, a UTF-16 surrogate pair), so a part that can't take the next one whole ends short.
 */
function partsOf(sizes: readonly number[], single: number, part: number): number {
  const total = sizes.reduce((a, b) => a + b, 0);
  if (total === 0) return 0;
  if (total <= single) return 1;
  let parts = 1;
  let used = 0;
  for (const size of sizes) {
    if (used + size > part) {
      parts += 1;
      used = 0;
    }
    used += size;
  }
  return parts;
}

// The engine's grapheme segmenter (the type library here predates it), or none where it has none.
type Segmenter = { segment(text: string): Iterable<unknown> };
type SegmenterClass = new (locale: string | undefined, options: { granularity: "grapheme" }) => Segmenter;
const SegmenterOf = (Intl as unknown as { Segmenter?: SegmenterClass }).Segmenter;
const graphemes = SegmenterOf ? new SegmenterOf(undefined, { granularity: "grapheme" }) : null;

/** The characters of a text as a person counts them: "😀" and "é" written as e + accent are one each. */
function characterCount(text: string): number {
  return graphemes === null ? Array.from(text).length : Array.from(graphemes.segment(text)).length;
}

/**
 * The characters of the text and the number of SMS parts it is sent as: in the GSM 7-bit alphabet
 * when every character is in it (an extension character such as "€" takes two places, and both go
 * in one part), else as UCS-2 in UTF-16 units (a character outside the basic plane takes two, both
 * in one part). A message of more than one part is cut as the gateway concatenates it: 153 places
 * a part in GSM 7-bit, 67 in UCS-2.
 */
export function smsSegments(text: string): SmsCount {
  const codePoints = Array.from(text);
  const gsm = gsmSizes(codePoints);
  const unicode = gsm === null;
  const segments = gsm ? partsOf(gsm, 160, 153) : partsOf(codePoints.map((ch) => ch.length), 70, 67);
  return { length: characterCount(text), segments, unicode };
}

/** The counter line shown under an SMS text. */
export function smsCounterText(text: string): string {
  const c = smsSegments(text);
  return `${c.length} chars · ${c.segments} SMS segment${c.segments === 1 ? "" : "s"}${c.unicode ? " · unicode (shorter segments)" : ""}`;
}

const ALL_PLACEHOLDERS = ["customer", "shop", "device", "ticket"];

/** Placeholders each event's texts may use; any other event may use all of them. */
export function allowedPlaceholders(event: string): string[] {
  return event === "reminder" ? ["customer", "shop"] : ALL_PLACEHOLDERS;
}

/** Braced names in the SMS text, subject and body that the event cannot fill, first use first. */
export function unknownPlaceholders(event: string, t: EventTemplate): string[] {
  const allowed = new Set(allowedPlaceholders(event));
  const found: string[] = [];
  for (const text of [t.sms, t.email_subject, t.email_body]) {
    for (const m of (text ?? "").matchAll(/\{(\w+)\}/g)) {
      const name = m[1];
      if (!allowed.has(name) && !found.includes(name)) found.push(name);
    }
  }
  return found;
}

/** The warning line under a template, or null when every placeholder can be filled. */
export function unknownPlaceholderText(names: string[]): string | null {
  if (names.length === 0) return null;
  return `Unknown placeholder${names.length > 1 ? "s" : ""}: ${names.map((n) => `{${n}}`).join(", ")} — this won't be filled in and will be sent as-is.`;
}

/** Events in display order with their headings; the first takes the shop's item noun. */
export function eventHeadings(Item: string): [string, string][] {
  return [
    ["received", `${Item} received`],
    ["ready", "Ready for pickup"],
    ["reminder", "Appointment reminder"],
  ];
}

/** What each text of a template may hold, in characters (code points), as the core counts them. */
const SUBJECT_LIMIT = 200;
export const TEMPLATE_LIMITS: [keyof EventTemplate, string, number][] = [
  ["sms", "SMS", 10000],
  ["email_subject", "Email subject", SUBJECT_LIMIT],
  ["email_body", "Email body", 10000],
];

/** Characters as the core counts them: code points, not UTF-16 units. */
export const charCount = (text: string): number => Array.from(text).length;

/** The counter under an e-mail subject: "12 / 200 characters". */
export function subjectCounterText(subject: string): string {
  return `${charCount(subject)} / ${SUBJECT_LIMIT} characters`;
}

/**
 * The refusal of the first template text over its limit, naming the template by its heading
 * ("Ready for pickup: Email subject is too long (at most 200 characters)."), or null when all fit.
 */
export function templateRefusal(headings: [string, string][], templates: Record<string, EventTemplate>): string | null {
  for (const [event, heading] of headings) {
    const t = templates[event];
    if (!t) continue;
    for (const [key, label, max] of TEMPLATE_LIMITS)
      if (charCount(t[key] ?? "") > max) return `${heading}: ${label} is too long (at most ${max.toLocaleString("en-US")} characters).`;
  }
  return null;
}
