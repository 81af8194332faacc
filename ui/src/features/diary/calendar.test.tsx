// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router-dom";
import { byText, choose, cleanup, click, fire, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";
import type { Appointment } from "../../lib/records";

const api = fakeApi(
  "listAppointments",
  "listEmployees",
  "appointmentConflicts",
  "createAppointment",
  "updateAppointment",
  "setAppointmentStatus",
  "getCustomer",
);
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/appContext", () => ({ useApp: () => ({ settings: {}, currentUser: { id: 2, role: "owner" } }) }));

const {
  blockLines,
  blockPlacement,
  columnsThatFit,
  droppedTimes,
  planDay,
  layoutDay,
  lengthMinutes,
  overlapText,
  shiftYears,
  visibleRange,
  weekDays,
  startOfWeek,
} = await import("./calendar");
const { BookingModal } = await import("./BookingModal");
const { Appointments } = await import("./Appointments");

afterEach(() => {
  cleanup();
  resetFakes(api);
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.documentElement.style.zoom = "";
});

const booking = (start_at: string, end_at: string, over: Partial<Appointment> = {}): Appointment => ({
  id: 1,
  title: "Screen repair",
  start_at,
  end_at,
  status: "booked",
  ...over,
});

describe("calendar arithmetic", () => {
  it.each([
    ["nothing booked", [], { start: 480, end: 1140 }],
    ["07:15 to 07:45 opens 07:00", [booking("2025-03-05 07:15", "2025-03-05 07:45")], { start: 420, end: 1140 }],
    ["until 19:20 closes 20:00", [booking("2025-03-05 18:00", "2025-03-05 19:20")], { start: 480, end: 1200 }],
    ["past midnight runs to the day's end", [booking("2025-03-05 23:30", "2025-03-06 00:30")], { start: 480, end: 1440 }],
  ])("visible hours: %s", (_, list, range) => {
    expect(visibleRange(list)).toEqual(range);
  });

  it.each([
    ["inside the range", booking("2025-03-05 10:00", "2025-03-05 11:30"), { top: 120, height: 90 }],
    ["a short one keeps 18 px", booking("2025-03-05 09:00", "2025-03-05 09:05"), { top: 60, height: 18 }],
    ["one past midnight ends at the range end", booking("2025-03-05 18:30", "2025-03-06 01:00"), { top: 630, height: 30 }],
    ["one past the range end is cut", booking("2025-03-05 18:00", "2025-03-05 20:00"), { top: 600, height: 60 }],
  ])("block placement: %s", (_, a, place) => {
    expect(blockPlacement(a, { start: 480, end: 1140 })).toEqual(place);
  });

  // Each case: the day's bookings as [start, end] on one day, and per booking (in the order
  // given) its [column, span, columns].
  it.each<[string, [string, string][], [number, number, number][]]>([
    ["one after another share the full width", [["09:00", "10:00"], ["10:00", "11:00"]], [[0, 1, 1], [0, 1, 1]]],
    ["two that overlap stand side by side", [["09:30", "10:30"], ["09:00", "10:00"]], [[1, 1, 2], [0, 1, 2]]],
    ["a chain reuses the column that has ended", [["09:00", "10:00"], ["09:30", "10:30"], ["10:00", "11:00"]], [[0, 1, 2], [1, 1, 2], [0, 1, 2]]],
    [
      "a block widens over the columns free at its time",
      [["09:00", "12:00"], ["09:00", "10:00"], ["09:00", "09:30"], ["10:30", "11:00"]],
      [[0, 1, 3], [1, 1, 3], [2, 1, 3], [1, 2, 3]],
    ],
    ["the same start: the longer first", [["09:00", "09:30"], ["09:00", "11:00"]], [[1, 1, 2], [0, 1, 2]]],
    ["short bookings overlap by their drawn height", [["09:00", "09:05"], ["09:10", "09:20"]], [[0, 1, 2], [1, 1, 2]]],
    [
      "a later group keeps its own column count",
      [["09:00", "10:00"], ["09:15", "09:45"], ["14:00", "15:00"]],
      [[0, 1, 2], [1, 1, 2], [0, 1, 1]],
    ],
  ])("day layout: %s", (_, times, expected) => {
    const list = times.map(([s, e], i) => booking(`2025-03-05 ${s}`, `2025-03-05 ${e}`, { id: i + 1 }));
    const placed = layoutDay(list, { start: 480, end: 1140 });
    expect(placed.map((b) => [b.column, b.span, b.columns])).toEqual(expected);
    expect(placed.map((b) => b.top)).toEqual(list.map((a) => blockPlacement(a, { start: 480, end: 1140 }).top));
  });

  it.each([
    [60, 1],
    [94, 1],
    [155, 1],
    [156, 2],
    [178, 2],
    [300, 4],
  ])("a day column %i px wide holds %i booking(s) side by side", (width, fit) => {
    expect(columnsThatFit(width)).toBe(fit);
  });

  // Each case: the day's bookings as [start, end], the columns that fit, the lines of a list's
  // entry, and what is drawn: a booking's block by its index ("block 0"), or a list with the
  // indexes of its entries and of those left for "+N more" ("list 1,0 | 2").
  it.each<[string, [string, string][], number, 1 | 2, string[]]>([
    ["what fits stands side by side", [["09:00", "10:00"], ["09:30", "10:30"]], 2, 1, ["block 0", "block 1"]],
    ["a group wider than the room is one list, in order of start", [["09:30", "10:30"], ["09:00", "10:00"]], 1, 1, ["list 1,0 | "]],
    [
      "only the group that does not fit becomes a list",
      [["09:00", "10:00"], ["09:00", "10:00"], ["09:00", "10:00"], ["14:00", "15:00"], ["14:30", "15:00"]],
      2,
      1,
      ["list 0,1,2 | ", "block 3", "block 4"],
    ],
    [
      "a list holds as many entries as its height, the last line saying how many more",
      [["10:30", "11:00"], ["10:30", "11:00"], ["10:30", "11:00"], ["10:45", "11:00"]],
      1,
      1,
      ["list 0 | 1,2,3"],
    ],
    ["two one-line entries fit half an hour", [["10:30", "11:00"], ["10:30", "11:00"]], 1, 1, ["list 0,1 | "]],
    ["one two-line entry fits half an hour, with no room for more", [["10:30", "11:00"], ["10:30", "11:00"]], 1, 2, ["list  | 0,1"]],
    [
      "two-line entries over an hour and a quarter",
      [["09:00", "10:00"], ["09:15", "10:15"], ["09:30", "10:00"], ["09:45", "10:00"]],
      1,
      2,
      ["list 0,1 | 2,3"],
    ],
  ])("day plan: %s", (_, times, fit, entryLines, expected) => {
    const list = times.map(([s, e], i) => booking(`2025-03-05 ${s}`, `2025-03-05 ${e}`, { id: i + 1 }));
    const plan = planDay(list, { start: 480, end: 1140 }, fit, entryLines).map((p) =>
      p.kind === "block" ? `block ${p.index}` : `list ${p.shown.join(",")} | ${p.more.join(",")}`,
    );
    expect(plan).toEqual(expected);
  });

  it("a list spans its group's hours", () => {
    const list = [booking("2025-03-05 09:00", "2025-03-05 10:00"), booking("2025-03-05 09:30", "2025-03-05 11:30", { id: 2 })];
    expect(planDay(list, { start: 480, end: 1140 }, 1)).toEqual([{ kind: "list", top: 60, height: 150, shown: [0, 1], more: [] }]);
  });

  it.each([
    [18, 1],
    [29, 1],
    [30, 2],
    [43, 2],
    [44, 3],
    [120, 3],
  ])("a block %i px high shows %i line(s)", (height, lines) => {
    expect(blockLines(height)).toBe(lines);
  });

  it.each([
    ["10:07 rounds down", "2025-03-05 09:00", "2025-03-05 09:30", "2025-03-06", 607, ["2025-03-06 10:00", "2025-03-06 10:30"]],
    ["10:08 rounds up", "2025-03-05 09:00", "2025-03-05 09:30", "2025-03-06", 608, ["2025-03-06 10:15", "2025-03-06 10:45"]],
    ["late drop ends at midnight", "2025-03-05 09:00", "2025-03-05 10:00", "2025-03-05", 1420, ["2025-03-05 23:00", "2025-03-06 00:00"]],
    ["above the day starts at 00:00", "2025-03-05 09:00", "2025-03-05 09:30", "2025-03-07", -20, ["2025-03-07 00:00", "2025-03-07 00:30"]],
    ["a 5-minute booking moves as 15", "2025-03-05 09:00", "2025-03-05 09:05", "2025-03-05", 600, ["2025-03-05 10:00", "2025-03-05 10:15"]],
    ["an overnight booking keeps its length", "2025-03-05 22:00", "2025-03-06 01:00", "2025-03-04", 600, ["2025-03-04 10:00", "2025-03-04 13:00"]],
  ])("drop: %s", (_, start, end, day, minute, times) => {
    expect(droppedTimes(booking(start, end), day, minute)).toEqual({ start_at: times[0], end_at: times[1] });
  });

  it("a drop on the same day and quarter hour does not move it", () => {
    expect(droppedTimes(booking("2025-03-05 09:00", "2025-03-05 09:30"), "2025-03-05", 544)).toBeNull();
    expect(droppedTimes(booking("2025-03-05 09:00", "2025-03-05 09:30"), "2025-03-06", 540)).not.toBeNull();
  });

  it("weeks run Monday to Sunday; a year on keeps the calendar day", () => {
    expect(weekDays(startOfWeek(new Date(2025, 2, 9, 18)))).toEqual([
      "2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06", "2025-03-07", "2025-03-08", "2025-03-09",
    ]);
    expect(startOfWeek(shiftYears(new Date(2024, 1, 29), 1)).getDate()).toBe(24);
    // The length across the autumn clock change still counts whole calendar days.
    expect(lengthMinutes("2025-10-25 23:00", "2025-10-26 01:00")).toBe(120);
  });

  it.each([
    [[booking("a", "b", { employee_name: "Sam", title: "Battery" })], 'Sam already has "Battery" at this time. You can still book if that\'s intended.'],
    [
      [booking("a", "b", { employee_name: "Sam", title: "Battery" }), booking("a", "b"), booking("a", "b")],
      'Sam already has "Battery" and 2 more at this time. You can still book if that\'s intended.',
    ],
  ])("overlap warning %#", (list, text) => {
    expect(overlapText(list)).toBe(text);
  });
});

describe("booking dialog", () => {
  const field = (label: string) => {
    const l = byText(document.body, label) as HTMLLabelElement;
    return document.getElementById(l.htmlFor) as HTMLInputElement;
  };
  const button = (text: string) =>
    Array.from(document.querySelectorAll("button")).find((b) => b.textContent === text) as HTMLButtonElement;
  const show = (props: Partial<Parameters<typeof BookingModal>[0]>) =>
    render(
      <MemoryRouter>
        <BookingModal open onClose={() => {}} onSaved={() => {}} {...props} />
      </MemoryRouter>,
    );

  it("books from the prefill with the entered length, trimmed texts and no status", async () => {
    api.listEmployees.mockResolvedValue([{ id: 4, name: "Sam" }]);
    // Choosing the staff member starts the overlap check; on a slow run it answers within the test.
    api.appointmentConflicts.mockResolvedValue([]);
    api.createAppointment.mockResolvedValue(11);
    const saved = vi.fn();
    show({ prefill: { date: "2025-03-05", minutes: 1410 }, onSaved: saved });
    await settle();
    expect(field("Start").value).toBe("23:30");
    expect(button("Book").disabled).toBe(true);
    type(field("Title *"), "  Diagnostic ");
    type(field("Notes"), "  ");
    choose(field("Duration"), "60");
    choose(field("Staff"), "4");
    click(button("Book"));
    await settle();
    expect(api.createAppointment).toHaveBeenCalledWith({
      customer_id: null,
      employee_id: 4,
      title: "Diagnostic",
      notes: null,
      start_at: "2025-03-05 23:30",
      end_at: "2025-03-06 00:30",
    });
    expect(saved).toHaveBeenCalled();
  });

  it("checks for overlaps after a quarter second, not while cancelled; saves the status only when changed", async () => {
    vi.useFakeTimers();
    api.listEmployees.mockResolvedValue([{ id: 4, name: "Sam" }]);
    api.appointmentConflicts.mockResolvedValue([booking("x", "y", { id: 8, employee_name: "Sam", title: "Battery" })]);
    api.updateAppointment.mockResolvedValue(null);
    api.setAppointmentStatus.mockResolvedValue(null);
    const a = booking("2025-03-05 23:30", "2025-03-06 00:30", { id: 3, employee_id: 4, customer_id: 9, customer_name: "Ann" });
    show({ appointment: a });
    await settle();
    expect(api.appointmentConflicts).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(250);
    await settle();
    expect(api.appointmentConflicts).toHaveBeenCalledWith(4, "2025-03-05 23:30", "2025-03-06 00:30", 3);
    expect(document.body.textContent).toContain('Double-booking: Sam already has "Battery" at this time.');
    expect(button("Start repair")).toBeDefined();

    choose(field("Status"), "cancelled");
    await vi.advanceTimersByTimeAsync(300);
    expect(document.body.textContent).not.toContain("Double-booking");
    expect(api.appointmentConflicts).toHaveBeenCalledTimes(1);

    click(document.querySelector('[aria-label="Remove"]')!);
    expect(button("Start repair")).toBeUndefined();
    click(button("Save"));
    await settle();
    expect(api.updateAppointment).toHaveBeenCalledWith(3, {
      customer_id: null,
      employee_id: 4,
      title: "Screen repair",
      notes: null,
      start_at: "2025-03-05 23:30",
      end_at: "2025-03-06 00:30",
    });
    expect(api.setAppointmentStatus).toHaveBeenCalledWith(3, "cancelled");
  });
});

describe("the calendar", () => {
  /**
   * The week's Wednesday column as an engine reports it at a zoom: 100 CSS pixels wide, its top
   * 200 CSS pixels down the window; Chromium's rectangle in window pixels, WebKitGTK's unzoomed.
   */
  function columnAt(engine: "chromium" | "webkit", zoom: number) {
    document.documentElement.style.zoom = String(zoom);
    const k = engine === "chromium" ? zoom : 1;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 300 * k, top: 200 * k, width: 100 * k } as DOMRect);
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(100);
  }
  const drag = (type: string, clientY = 0) => {
    const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientY });
    Object.defineProperty(e, "dataTransfer", { value: { setData: () => {}, effectAllowed: "" } });
    return e;
  };

  it.each([
    ["Chromium", 1, "chromium"],
    ["the window", 1, "webkit"],
    ["Chromium", 2, "chromium"],
    ["the window", 2, "webkit"],
    ["the window", 1.5, "webkit"],
  ] as const)("in %s at a zoom of %s a dragged booking lands at the time under the pointer", async (_name, zoom, engine) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 5, 12, 0));
    const hour = booking("2025-03-03 09:00", "2025-03-03 10:00", { customer_name: "Ann Lee" });
    api.listAppointments.mockResolvedValue([hour]);
    api.updateAppointment.mockResolvedValue(null);
    render(
      <MemoryRouter>
        <Appointments />
      </MemoryRouter>,
    );
    await settle();
    columnAt(engine, zoom);
    const block = document.querySelector('[data-day="2025-03-03"] button[draggable="true"]')!;
    const wednesday = document.querySelector('[data-day="2025-03-05"]')!;
    fire(block, drag("dragstart"));
    // 150 CSS pixels below the column's top, 08:00: 10:30, given in window pixels.
    fire(wednesday, drag("drop", (200 + 150) * zoom));
    await settle();
    expect(api.updateAppointment).toHaveBeenCalledWith(1, expect.objectContaining({ start_at: "2025-03-05 10:30", end_at: "2025-03-05 11:30" }));
  });

  it("shows a crowded hour as lines of time and customer, and the rest behind +N more, each opening its booking", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 5, 12, 0));
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(94);
    api.listEmployees.mockResolvedValue([]);
    api.appointmentConflicts.mockResolvedValue([]);
    api.listAppointments.mockResolvedValue([
      booking("2025-03-05 10:30", "2025-03-05 11:30", { id: 1, customer_name: "Ann Lee" }),
      booking("2025-03-05 10:30", "2025-03-05 11:00", { id: 2, customer_name: "Bo Wu", title: "Battery" }),
      booking("2025-03-05 10:45", "2025-03-05 11:00", { id: 3, title: "Walk-in" }),
    ]);
    render(
      <MemoryRouter>
        <Appointments />
      </MemoryRouter>,
    );
    await settle();
    const day = document.querySelector('[data-day="2025-03-05"]')!;
    const lines = Array.from(day.querySelectorAll("button")).filter((b) => !b.getAttribute("aria-label")?.startsWith("Book "));
    // An hour holds four lines: in a column this narrow, one booking's time over its customer, and "+2 more".
    expect(lines.map((b) => Array.from(b.children).map((c) => c.textContent))).toEqual([["10:30 AM", "Ann Lee"], []]);
    expect(lines[1].textContent).toBe("+2 more");
    expect(lines[0].getAttribute("aria-label")).toBe("10:30 AM Screen repair · Ann Lee");
    click(lines[1]);
    const rest = document.querySelector('[role="dialog"]')!;
    expect(rest.querySelector("h2")?.textContent).toBe("Wednesday, March 5");
    const items = Array.from(rest.querySelectorAll("li button"));
    expect(items.map((b) => b.textContent)).toEqual(["10:30 AM Bo WuBattery", "10:45 AM Walk-in"]);
    click(items[1]);
    await settle();
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(document.querySelector('[role="dialog"] h2')?.textContent).toBe("Appointment");
    const inputs = Array.from(document.querySelectorAll<HTMLInputElement>('[role="dialog"] input')).map((i) => i.value);
    expect(inputs).toContain("Walk-in");
  });
});
