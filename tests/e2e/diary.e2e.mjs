// End to end through the browser host against the real core and a fresh database: a booking made
// on the calendar with a customer and a staff member, dragged to another day and hour, the
// double-booking warning for a second booking of the same person, a recurring service reminder
// added on the customer's page and marked done (its successor appears), the dashboard's reminder
// card, a repair started from a booking by a double click (one ticket), and screenshots of the
// calendar and the reminder screens at 100 and 200 % in a small and a large window
// (artifacts/diary/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  command,
  exactText,
  focused,
  go as goTo,
  dayKey,
  openPage,
  screenshots,
  setUpThroughScreens,
  shotsFolder,
  tabTo,
} from "./browser.mjs";

const shotsDir = shotsFolder("diary");
const OWNER = "Cora Owner";
const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];
const ids = {};

const go = (hashPath) => goTo(page, hashPath);
const text = (t) => exactText(page, t);
const dialog = () => page.getByRole("dialog");
const invoke = (cmd, args) => command(page, cmd, args);
const shots = (name) => screenshots(page, shotsDir, name);

// The week shown on opening: today's, Monday first.
const now = new Date();
const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
const today = dayKey(now);
const todayIndex = (now.getDay() + 6) % 7;
const otherDay = dayKey(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + ((todayIndex + 2) % 7)));

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  ({ browser, page } = await openPage(baseUrl, scriptErrors, { viewport: { width: 1280, height: 900 } }));
  await setUpThroughScreens(page, "Fix Corner", OWNER);
  ids.ann = await invoke("create_customer", {
    input: { name: "Ann Lee", phone: "555 0101", email: "", address: "", notes: "" },
  });
});

after(async () => {
  await browser?.close();
});

describe("calendar", () => {
  it("books an appointment with a customer and a staff member", async () => {
    await go("/calendar");
    await page.getByRole("heading", { name: "Appointments" }).waitFor();
    await page.getByRole("button", { name: "New booking" }).click();
    await dialog().getByRole("heading", { name: "New booking" }).waitFor();
    assert.equal(await page.getByLabel("Date").inputValue(), today);
    assert.equal(await page.getByLabel("Start").inputValue(), "09:00");
    const book = dialog().getByRole("button", { name: "Book" });
    assert.equal(await book.isDisabled(), true);
    await page.getByLabel("Title *").fill("Screen repair");
    await dialog().getByRole("button", { name: "Add" }).click();
    await page.getByPlaceholder("Search customers…").fill("Ann");
    await dialog().getByRole("button", { name: /Ann Lee/ }).click();
    await dialog().getByText("Ann Lee", { exact: true }).waitFor();
    await page.getByLabel("Staff").selectOption({ label: OWNER });
    await page.getByLabel("Duration").selectOption("60");
    await book.click();
    await dialog().waitFor({ state: "detached" });

    const block = page.locator(`[data-day="${today}"]`).getByRole("button", { name: /Screen repair/ });
    await block.waitFor();
    assert.match(await block.innerText(), /Ann Lee/);
    const [stored] = await invoke("list_appointments", { from: `${today} 00:00`, to: `${today} 23:59` });
    assert.equal(stored.start_at, `${today} 09:00`);
    assert.equal(stored.end_at, `${today} 10:00`);
    assert.equal(stored.customer_id, ids.ann);
    ids.booking = stored.id;
  });

  it("moves a booking by dragging it to another day and hour", async () => {
    const block = page.getByRole("button", { name: /Screen repair/ });
    // The column starts at 08:00, one pixel a minute: 362 px down is 14:02, which lands on 14:00.
    await block.dragTo(page.locator(`[data-day="${otherDay}"]`), { targetPosition: { x: 30, y: 362 } });
    await page.locator(`[data-day="${otherDay}"]`).getByRole("button", { name: /Screen repair/ }).waitFor();
    const moved = await invoke("get_appointment", { id: ids.booking });
    assert.equal(moved.start_at, `${otherDay} 14:00`);
    assert.equal(moved.end_at, `${otherDay} 15:00`);
    assert.equal(moved.customer_id, ids.ann);
    assert.equal(moved.status, "booked");
  });

  it("warns of a double booking for the same staff member and books it anyway", async () => {
    // The hour buttons run from 08:00: the sixth is 13:00, just above the moved booking.
    const hour = page.locator(`[data-day="${otherDay}"]`).getByRole("button", { name: new RegExp(`^Book ${otherDay} `) }).nth(5);
    await hour.click();
    await dialog().getByRole("heading", { name: "New booking" }).waitFor();
    assert.equal(await page.getByLabel("Start").inputValue(), "13:00");
    await page.getByLabel("Title *").fill("Battery swap");
    await page.getByLabel("Start").fill("14:30");
    await page.getByLabel("Staff").selectOption({ label: OWNER });
    const warning = dialog().getByRole("alert");
    await warning.waitFor();
    assert.equal(
      await warning.innerText(),
      `Double-booking: ${OWNER} already has "Screen repair" at this time. You can still book if that's intended.`,
    );
    await dialog().getByRole("button", { name: "Book" }).click();
    await dialog().waitFor({ state: "detached" });
    await page.getByRole("button", { name: /Battery swap/ }).waitFor();
  });

  it("changes a booking's status in the dialog; a cancelled one strikes its title", async () => {
    await page.getByRole("button", { name: /Battery swap/ }).click();
    await dialog().getByRole("heading", { name: "Appointment" }).waitFor();
    await dialog().getByRole("alert").waitFor();
    await page.getByLabel("Status").selectOption("cancelled");
    await dialog().getByRole("alert").waitFor({ state: "detached" });
    await dialog().getByRole("button", { name: "Save" }).click();
    await dialog().waitFor({ state: "detached" });
    const title = page.getByRole("button", { name: /Battery swap/ }).getByText("Battery swap");
    await page.waitForFunction(() => document.querySelector(".line-through") !== null);
    assert.match(await title.getAttribute("class"), /line-through/);
  });
});

