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

/** Places the text takes in the GSM 7-bit alphabet, or null when a character is outside it. */
function gsmLength(text: string): number | null {
  let length = 0;
  for (const ch of text) {
    if (GSM_BASIC_SET.has(ch)) length += 1;
    else if (GSM_EXTENSION_SET.has(ch)) length += 2;
    else return null;
  }
  return length;
}

/**
 * Length and the number of SMS parts the text is sent as: in the GSM 7-bit alphabet when every
 * character is in it (extension characters such as "€" count two), else as UCS-2 in UTF-16 units.
 */
export function smsSegments(text: string): SmsCount {
  const gsm = gsmLength(text);
  const unicode = gsm === null;
  const length = gsm ?? text.length;
  const single = unicode ? 70 : 160;
  const part = unicode ? 67 : 153;
  const segments = length === 0 ? 0 : length <= single ? 1 : Math.ceil(length / part);
  return { length, segments, unicode };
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
