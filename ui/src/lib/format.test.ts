import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  addDays,
  chooseLocale,
  formatDate,
  formatCount,
  formatDateTime,
  formatMoney,
  formatPercent,
  formatTodayOrDate,
  formatMinutesOfDay,
  formatUnitPrice,
  countText,
  taxLineLabel,
  joinDateTime,
  parseServerTime,
  setShopLocale,
  splitDateTime,
  startOfWeek,
  toDateKey,
} from "./format";

const originalTz = process.env.TZ;
function inZone(tz: string) {
  beforeAll(() => {
    process.env.TZ = tz;
  });
  afterAll(() => {
    process.env.TZ = originalTz;
  });
}

describe("countText", () => {
  it.each([
    [0, "0 sales"],
    [1, "1 sale"],
    [2, "2 sales"],
    [21, "21 sales"],
  ])("%d reads %s", (n, text) => {
    expect(countText(n, "sale", "sales")).toBe(text);
  });
});

describe("formatUnitPrice", () => {
  // Every decimal the price has, at least two, never rounded: each printed line checks by hand.
  it.each([
    [0.335, "£0.335"],
    [10.125, "£10.125"],
    [0.5, "£0.50"],
    [12, "£12.00"],
    [1234.5678, "£1,234.5678"],
    [-2.005, "-£2.005"],
    [0.1 + 0.2, "£0.30"],
    [3 * 1.1, "£3.30"],
    [1e-7, "£0.0000001"],
    [Number.NaN, "£NaN"],
  ])("%d reads %s", (amount, text) => {
    expect(formatUnitPrice(amount, "£")).toBe(text);
  });
});

describe("formatMoney", () => {
  // The test machine's default locale is English: "," groups and "." marks the decimals.
  it.each([
    [0, "$", "$0.00"],
    [-12.5, "$", "-$12.50"],
    [-0.004, "$", "-$0.00"],
    [1234.5, "£", "£1,234.50"],
    [1.005, "$", "$1.01"],
    [2.675, "EC$", "EC$2.68"],
    [-1234567.891, "$", "-$1,234,567.89"],
  ])("%d with %s gives %s", (amount, symbol, text) => {
    expect(formatMoney(amount, symbol)).toBe(text);
  });

  it("uses $ when no symbol is given", () => {
    expect(formatMoney(3)).toBe("$3.00");
  });
});