describe("the booking dialog by keyboard", () => {
  it("takes a customer from the picker shown in its place and gives the focus back to New booking", async () => {
    await go("/calendar");
    await page.getByRole("heading", { name: "Appointments" }).waitFor();
    await tabTo(page, "New booking");
    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "New booking" }).waitFor();
    assert.equal((await focused(page)).name, "Title *");
    await page.keyboard.type("Keyboard booking");
    await tabTo(page, "Add");
    await page.keyboard.press("Enter");
    await page.getByPlaceholder("Search customers…").waitFor();
    await page.keyboard.type("Ann");
    await tabTo(page, /Ann Lee/);
    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "New booking" }).waitFor();
    await dialog().getByText("Ann Lee", { exact: true }).waitFor();
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    assert.equal((await focused(page)).name, "New booking");
  });
});

describe("service reminders", () => {
  it("adds a recurring reminder for a customer and marks it done; its successor appears", async () => {
    await go(`/customers/${ids.ann}`);
    await page.getByRole("heading", { name: "Ann Lee" }).waitFor();
    await text("No reminders. Add one with the Reminder button.").waitFor();
    await page.getByRole("button", { name: "Reminder", exact: true }).click();
    await dialog().getByRole("heading", { name: "New service reminder" }).waitFor();
    await page.getByLabel("What for? *").fill("Annual service");
    await page.getByLabel("Due date *").fill("2026-01-15");
    await page.getByLabel("Repeat").selectOption({ label: "Every 6 months" });
    await dialog().getByRole("button", { name: "Add reminder" }).click();
    await dialog().waitFor({ state: "detached" });

    const rows = page.locator("li").filter({ hasText: "Annual service" });
    await rows.first().getByText("Every 6 mo", { exact: true }).waitFor();
    await rows.first().getByRole("button", { name: "Mark done" }).click();
    await rows.nth(1).waitFor();
    const stored = await invoke("list_customer_reminders", { customerId: ids.ann });
    assert.deepEqual(
      stored.map((r) => [r.due_at, r.status]).sort(),
      [["2026-01-15", "done"], ["2026-07-15", "open"]],
    );
    await page.locator("li").filter({ hasText: "Done" }).getByText("Annual service").waitFor();
  });

  it("lists the open reminders on the dashboard", async () => {
    await go("/");
    const card = page.locator("div.rounded-lg").filter({ has: page.getByText("Service reminders", { exact: true }) });
    await card.getByText("Annual service", { exact: true }).waitFor();
    await card.getByText(" · Ann Lee", { exact: true }).waitFor();
    assert.equal(await card.getByText("Done", { exact: true }).count(), 0);
  });
});

