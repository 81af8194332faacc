// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { button, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("getNotifyConfig", "getNotifyTemplates", "saveNotifyConfig", "sendTestNotification");
vi.mock("../../lib/api", () => ({ api }));
const ctx = { currentUser: { id: 1, role: "owner" } as null | { id: number; role: string }, settings: { trade_preset: "computer" } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { NotificationsCard } = await import("./NotificationsCard");
const { toastStore } = await import("../../components/Toast");
const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;

const stored = {
  email_enabled: true,
  email_from: "Shop <a@b.c>",
  smtp_host: "mail.example.com",
  smtp_port: 465,
  smtp_user: "shop",
  smtp_pass: "",
  smtp_pass_set: true,
  smtp_starttls: false,
  sms_enabled: false,
  twilio_sid: "",
  twilio_token: "",
  twilio_token_set: false,
  sms_from: "",
  auto_notify_ready: true,
  auto_notify_received: false,
  auto_notify_appointment: false,
};
const templates = { ready: { sms: "Hi {customer}", email_subject: "Ready", email_body: "{device} is ready" } };

async function shown(changes: Partial<typeof stored> = {}) {
  api.getNotifyConfig.mockResolvedValue({ ...stored, ...changes });
  api.getNotifyTemplates.mockResolvedValue(structuredClone(templates));
  const r = render(<NotificationsCard />);
  await settle();
  return r.container;
}
const input = (c: HTMLElement, label: string) => {
  const l = Array.from(c.querySelectorAll("label")).find((x) => x.textContent === label)!;
  return document.getElementById(l.htmlFor) as HTMLInputElement;
};

beforeEach(() => {
  resetFakes(api);
  ctx.currentUser = { id: 1, role: "owner" };
});
afterEach(cleanup);

describe("notifications card", () => {
  it("shows nothing to a non-owner and asks for nothing", async () => {
    ctx.currentUser = { id: 2, role: "manager" };
    const { container } = render(<NotificationsCard />);
    await settle();
    expect(container.innerHTML).toBe("");
    expect(api.getNotifyConfig).not.toHaveBeenCalled();
  });

  it("keeps a saved password out of the form and sends it blank, with a cleared port as 0", async () => {
    const c = await shown();
    const pass = input(c, "Password");
    expect(pass.value).toBe("");
    expect(pass.placeholder).toBe("Saved — leave blank to keep");
    type(input(c, "Port"), "");
    expect(input(c, "Port").placeholder).toBe("465");
    api.saveNotifyConfig.mockResolvedValue(null);
    click(button(c, "Save notifications"));
    await settle();
    // The settings and the templates go in one call, so the core stores both or neither.
    expect(api.saveNotifyConfig).toHaveBeenCalledWith(
      expect.objectContaining({ smtp_pass: "", smtp_port: 0, email_enabled: true }),
      templates,
    );
    expect(api.saveNotifyConfig.mock.calls[0][0]).not.toHaveProperty("smtp_pass_set");
    expect(button(c, "Saved")).toBeTruthy();
  });

  it("a new password is sent once and the field is blank again after the save", async () => {
    const c = await shown();
    type(input(c, "Password"), "s3cret");
    api.saveNotifyConfig.mockResolvedValue(null);
    click(button(c, "Save notifications"));
    await settle();
    expect((api.saveNotifyConfig.mock.calls[0][0] as { smtp_pass: string }).smtp_pass).toBe("s3cret");
    expect(input(c, "Password").value).toBe("");
  });

  it("shows the core's refusal of a save and keeps the card unsaved", async () => {
    const c = await shown();
    api.saveNotifyConfig.mockRejectedValue("database error: disk full");
    click(button(c, "Save notifications"));
    await settle();
    expect(api.saveNotifyConfig).toHaveBeenCalledTimes(1);
    expect(lastNotice()).toBe("database error: disk full");
    expect(button(c, "Save notifications").disabled).toBe(false);
  });

  it("counts an e-mail subject and refuses one over 200 characters, naming its template, before any call", async () => {
    const c = await shown();
    click(button(c, "Message templates"));
    expect(c.textContent).toContain("5 / 200 characters");
    // Characters as the core counts them: an emoji is one.
    type(input(c, "Email subject"), "😀".repeat(200));
    expect(c.textContent).toContain("200 / 200 characters");
    api.saveNotifyConfig.mockResolvedValue(null);
    click(button(c, "Save notifications"));
    await settle();
    expect(api.saveNotifyConfig).toHaveBeenCalledTimes(1);
    type(input(c, "Email subject"), "s".repeat(201));
    expect(c.textContent).toContain("201 / 200 characters");
    click(button(c, "Save notifications"));
    await settle();
    expect(api.saveNotifyConfig).toHaveBeenCalledTimes(1);
    expect(lastNotice()).toBe("Ready for pickup: Email subject is too long (at most 200 characters).");
  });

  it("refuses a blank test recipient without a call, and reports a sender's failure", async () => {
    const c = await shown();
    expect(button(c, "Test SMS").disabled).toBe(true);
    type(c.querySelector('input[placeholder="phone or email"]'), "   ");
    click(button(c, "Test email"));
    await settle();
    expect(api.sendTestNotification).not.toHaveBeenCalled();
    expect(lastNotice()).toBe("Enter a phone number or email above to send a test to.");
    type(c.querySelector('input[placeholder="phone or email"]'), " a@b.c ");
    api.sendTestNotification.mockRejectedValueOnce("email not configured").mockResolvedValueOnce(null);
    click(button(c, "Test email"));
    await settle();
    expect(api.sendTestNotification).toHaveBeenCalledWith("email", "a@b.c");
    expect(lastNotice()).toBe("Couldn't send: email not configured");
    click(button(c, "Test email"));
    await settle();
    expect(lastNotice()).toBe("Test email sent.");
  });

  it.each([
    ["email", "Test email", "Test SMS"],
    ["sms", "Test SMS", "Test email"],
  ])("shows a test %s sending and takes no second press until the answer", async (channel, pressed, other) => {
    const c = await shown({ sms_enabled: true });
    type(c.querySelector('input[placeholder="phone or email"]'), "a@b.c");
    let answer!: (v: null) => void;
    api.sendTestNotification.mockImplementation(() => new Promise((r) => (answer = r)));
    click(button(c, pressed));
    await settle();
    expect(button(c, pressed)).toBeUndefined();
    expect(button(c, "Sending…").disabled).toBe(true);
    expect(button(c, other).disabled).toBe(true);
    click(button(c, "Sending…"));
    click(button(c, other));
    await settle();
    expect(api.sendTestNotification.mock.calls).toEqual([[channel, "a@b.c"]]);

    answer(null);
    await settle();
    expect(lastNotice()).toBe(`${pressed} sent.`);
    expect(button(c, pressed).disabled).toBe(false);
    expect(button(c, other).disabled).toBe(false);
  });

  it("shows the loaded templates with the counter and warns of a placeholder the event cannot fill", async () => {
    const c = await shown();
    click(button(c, "Message templates"));
    expect(c.textContent).toContain("Ready for pickup");
    expect(c.textContent).not.toContain("Appointment reminder");
    // Characters, though "{" and "}" take two places each of the GSM alphabet.
    expect(c.textContent).toContain("13 chars · 1 SMS segment");
    const sms = input(c, "SMS") as unknown as HTMLTextAreaElement;
    type(sms, "<b>{eta}</b>");
    expect(c.querySelector('[role="alert"]')?.textContent).toBe(
      "Unknown placeholder: {eta} — this won't be filled in and will be sent as-is.",
    );
    expect(c.querySelector("b")).toBeNull();
  });

  it("tests what the card shows: unsaved changes are saved first, and a refused save sends no test", async () => {
    const c = await shown();
    const to = c.querySelector('input[placeholder="phone or email"]');
    type(to, "a@b.c");
    api.saveNotifyConfig.mockResolvedValue(null);
    api.sendTestNotification.mockResolvedValue(null);
    // Nothing changed: the stored settings are what the card shows.
    click(button(c, "Test email"));
    await settle();
    expect(api.saveNotifyConfig).not.toHaveBeenCalled();
    expect(api.sendTestNotification).toHaveBeenCalledTimes(1);

    type(input(c, "SMTP host"), "wrong.example.com");
    expect(c.textContent).toContain("A test saves your changes first.");
    const order: string[] = [];
    api.saveNotifyConfig.mockImplementation(async () => (order.push("save"), null));
    api.sendTestNotification.mockImplementation(async () => (order.push("test"), null));
    click(button(c, "Test email"));
    await settle();
    expect(order).toEqual(["save", "test"]);
    expect(api.saveNotifyConfig).toHaveBeenLastCalledWith(expect.objectContaining({ smtp_host: "wrong.example.com" }), templates);
    expect(c.textContent).not.toContain("A test saves your changes first.");

    type(input(c, "SMTP host"), "mail.example.com");
    api.saveNotifyConfig.mockRejectedValue("database error: disk full");
    click(button(c, "Test email"));
    await settle();
    expect(api.sendTestNotification).toHaveBeenCalledTimes(2);
    expect(lastNotice()).toBe("Couldn't save: database error: disk full");
    expect(button(c, "Test email").disabled).toBe(false);
  });

  it("a test still on its way when Settings is left shows again on coming back, and no second one starts", async () => {
    let c = await shown({ sms_enabled: true });
    type(c.querySelector('input[placeholder="phone or email"]'), "a@b.c");
    let answer!: (v: null) => void;
    api.sendTestNotification.mockImplementation(() => new Promise((r) => (answer = r)));
    click(button(c, "Test email"));
    await settle();
    cleanup();

    c = await shown({ sms_enabled: true });
    type(c.querySelector('input[placeholder="phone or email"]'), "a@b.c");
    expect(button(c, "Sending…").disabled).toBe(true);
    expect(button(c, "Test SMS").disabled).toBe(true);
    click(button(c, "Test SMS"));
    await settle();
    expect(api.sendTestNotification.mock.calls).toEqual([["email", "a@b.c"]]);

    answer(null);
    await settle();
    expect(lastNotice()).toBe("Test email sent.");
    expect(button(c, "Test email").disabled).toBe(false);
    expect(button(c, "Test SMS").disabled).toBe(false);
  });
});
