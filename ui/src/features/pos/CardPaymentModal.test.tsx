// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, byText, cleanup, click, fire, key, mouseDown, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("notifyChannels", "createCheckout", "checkPayment", "cancelPayment", "sendPaymentLink");
vi.mock("../../lib/api", () => ({ api }));
const openAddress = vi.fn();
vi.mock("../../lib/opener", () => ({ openAddress: (...a: unknown[]) => openAddress(...a) }));
const ctx = { settings: { currency: "GBP", currency_symbol: "£" } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { CardPaymentModal, NOT_CANCELED } = await import("./CardPaymentModal");
const { ConfirmDialog } = await import("../../components/Confirm");
const { toastStore } = await import("../../components/Toast");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const tick = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });
const body = () => document.body;
const dialogs = () => Array.from(document.querySelectorAll<HTMLElement>('[role="dialog"]'));
/** The close question, when it stands over the card dialog. */
const question = () => dialogs().find((d) => d.textContent?.includes("Cancel the card payment?")) ?? null;

function open(over: Partial<Parameters<typeof CardPaymentModal>[0]> = {}) {
  const onClose = vi.fn();
  const onPaid = vi.fn();
  const onSession = vi.fn();
  const onEnded = vi.fn();
  const tree = (shown: boolean) => (
    <>
      <CardPaymentModal
        open={shown}
        amount={12.5}
        description="Invoice #12"
        reference="invoice:12"
        customerPhone="555 0101"
        customerEmail={null}
        onClose={onClose}
        onPaid={onPaid}
        onSession={onSession}
        onEnded={onEnded}
        {...over}
      />
      <ConfirmDialog />
    </>
  );
  const r = render(tree(true));
  return { ...r, onClose, onPaid, onSession, onEnded, hide: () => r.rerender(tree(false)) };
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

  it("closing while it waits asks first, by the ×, Escape or a press outside; keeping it waits on", async () => {
    const { onClose, onSession, hide } = open();
    // While the checkout is being created, nothing closes it: a checkout nothing shows is never started.
    click(body().querySelector('[aria-label="Close"]')!);
    expect(onClose).not.toHaveBeenCalled();
    await settle();
    expect(onSession).toHaveBeenCalledWith({ session_id: "cs_9", url: "https://pay.example/cs_9" });
    const card = dialogs()[0];
    const closers: [string, () => void][] = [
      ["×", () => click(card.querySelector('[aria-label="Close"]')!)],
      ["Escape", () => fire(window, key("Escape"))],
      ["a press outside", () => fire(card.parentElement!, mouseDown())],
    ];
    api.checkPayment.mockResolvedValue("pending");
    for (const [how, close] of closers) {
      close();
      await tick(0);
      await settle();
      expect(question()?.textContent, how).toContain("The customer hasn't paid the £12.50 yet.");
      // The question holds the focus; Escape there answers it, keeping the payment.
      expect(question()!.contains(document.activeElement), how).toBe(true);
      fire(window, key("Escape"));
      await tick(0);
      await settle();
      expect(question(), how).toBeNull();
      expect(byText(body(), "Waiting for payment…"), how).not.toBeNull();
    }
    await tick(3000);
    await settle();
    expect(api.checkPayment).toHaveBeenCalledWith("cs_9");
    expect(api.cancelPayment).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();

    // The screen left while the question stands takes the question with it, cancelling nothing.
    click(card.querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    expect(question()).not.toBeNull();
    hide();
    await settle();
    expect(question()).toBeNull();
    expect(api.cancelPayment).not.toHaveBeenCalled();
  });

  it("cancelling expires the checkout and ends the wait; a paid answer goes to the paid-meanwhile callback", async () => {
    api.cancelPayment.mockResolvedValue("canceled");
    const first = open();
    await settle();
    click(body().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    click(button(question()!, "Cancel payment"));
    await settle();
    expect(api.cancelPayment).toHaveBeenCalledWith("cs_9");
    expect(first.onEnded).toHaveBeenCalledTimes(1);
    expect(first.onClose).toHaveBeenCalledTimes(1);
    first.unmount();
    await tick(9000);
    expect(api.checkPayment).not.toHaveBeenCalled();

    api.cancelPayment.mockResolvedValue("paid");
    const onPaidMeanwhile = vi.fn();
    const second = open({ onPaidMeanwhile });
    await settle();
    fire(window, key("Escape"));
    await tick(0);
    await settle();
    click(button(question()!, "Cancel payment"));
    await settle();
    expect(onPaidMeanwhile).toHaveBeenCalledTimes(1);
    expect(second.onClose).toHaveBeenCalledTimes(1);
    expect(second.onEnded).not.toHaveBeenCalled();
    expect(second.onPaid).not.toHaveBeenCalled();
  });

  it("without a paid-meanwhile callback, a checkout paid before it could be cancelled is taken as paid", async () => {
    api.cancelPayment.mockResolvedValue("paid");
    const { onPaid, onClose, onEnded } = open();
    await settle();
    click(body().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    click(button(question()!, "Cancel payment"));
    await settle();
    expect(byText(body(), "Payment received")).not.toBeNull();
    await tick(900);
    await settle();
    expect(onPaid).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onEnded).not.toHaveBeenCalled();
  });

  it.each([
    ["the service keeps it open", () => api.cancelPayment.mockResolvedValue("pending"), NOT_CANCELED],
    [
      "the service is silent: the core's own text",
      () => api.cancelPayment.mockRejectedValue(new Error("The card service didn't answer in 30 seconds; the payment is still waiting.")),
      "The card service didn't answer in 30 seconds; the payment is still waiting.",
    ],
  ])("a cancel that doesn't go through keeps the dialog waiting and says so: %s", async (_how, answer, said) => {
    answer();
    api.checkPayment.mockResolvedValue("pending");
    const { onClose, onEnded } = open();
    await settle();
    click(body().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    click(button(question()!, "Cancel payment"));
    await settle();
    expect(body().querySelector('[role="alert"]')?.textContent).toBe(said);
    expect(byText(body(), "Waiting for payment…")).not.toBeNull();
    await tick(3000);
    await settle();
    expect(api.checkPayment).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    expect(onEnded).not.toHaveBeenCalled();
  });

  it("while the close question stands nothing is polled; kept waiting, the dialog sees the payment", async () => {
    const { onPaid } = open();
    await settle();
    click(body().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    api.checkPayment.mockResolvedValue("paid");
    await tick(9000);
    await settle();
    expect(api.checkPayment).not.toHaveBeenCalled();
    expect(question()).not.toBeNull();
    click(button(question()!, "Keep waiting"));
    await settle();
    await tick(3000);
    await settle();
    expect(byText(body(), "Payment received")).not.toBeNull();
    await tick(900);
    await settle();
    expect(onPaid).toHaveBeenCalledTimes(1);
    expect(api.cancelPayment).not.toHaveBeenCalled();
  });

  it("can be left while a cancel waits on a silent card service, and once the service is silent the checkout can be given up", async () => {
    api.checkPayment.mockResolvedValue("pending");
    let refuse!: (e: Error) => void;
    api.cancelPayment.mockReturnValue(new Promise((_, no) => (refuse = no)));
    const first = open();
    await settle();
    click(body().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    click(button(question()!, "Cancel payment"));
    await settle();
    expect(byText(body(), "Canceling the payment…")).not.toBeNull();
    // The × leaves at once: the checkout keeps waiting with what it is for.
    click(body().querySelector('[aria-label="Close"]')!);
    await settle();
    expect(first.onClose).toHaveBeenCalledTimes(1);
    expect(first.onEnded).not.toHaveBeenCalled();
    expect(question()).toBeNull();
    await act(async () => refuse(new Error("late")));
    first.unmount();

    // Opened again on it: the core's own words, then a question naming the amount.
    const silent = "The card service didn't answer in 30 seconds; the payment is still waiting.";
    api.cancelPayment.mockRejectedValue(new Error(silent));
    const again = open({ session: { session_id: "cs_9", url: "https://pay.example/cs_9", status: "pending", amount: 1250 } });
    await settle();
    click(body().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    click(button(question()!, "Cancel payment"));
    await settle();
    expect(body().querySelector('[role="alert"]')?.textContent).toBe(silent);
    click(button(body(), "Stop waiting…"));
    await settle();
    const stop = dialogs().find((d) => d.textContent?.includes("Stop waiting for the card payment?"))!;
    expect(stop.textContent).toContain(silent);
    expect(stop.textContent).toContain("The customer may still pay the £12.50");
    click(button(stop, "Stop waiting for £12.50"));
    await settle();
    expect(again.onEnded).toHaveBeenCalledTimes(1);
    expect(again.onClose).toHaveBeenCalledTimes(1);
    expect(api.createCheckout).toHaveBeenCalledTimes(1);
  });

  it("a checkout the core found paid meanwhile is paid at once: nothing waits, nothing polls", async () => {
    api.createCheckout.mockResolvedValue({ session_id: "cs_3", url: "https://pay.example/cs_3", status: "paid", amount: 1250 });
    const { onPaid, onSession, onClose } = open();
    await settle();
    expect(onSession).toHaveBeenCalledTimes(1);
    expect(byText(body(), "Payment received")).not.toBeNull();
    await tick(900);
    await settle();
    expect(onPaid).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(api.checkPayment).not.toHaveBeenCalled();
  });

  it("shows again a checkout it is given, without starting one; a checkout failure shows its text", async () => {
    api.checkPayment.mockResolvedValue("pending");
    const { onSession, unmount } = open({ session: { session_id: "cs_4", url: "https://pay.example/cs_4", status: "pending", amount: 1250 } });
    await settle();
    expect(byText(body(), "Waiting for payment…")).not.toBeNull();
    await tick(3000);
    await settle();
    expect(api.createCheckout).not.toHaveBeenCalled();
    expect(onSession).not.toHaveBeenCalled();
    expect(api.checkPayment).toHaveBeenCalledWith("cs_4");
    openAddress.mockResolvedValue(true);
    click(button(body(), "Open payment page"));
    expect(openAddress).toHaveBeenCalledWith("https://pay.example/cs_4");
    unmount();

    api.createCheckout.mockRejectedValue(new Error("Card payments aren't set up (Settings → Card payments)."));
    const { onClose } = open();
    await settle();
    expect(byText(body(), "Card payments aren't set up (Settings → Card payments).")).not.toBeNull();
    click(button(body(), "Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("an expired session ends the wait without calling back", async () => {
    const { onPaid, onEnded } = open();
    await settle();
    api.checkPayment.mockResolvedValue("canceled");
    await tick(3000);
    await settle();
    expect(byText(body(), "Payment was canceled or expired.")).not.toBeNull();
    await tick(6000);
    expect(api.checkPayment).toHaveBeenCalledTimes(1);
    expect(onPaid).not.toHaveBeenCalled();
    expect(onEnded).toHaveBeenCalledTimes(1);
  });
});
