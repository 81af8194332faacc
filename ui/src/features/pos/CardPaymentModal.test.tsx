// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, byText, cleanup, click, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("notifyChannels", "createCheckout", "checkPayment", "sendPaymentLink");
vi.mock("../../lib/api", () => ({ api }));
const openAddress = vi.fn();
vi.mock("../../lib/opener", () => ({ openAddress: (...a: unknown[]) => openAddress(...a) }));
const ctx = { settings: { currency: "GBP", currency_symbol: "£" } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { CardPaymentModal } = await import("./CardPaymentModal");
const { toastStore } = await import("../../components/Toast");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const tick = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });
const body = () => document.body;

function open(over: Partial<Parameters<typeof CardPaymentModal>[0]> = {}) {
  const onClose = vi.fn();
  const onPaid = vi.fn();
  const r = render(
    <CardPaymentModal
      open
      amount={12.5}
      description="Invoice #12"
      reference="invoice:12"
      customerPhone="555 0101"
      customerEmail={null}
      onClose={onClose}
      onPaid={onPaid}
      {...over}
    />,
  );
  return { ...r, onClose, onPaid };
}

beforeEach(() => {
  resetFakes(api);
  openAddress.mockReset();
  api.notifyChannels.mockResolvedValue({ email_enabled: true, sms_enabled: true });
  api.createCheckout.mockResolvedValue({ session_id: "cs_9", url: "https://pay.example/cs_9" });
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("card-payment dialog", () => {
  it("creates the checkout in the shop's currency and offers only the channels the customer can be reached on", async () => {
    const { container } = open();
    expect(byText(body(), "Creating secure payment…")).not.toBeNull();
    await settle();
    expect(api.createCheckout).toHaveBeenCalledWith(12.5, "GBP", "Invoice #12", "invoice:12");
    expect(container.ownerDocument.body.textContent).toContain("Amount£12.50");
    expect(button(body(), "Text link")).toBeDefined();
    expect(button(body(), "Email link")).toBeUndefined();
    expect(byText(body(), "Waiting for payment…")).not.toBeNull();

    api.sendPaymentLink.mockRejectedValueOnce(new Error("Twilio 400: bad number"));
    click(button(body(), "Text link"));
    await settle();
    expect(api.sendPaymentLink).toHaveBeenCalledWith("sms", "555 0101", "https://pay.example/cs_9");
    expect(lastNotice()).toBe("Couldn't text link: Twilio 400: bad number");

    openAddress.mockResolvedValue(true);
    click(button(body(), "Open payment page"));
    expect(openAddress).toHaveBeenCalledWith("https://pay.example/cs_9");
  });

  it("keeps polling through a failed poll, then calls back 900 ms after paid and closes after the callback", async () => {
    let finish!: () => void;
    const onPaid = vi.fn(() => new Promise<void>((done) => (finish = done)));
    const { onClose } = open({ onPaid });
    await settle();
    api.checkPayment.mockRejectedValueOnce(new Error("timeout")).mockResolvedValueOnce("pending").mockResolvedValue("paid");
    await tick(3000);
    await settle();
    await tick(3000);
    await settle();
    expect(byText(body(), "Waiting for payment…")).not.toBeNull();
    await tick(3000);
    await settle();
    expect(api.checkPayment).toHaveBeenCalledTimes(3);
    expect(api.checkPayment).toHaveBeenCalledWith("cs_9");
    expect(byText(body(), "Payment received")).not.toBeNull();
    await tick(899);
    expect(onPaid).not.toHaveBeenCalled();
    await tick(1);
    expect(onPaid).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => finish());
    await settle();
    expect(onClose).toHaveBeenCalledTimes(1);
    await tick(6000);
    expect(api.checkPayment).toHaveBeenCalledTimes(3);
  });

  it("a paid callback that fails leaves the dialog open with its text, polling stopped, until it is closed", async () => {
    const onPaid = vi.fn(() => Promise.reject(new Error("The card was charged £12.50, but the sale wasn't recorded: no")));
    const { onClose } = open({ onPaid });
    await settle();
    api.checkPayment.mockResolvedValue("paid");
    await tick(3000);
    await settle();
    await tick(900);
    await settle();
    expect(onPaid).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    expect(body().querySelector('[role="alert"]')?.textContent).toBe(
      "The card was charged £12.50, but the sale wasn't recorded: no",
    );
    await tick(9000);
    expect(api.checkPayment).toHaveBeenCalledTimes(1);
    expect(onPaid).toHaveBeenCalledTimes(1);
    click(button(body(), "Close")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closing while it waits stops the polling; a checkout failure shows its text", async () => {
    const { onClose, unmount } = open();
    await settle();
    click(body().querySelector('[aria-label="Close"]')!);
    expect(onClose).toHaveBeenCalled();
    unmount();
    await tick(9000);
    expect(api.checkPayment).not.toHaveBeenCalled();

    api.createCheckout.mockRejectedValue(new Error("Card payments aren't set up (Settings → Card payments)."));
    open();
    await settle();
    expect(byText(body(), "Card payments aren't set up (Settings → Card payments).")).not.toBeNull();
    expect(button(body(), "Close")).toBeDefined();
  });

  it("an expired session ends the wait without calling back", async () => {
    const { onPaid } = open();
    await settle();
    api.checkPayment.mockResolvedValue("canceled");
    await tick(3000);
    await settle();
    expect(byText(body(), "Payment was canceled or expired.")).not.toBeNull();
    await tick(6000);
    expect(api.checkPayment).toHaveBeenCalledTimes(1);
    expect(onPaid).not.toHaveBeenCalled();
  });
});
