import { describe, expect, it } from "vitest";
import { smsCounterText, smsSegments, unknownPlaceholderText, unknownPlaceholders } from "./NotificationsRules";

describe("smsSegments", () => {
  const u = " · unicode (shorter segments)";
  // [text, characters, segments as the gateway cuts the message, unicode]
  it.each([
    ["", 0, 0, false],
    ["a".repeat(160), 160, 1, false],
    ["a".repeat(161), 161, 2, false],
    ["a".repeat(306), 306, 2, false],
    ["a".repeat(307), 307, 3, false],
    ["—" + "a".repeat(69), 70, 1, true],
    ["—" + "a".repeat(70), 71, 2, true],
    ["—" + "a".repeat(133), 134, 2, true],
    ["—" + "a".repeat(134), 135, 3, true],
    // Characters, not septets: each brace is an extension character of two places.
    ["Hi {customer}, your {device} is ready at {shop}.", 48, 1, false],
    // An extension character's escape pair is never split: the first part ends one place short.
    ["a".repeat(152) + "€" + "a".repeat(152), 305, 3, false],
    ["a".repeat(151) + "€" + "a".repeat(153), 305, 2, false],
    ["€".repeat(80), 80, 1, false],
    ["€" + "a".repeat(159), 160, 2, false],
    ["€".repeat(153) + "a", 154, 3, false],
    ["[]{}\\^~|\f", 9, 1, false],
    // Neither is a surrogate pair in UCS-2.
    ["ж".repeat(66) + "😀" + "ж".repeat(66), 133, 3, true],
    ["ж".repeat(65) + "😀" + "ж".repeat(67), 133, 2, true],
    ["😀".repeat(35), 35, 1, true],
    ["😀".repeat(36), 36, 2, true],
    ["😀".repeat(67), 67, 3, true],
    ["😀", 1, 1, true],
    // ASCII is not the GSM alphabet: DEL and the backtick are outside it.
    ["\x7f", 1, 1, true],
    ["`" + "a".repeat(70), 71, 2, true],
    // Accented letters, "£" and Greek capitals of the GSM alphabet are one place each.
    ["£" + "a".repeat(157), 158, 1, false],
    ["éäñüàÇØÅÆßÉÄÖÑÜ§¿¡¥¤ΔΩΣ" + "a".repeat(137), 160, 1, false],
    ["ñ".repeat(161), 161, 2, false],
    // A line break of CR and LF is one character, of two places.
    ["Café @ 10:30\r\nAll done!", 22, 1, false],
    // Letters outside the alphabet (lower-case ç, Greek small letters) fall back to UCS-2,
    // and then "€" is one UTF-16 unit like any other.
    ["ç" + "€".repeat(69), 70, 1, true],
    ["ω" + "é".repeat(70), 71, 2, true],
  ])("%#: counts the text", (text, length, segments, unicode) => {
    expect(smsSegments(text)).toEqual({ length, segments, unicode });
    expect(smsCounterText(text)).toBe(`${length} chars · ${segments} SMS segment${segments === 1 ? "" : "s"}${unicode ? u : ""}`);
  });

  it("writes the counter line", () => {
    expect(smsCounterText("Hi {customer}, your {device} is ready at {shop}.")).toBe("48 chars · 1 SMS segment");
    expect(smsCounterText("a".repeat(152) + "€" + "a".repeat(152))).toBe("305 chars · 3 SMS segments");
    expect(smsCounterText("ж".repeat(66) + "😀" + "ж".repeat(66))).toBe("133 chars · 3 SMS segments" + u);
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
