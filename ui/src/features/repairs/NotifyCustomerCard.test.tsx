// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter } from "react-router-dom";
import { cleanup, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("notifyChannels", "listMessages", "notifyTicket");
vi.mock("../../lib/api", () => ({ api }));
const ctx = { settings: { trade_preset: "computer" }, currentUser: { id: 1, role: "owner" } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { NotifyCustomerCard } = await import("./NotifyCustomerCard");

const ticket = { id: 3, customer_phone: "555", customer_email: "a@b.c" } as never;
const message = (status: string) => ({
  id: 1,
  channel: "sms",
  recipient: "555",
  body: "Your phone is ready",
  status,
  created_at: "2026-12-16 09:00:00",
});
const shownStatus = (c: HTMLElement) => c.querySelector("li [aria-label]")?.getAttribute("aria-label");
const later = async (ms: number) => {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
};

beforeEach(() => {
  vi.useFakeTimers();
  resetFakes(api);
  api.notifyChannels.mockResolvedValue({ sms_enabled: true, email_enabled: true });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("notify customer card", () => {
  it("follows a waiting notice until the sender has dealt with it, then stops asking", async () => {
    api.listMessages
      .mockResolvedValueOnce([message("queued")])
      .mockResolvedValueOnce([message("sending")])
      .mockResolvedValue([message("sent")]);
    const { container } = render(
      <MemoryRouter>
        <NotifyCustomerCard ticket={ticket} />
      </MemoryRouter>,
    );
    await settle();
    expect(shownStatus(container)).toBe("Queued");
    await later(3000);
    await later(3000);
    expect(shownStatus(container)).toBe("Sent");
    const asked = api.listMessages.mock.calls.length;
    await later(30000);
    expect(api.listMessages.mock.calls.length).toBe(asked);
  });

  it("never asks again when nothing is waiting", async () => {
    api.listMessages.mockResolvedValue([message("sent"), { ...message("failed"), id: 2 }]);
    render(
      <MemoryRouter>
        <NotifyCustomerCard ticket={ticket} />
      </MemoryRouter>,
    );
    await settle();
    await later(30000);
    expect(api.listMessages).toHaveBeenCalledTimes(1);
  });

  it("holds a message's whole subject in its tip, and tells the settings link from its text by more than colour", async () => {
    const subject = "Your Battery-powered workshop pressure washer with hose reel is ready for collection";
    api.notifyChannels.mockResolvedValue({ sms_enabled: false, email_enabled: false });
    api.listMessages.mockResolvedValue([{ ...message("sent"), channel: "email", subject }]);
    const { container } = render(
      <MemoryRouter>
        <NotifyCustomerCard ticket={ticket} />
      </MemoryRouter>,
    );
    await settle();
    const cut = container.querySelector("li .truncate")!;
    expect([cut.textContent, cut.getAttribute("title")]).toEqual([subject, subject]);
    const link = container.querySelector("a")!;
    expect(link.textContent).toBe("customer notifications");
    expect(link.className.split(" ")).toContain("underline");
  });

  it.each([
    ["queued", "Twilio 400: The 'To' number is not valid.", "Last try failed, trying again: Twilio 400: The 'To' number is not valid."],
    ["sending", "Twilio 500: ", "Last try failed, trying again: Twilio 500: "],
    ["failed", "Twilio 400: The 'To' number is not valid.", "Twilio 400: The 'To' number is not valid."],
    ["queued", null, null],
    ["sent", null, null],
  ])("shows a %s message's last error (%s)", async (status, error, shown) => {
    api.listMessages.mockResolvedValue([{ ...message(status), error }]);
    const { container } = render(
      <MemoryRouter>
        <NotifyCustomerCard ticket={ticket} />
      </MemoryRouter>,
    );
    await settle();
    expect(container.querySelector("li div.text-danger")?.textContent ?? null).toBe(shown);
  });

  it("reads the log again when the repair changes, so its automatic notice shows at once", async () => {
    const before = { ...(ticket as object), status_key: "in_progress", events: [{}] } as never;
    const after = { ...(ticket as object), status_key: "ready", events: [{}, {}] } as never;
    api.listMessages.mockResolvedValueOnce([]).mockResolvedValue([{ ...message("sent"), id: 7 }]);
    const { container, rerender } = render(
      <MemoryRouter>
        <NotifyCustomerCard ticket={before} />
      </MemoryRouter>,
    );
    await settle();
    expect(container.querySelectorAll("li")).toHaveLength(0);
    rerender(
      <MemoryRouter>
        <NotifyCustomerCard ticket={after} />
      </MemoryRouter>,
    );
    await settle();
    expect(container.querySelectorAll("li")).toHaveLength(1);
  });
});
