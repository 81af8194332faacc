import { describe, expect, it } from "vitest";
import { DATE_ERROR, dateError, isRealDate, isRealDateTime } from "./dates";

describe("stored dates", () => {
  it.each([
    ["2026-02-28", true],
    ["2024-02-29", true],
    ["1900-01-01", true],
    ["2999-12-31", true],
    ["2026-02-29", false],
    ["2026-13-01", false],
    ["2026-04-31", false],
    ["2026-00-10", false],
    ["2026-1-1", false],
    ["122026-02-04", false],
    ["04-02-2026", false],
    ["1899-12-31", false],
    ["3000-01-01", false],
    ["9999-12-01", false],
    ["", false],
    ["2026-02-04T00:00", false],
  ])("%j is a real date: %s", (value, ok) => expect(isRealDate(value)).toBe(ok));

  it.each([
    ["2026-02-04 09:30", true],
    ["2026-02-04 23:59", true],
    ["2026-02-04 24:00", false],
    ["2026-02-04 09:60", false],
    ["2026-02-30 10:00", false],
    ["2026-02-04", false],
  ])("%j is a real date and time: %s", (value, ok) => expect(isRealDateTime(value)).toBe(ok));

  it("an optional field may stay empty, a required one may not", () => {
    expect(dateError("", true)).toBeNull();
    expect(dateError("")).toBe(DATE_ERROR);
    expect(dateError("122026-02-04", true)).toBe("Enter a real date.");
    expect(dateError("2026-02-04")).toBeNull();
  });
});
