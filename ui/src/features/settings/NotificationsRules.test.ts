import { describe, expect, it } from "vitest";
import { smsCounterText, smsSegments, unknownPlaceholderText, unknownPlaceholders } from "./NotificationsRules";

describe("smsSegments", () => {
  it.each([
    ["", 0, 0, false, "0 chars · 0 SMS segments"],
    ["a".repeat(160), 160, 1, false, "160 chars · 1 SMS segment"],
    ["a".repeat(161), 161, 2, false, "161 chars · 2 SMS segments"],
    ["a".repeat(306), 306, 2, false, "306 chars · 2 SMS segments"],
    ["a".repeat(307), 307, 3, false, "307 chars · 3 SMS segments"],
    ["—" + "a".repeat(69), 70, 1, true, "70 chars · 1 SMS segment · unicode (shorter segments)"],
    ["—" + "a".repeat(70), 71, 2, true, "71 chars · 2 SMS segments · unicode (shorter segments)"],
    ["—" + "a".repeat(133), 134, 2, true, "134 chars · 2 SMS segments · unicode (shorter segments)"],
    ["—" + "a".repeat(134), 135, 3, true, "135 chars · 3 SMS segments · unicode (shorter segments)"],
    // An emoji is two UTF-16 units.
    ["😀", 2, 1, true, "2 chars · 1 SMS segment · unicode (shorter segments)"],
    // ASCII is not the GSM alphabet: DEL and the backtick are outside it.
    ["\x7f", 1, 1, true, "1 chars · 1 SMS segment · unicode (shorter segments)"],
    ["`" + "a".repeat(70), 71, 2, true, "71 chars · 2 SMS segments · unicode (shorter segments)"],
    // Accented letters, "£" and Greek capitals of the GSM alphabet are one place each.
    ["£" + "a".repeat(157), 158, 1, false, "158 chars · 1 SMS segment"],
    ["éäñüàÇØÅÆßÉÄÖÑÜ§¿¡¥¤ΔΩΣ" + "a".repeat(137), 160, 1, false, "160 chars · 1 SMS segment"],
    ["ñ".repeat(161), 161, 2, false, "161 chars · 2 SMS segments"],
    ["Café @ 10:30\r\nAll done!", 23, 1, false, "23 chars · 1 SMS segment"],
    // Extension characters take two places.
    ["€".repeat(80), 160, 1, false, "160 chars · 1 SMS segment"],
    ["€" + "a".repeat(159), 161, 2, false, "161 chars · 2 SMS segments"],
    ["[]{}\\^~|\f", 18, 1, false, "18 chars · 1 SMS segment"],
    ["€".repeat(153) + "a", 307, 3, false, "307 chars · 3 SMS segments"],
    // Letters outside the alphabet (lower-case ç, Greek small letters) fall back to UCS-2,
    // and then "€" is one UTF-16 unit like any other.
    ["ç" + "€".repeat(69), 70, 1, true, "70 chars · 1 SMS segment · unicode (shorter segments)"],
    ["ω" + "é".repeat(70), 71, 2, true, "71 chars · 2 SMS segments · unicode (shorter segments)"],
  ])("%#: counts the text", (text, length, segments, unicode, line) => {
    expect(smsSegments(text)).toEqual({ length, segments, unicode });
    expect(smsCounterText(text)).toBe(line);
  });
});

describe("unknownPlaceholders", () => {
  const t = (sms: string, email_subject = "", email_body = "") => ({ sms, email_subject, email_body });
  it.each([
    ["reminder", t("{device} {device}", "{ticket}", "{device} {customer}"), ["device", "ticket"]],
    ["received", t("Hi {customer}, {device} #{ticket} at {shop}"), []],
    ["ready", t("{shop_name}", "{shop}"), ["shop_name"]],
    ["ready", t("{ price } {}", "{Shop}", "{a1_b}"), ["Shop", "a1_b"]],
    ["pickup", t("{customer} {device} {ticket} {shop} {eta}"), ["eta"]],
    ["reminder", t("", "{when}", "{when} {device}"), ["when", "device"]],
  ])("%s %# lists the names it cannot fill", (event, tpl, names) => {
    expect(unknownPlaceholders(event, tpl)).toEqual(names);
  });

  it.each([
    [[], null],
    [["eta"], "Unknown placeholder: {eta} — this won't be filled in and will be sent as-is."],
    [["device", "ticket"], "Unknown placeholders: {device}, {ticket} — this won't be filled in and will be sent as-is."],
  ])("warning for %j", (names, text) => {
    expect(unknownPlaceholderText(names)).toBe(text);
  });
});
