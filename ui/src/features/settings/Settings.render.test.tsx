// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router-dom";
import { button, cleanup, click, render, settle, type } from "../../test/dom";

// Every command answers an empty list unless an answer is named here: enough for each card to
// draw itself.
const answers: Record<string, unknown> = {
  getSignatureTerms: { intake: "I authorise {shop} to repair it.", pickup: "Collected from {shop}." },
  getPaymentConfig: { enabled: false, secret_key: "", secret_key_set: false },
  getNotifyConfig: { email_enabled: false, sms_enabled: false },
  getNotifyTemplates: {},
};
const calls: [string, unknown[]][] = [];
const api = new Proxy(
  {},
  {
    get: (_t, name: string) =>
      (...args: unknown[]) => {
        calls.push([name, args]);
        return Promise.resolve(name in answers ? answers[name] : []);
      },
  },
);
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/updater", async (original) => ({
  ...(await original<typeof import("../../lib/updater")>()),
  getAppVersion: () => Promise.resolve("1.0.0"),
  useUpdater: () => ({ state: { phase: "idle" }, checkNow: vi.fn(), installNow: vi.fn() }),
}));
const owner = { id: 1, name: "Olive", role: "owner", permissions: {} };
const ctx = {
  currentUser: owner,
  settings: { shop_name: "Fixit", currency_symbol: "$", tax_label: "Tax", tax_rate: 0.1, trade_preset: "computer" },
  refresh: vi.fn(),
};
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { Settings } = await import("./Settings");
const { screenRoutes } = await import("../../app/routes");

afterEach(() => {
  cleanup();
  calls.length = 0;
  ctx.currentUser = owner;
});

async function openSettings() {
  const r = render(
    <MemoryRouter>
      <Settings />
    </MemoryRouter>,
  );
  await settle();
  return r.container;
}

describe("Settings screen", () => {
  it("has a card under every section the search box offers", async () => {
    const container = await openSettings();
    const sections = (screenRoutes.find((r) => r.path === "/settings")?.search ?? []).flatMap((w) =>
      w.query ? [new URLSearchParams(w.query).get("section") ?? ""] : [],
    );
    expect(sections).toContain("signatures");
    for (const section of sections) expect(container.querySelector(`[id="${section}"]`), section).not.toBeNull();
  });

  // Every card but the notifications, card-payments and backups cards, the import card too,
  // shows for everyone who reaches the screen.
  const forEveryone = ["updates", "shop-details", "appearance", "staff", "import", "signatures", "item-types", "templates"];
  it.each([
    ["owner", ["updates", "shop-details", "appearance", "staff", "import", "notifications", "signatures", "payments", "item-types", "templates", "backups"]],
    ["manager", forEveryone],
    ["technician", forEveryone],
  ])("shows the %s the cards in their order", async (role, expected) => {
    ctx.currentUser = { ...owner, role };
    const container = await openSettings();
    const cards = Array.from(container.firstElementChild!.children).flatMap((el) => (el.id ? [el.id] : []));
    expect(cards).toEqual(expected);
    expect(container.querySelector("#import")?.textContent).toContain("Import customers");
  });

  it("shows the loaded signature terms and saves both texts", async () => {
    const container = await openSettings();
    const card = container.querySelector<HTMLElement>("#signatures")!;
    const [intake, pickup] = Array.from(card.querySelectorAll("textarea"));
    expect([intake.value, pickup.value]).toEqual(["I authorise {shop} to repair it.", "Collected from {shop}."]);
    expect([intake.rows, pickup.rows]).toEqual([4, 3]);

    type(pickup, "Signed out by {shop}.");
    click(button(card, "Save terms"));
    await settle();
    expect(calls.filter(([n]) => n === "saveSignatureTerms").map(([, a]) => a)).toEqual([
      [{ intake: "I authorise {shop} to repair it.", pickup: "Signed out by {shop}." }],
    ]);
    expect(button(card, "Saved")).toBeTruthy();
    type(intake, "Changed.");
    expect(button(card, "Save terms")).toBeTruthy();
  });
});