describe("a repair from a booking", () => {
  it("makes one ticket for the booking's customer and staff member, however often Start repair is clicked", async () => {
    await go("/calendar");
    // The later booking is drawn over its lower half: click its top.
    await page.getByRole("button", { name: /Screen repair/ }).click({ position: { x: 10, y: 6 } });
    await dialog().getByRole("heading", { name: "Appointment" }).waitFor();
    await dialog().getByRole("button", { name: "Start repair" }).dblclick();
    await page.waitForURL(/#\/tickets\/\d+$/);
    const ticketId = Number(new URL(page.url()).hash.split("/").pop());
    assert.equal((await invoke("list_tickets", {})).length, 1);
    const ticket = await invoke("get_ticket", { id: ticketId });
    assert.equal(ticket.customer_id, ids.ann);
    assert.equal(ticket.reported_fault, "Screen repair");
    assert.equal(ticket.assigned_name, OWNER);
    const booking = await invoke("get_appointment", { id: ids.booking });
    assert.equal(booking.ticket_id, ticketId);
    assert.equal(booking.status, "arrived");
    await text("Ann Lee").first().waitFor();
  });
});

describe("what follows the pointer, and a crowded hour", () => {
  const weekDay = (i) => dayKey(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i));
  /** The window size and display size, as a start of the program applies them. */
  const view = async (width, height, scale) => {
    await page.setViewportSize({ width, height });
    await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
    await page.reload();
    await page.getByText("Who’s using Tavrel?", { exact: true }).waitFor();
    await page.getByRole("button", { name: new RegExp(OWNER) }).click();
    await page.getByRole("button", { name: "Sign out" }).waitFor();
    await go("/calendar");
    await page.getByRole("heading", { name: "Appointments" }).waitFor();
  };

  it("at 200 % a dragged booking lands at the time under the pointer", async () => {
    const id = await invoke("create_appointment", {
      input: { title: "Battery check", customer_id: ids.ann, start_at: `${weekDay(0)} 09:00`, end_at: `${weekDay(0)} 09:30` },
    });
    await view(1600, 1000, 200);
    const block = page.locator(`[data-day="${weekDay(0)}"]`).getByRole("button", { name: /Battery check/ });
    const from = await block.boundingBox();
    const column = await page.locator(`[data-day="${weekDay(2)}"]`).boundingBox();
    // A minute is a CSS pixel from 08:00, two window pixels at 200 %: the pointer is let go at 10:30.
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(column.x + 30, column.y + 150 * 2 + 3, { steps: 10 });
    await page.mouse.up();
    await page.locator(`[data-day="${weekDay(2)}"]`).getByRole("button", { name: /Battery check/ }).waitFor();
    const moved = await invoke("get_appointment", { id });
    assert.deepEqual([moved.start_at, moved.end_at], [`${weekDay(2)} 10:30`, `${weekDay(2)} 11:00`]);
    await invoke("delete_appointment", { id });
  });

  it("shows every booking's time and customer in a crowded hour, the rest behind +N more", async () => {
    const made = [];
    for (const [title, start, end] of [["Crowd 1", "10:30", "11:30"], ["Crowd 2", "10:30", "11:00"], ["Crowd 3", "10:45", "11:30"], ["Crowd 4", "11:00", "11:30"]]) {
      made.push(await invoke("create_appointment", { input: { title, customer_id: ids.ann, start_at: `${weekDay(4)} ${start}`, end_at: `${weekDay(4)} ${end}` } }));
    }
    for (const [w, h, scale] of [[1024, 700, 100], [1024, 700, 200], [1600, 1000, 100]]) {
      const where = `${w}×${h} at ${scale} %`;
      await view(w, h, scale);
      const day = page.locator(`[data-day="${weekDay(4)}"]`);
      await day.getByRole("button", { name: /Crowd 1 · Ann Lee/ }).waitFor();
      // No block or line narrower than a time and a name need, in CSS pixels.
      const narrow = await page.evaluate(() =>
        [...document.querySelectorAll("[data-day] button[draggable]")]
          .map((b) => b.getBoundingClientRect().width / Number(document.documentElement.style.zoom || 1))
          .filter((width) => width < 68),
      );
      assert.deepEqual(narrow, [], where);
      // Each line shown gives its time and customer, uncut.
      const cut = await day.locator("button[draggable] span.tabular-nums").evaluateAll((all) =>
        all.filter((t) => t.scrollWidth > t.clientWidth + 1).map((t) => t.textContent),
      );
      assert.deepEqual(cut, [], where);
      const shown = await day.getByRole("button", { name: /Crowd \d · Ann Lee/ }).count();
      const more = day.getByRole("button", { name: /^\+\d+ more$/ });
      if (shown < 4) {
        assert.equal(await more.innerText(), `+${4 - shown} more`, where);
        await more.click();
        const rest = dialog();
        await rest.getByRole("heading").waitFor();
        assert.equal(await rest.locator("li").count(), 4 - shown, where);
        await rest.locator("li button").first().click();
        await dialog().getByRole("heading", { name: "Appointment" }).waitFor();
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "detached" });
      }
    }
    for (const id of made) await invoke("delete_appointment", { id });
    await view(1280, 900, 100);
  });
});

describe("screens at 100 and 200 %", () => {
  it("shows the calendar, a booking, a customer's reminders and the dashboard", async () => {
    await go("/calendar");
    await page.getByRole("button", { name: /Screen repair/ }).waitFor();
    await shots("calendar");
    await page.getByRole("button", { name: /Screen repair/ }).click({ position: { x: 10, y: 6 } });
    await dialog().getByRole("heading", { name: "Appointment" }).waitFor();
    await shots("booking");
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });

    await go(`/customers/${ids.ann}`);
    await page.getByRole("heading", { name: "Ann Lee" }).waitFor();
    await page.getByText("Every 6 mo").first().waitFor();
    await shots("customer-reminders");
    await page.getByRole("button", { name: "Reminder", exact: true }).click();
    await dialog().getByRole("heading", { name: "New service reminder" }).waitFor();
    await shots("reminder-dialog");
    await page.keyboard.press("Escape");

    await go("/");
    await page.getByText("Annual service").first().waitFor();
    await shots("dashboard");
  });

  it("raised no script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});