describe("formatCount", () => {
  it.each([
    [33324, "33,324"],
    [1234567, "1,234,567"],
    [999, "999"],
    [0, "0"],
    [undefined, "0"],
    [Number.NaN, "0"],
  ])("%s is shown as %s", (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe("formatPercent", () => {
  it.each([
    [0.2, "20%"],
    [0.175, "17.5%"],
    [0.08875, "8.88%"],
    [0.0825, "8.25%"],
    [0.07, "7%"],
    [0, "0%"],
    [-0.05, "-5%"],
    [12.5, "1250%"],
    [0.123456, "12.35%"],
  ])("%d gives %s", (rate, text) => {
    expect(formatPercent(rate)).toBe(text);
  });
});

describe("taxLineLabel", () => {
  it.each([
    ["VAT", 0.2, "VAT (20%)"],
    ["Sales Tax", 0.08875, "Sales Tax (8.88%)"],
    ["  GST ", 0.15, "GST (15%)"],
    ["", 0.2, "Tax (20%)"],
    [null, 0, "Tax (0%)"],
    ["VAT", null, "VAT"],
  ])("%j at %d reads %s", (label, rate, text) => {
    expect(taxLineLabel(label, rate)).toBe(text);
  });
});

describe("server times", () => {
  describe("one hour east of UTC", () => {
    inZone("Europe/Paris");

    it("reads YYYY-MM-DD HH:MM:SS as UTC", () => {
      const d = parseServerTime("2025-03-01 14:30:00")!;
      expect(d.toISOString()).toBe("2025-03-01T14:30:00.000Z");
      expect(d.getHours()).toBe(15);
      expect(formatDateTime("2025-03-01 14:30:00")).toBe(
        new Date(Date.UTC(2025, 2, 1, 14, 30)).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" }),
      );
    });

    it("reads YYYY-MM-DD HH:MM as UTC and ISO text as given", () => {
      expect(parseServerTime("2025-03-01 14:30")!.toISOString()).toBe("2025-03-01T14:30:00.000Z");
      expect(parseServerTime("2025-03-01T14:30:00Z")!.toISOString()).toBe("2025-03-01T14:30:00.000Z");
      expect(parseServerTime("2025-03-01T14:30:00")!.getHours()).toBe(14);
    });
  });

  describe("west of UTC", () => {
    inZone("America/Los_Angeles");

    it("shows a calendar date as that same day", () => {
      const d = parseServerTime("2025-03-01")!;
      expect(toDateKey(d)).toBe("2025-03-01");
      expect(formatDate("2025-03-01")).toBe(new Date(2025, 2, 1).toLocaleDateString(undefined, { dateStyle: "medium" }));
    });
  });

  it.each([[""], [null], [undefined], ["not a date"], ["2025-13-45"], ["2025-02-30"]])(
    "gives nothing for %j",
    (text) => {
      expect(parseServerTime(text as string)).toBeNull();
      expect(formatDateTime(text as string)).toBe("");
      expect(formatDate(text as string)).toBe("");
      expect(formatTodayOrDate(text as string)).toBe("");
    },
  );

  it("shows Today and the time for an instant of today, else the date", () => {
    const now = new Date(2025, 5, 10, 18, 0);
    const today = new Date(2025, 5, 10, 9, 5);
    const utc = (d: Date) => d.toISOString().slice(0, 19).replace("T", " ");
    expect(formatTodayOrDate(utc(today), now)).toBe(`Today ${today.toLocaleTimeString(undefined, { timeStyle: "short" })}`);
    const yesterday = new Date(2025, 5, 9, 23, 59);
    expect(formatTodayOrDate(utc(yesterday), now)).toBe(yesterday.toLocaleDateString(undefined, { dateStyle: "medium" }));
  });
});

describe("calendar helpers", () => {
  it.each([
    ["2025-03-01", 1500, "2025-03-02 01:00"],
    ["2025-03-01", -30, "2025-02-28 23:30"],
    ["2025-03-01", 1440, "2025-03-02 00:00"],
    ["2025-03-01", -1, "2025-02-28 23:59"],
    ["2024-12-31", 1440 + 61, "2025-01-01 01:01"],
    ["2025-03-01", 545, "2025-03-01 09:05"],
    ["", 1500, " 01:00"],
  ])("joinDateTime(%s, %d) gives %s", (date, minutes, text) => {
    expect(joinDateTime(date, minutes)).toBe(text);
  });

  it.each([
    ["2025-03-01 09:30", { date: "2025-03-01", minutes: 570 }],
    ["2025-03-01 09:30:45", { date: "2025-03-01", minutes: 570 }],
    ["2025-03-01", { date: "2025-03-01", minutes: 0 }],
  ])("splitDateTime(%s)", (text, parts) => {
    expect(splitDateTime(text)).toEqual(parts);
  });

  it("finds the Monday on or before a date, at midnight", () => {
    const sunday = new Date(2025, 2, 9, 15, 0);
    expect(toDateKey(startOfWeek(sunday))).toBe("2025-03-03");
    const monday = startOfWeek(new Date(2025, 2, 3, 10, 30));
    expect([toDateKey(monday), monday.getHours(), monday.getMinutes()]).toEqual(["2025-03-03", 0, 0]);
  });

  describe("across a daylight-saving change", () => {
    inZone("Europe/London");
    it("addDays keeps the time of day and leaves its argument alone", () => {
      const before = new Date(2025, 2, 29, 12, 0); // the clocks go forward on 30 March
      const after = addDays(before, 2);
      expect([toDateKey(after), after.getHours()]).toEqual(["2025-03-31", 12]);
      expect(toDateKey(before)).toBe("2025-03-29");
      expect(toDateKey(addDays(new Date(2025, 0, 31), 30))).toBe("2025-03-02");
    });
  });
});

describe("the language of the texts", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    setShopLocale("");
  });

  it.each([
    ["the web view's language", "en-GB", "de-DE", "en-GB"],
    ["a bare C falls back to the shop's", "C", "de-DE", "de-DE"],
    ["C with a code set too", "C.UTF-8", "en-IE", "en-IE"],
    ["POSIX, in any case", "posix", "fr-FR", "fr-FR"],
    ["a tag that is no language", "not a tag!", "en-AU", "en-AU"],
    ["no language at all", "", "en-NZ", "en-NZ"],
    ["neither leaves the engine's default", "C", "", undefined],
    ["a shop locale of C is none either", "C", "C", undefined],
  ])("%s", (_name, view, shop, locale) => {
    expect(chooseLocale(view, shop)).toBe(locale);
  });

  // A browser in American English and a window in the shop's language write one time alike.
  it.each([
    // The date keeps the engine's own order; only the hours follow the shop.
    ["a UK shop in an American engine", "en-US", "en-GB", "Jan 1, 2026, 10:56", "10:56", "10"],
    ["a UK shop in its own engine", "en-GB", "en-GB", "1 Jan 2026, 10:56", "10:56", "10"],
    ["a US shop in a British engine", "en-GB", "en-US", "1 Jan 2026, 10:56 am", "10:56 am", "10 am"],
    ["a US shop in its own engine", "en-US", "en-US", "Jan 1, 2026, 10:56 AM", "10:56 AM", "10 AM"],
    ["no shop locale: the engine's own", "en-US", "", "Jan 1, 2026, 10:56 AM", "10:56 AM", "10 AM"],
  ])("times take the shop's hour cycle: %s", (_name, view, shop, both, time, hour) => {
    vi.stubGlobal("navigator", { language: view });
    setShopLocale(shop);
    const at = new Date(2026, 0, 1, 10, 56);
    const norm = (t: string) => t.replace(/[\u202f\u00a0]/g, " ");
    expect(norm(formatDateTime(`${toDateKey(at)}T10:56:00`))).toBe(both);
    expect(norm(formatMinutesOfDay(10 * 60 + 56))).toBe(time);
    expect(norm(formatMinutesOfDay(10 * 60))).toBe(hour);
    expect(norm(formatTodayOrDate(`${toDateKey(at)}T10:56:00`, at))).toBe(`Today ${time}`);
  });

  it("formats amounts with the shop's separators under a system language of C", () => {
    vi.stubGlobal("navigator", { language: "C" });
    setShopLocale("de-DE");
    expect(formatMoney(5365.56, "€")).toBe("€5.365,56");
    setShopLocale("en-US");
    expect(formatMoney(5365.56)).toBe("$5,365.56");
    vi.stubGlobal("navigator", { language: "en-GB" });
    setShopLocale("de-DE");
    expect(formatMoney(5365.56, "£")).toBe("£5,365.56");
  });
});
