// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, byText, choose, cleanup, click, render, settle, type } from "../test/dom";
import { fakeApi, resetFakes, type Answer } from "../test/fakeApi";

const api = fakeApi("listEmployees", "signInEmployee", "saveSettings", "seedTradePreset", "createEmployee");
vi.mock("../lib/api", () => ({ api }));

const ctx = {
  settings: {} as Record<string, unknown>,
  signIn: vi.fn(),
  refresh: vi.fn(),
};
vi.mock("../lib/appContext", () => ({ useApp: () => ctx }));

const { SignInScreen } = await import("../features/staff/SignInScreen");
const { SetupWizard } = await import("../features/setup/SetupWizard");

const employee = (id: number, name: string, extra: object = {}) => ({
  id,
  name,
  role: "technician",
  has_pin: false,
  active: true,
  permissions: {},
  avatar: "",
  locked: false,
  ...extra,
});

beforeEach(() => {
  resetFakes(api);
  ctx.signIn.mockReset();
  ctx.refresh.mockReset();
});
afterEach(cleanup);

describe("sign-in screen", () => {
  it("lists enabled staff only and signs a password-less employee in once, however often clicked", async () => {
    const ann = employee(1, "Ann", { role: "owner" });
    api.listEmployees.mockResolvedValue([ann, employee(2, "Bob"), employee(3, "Cy", { active: false }), employee(4, "Di")]);
    let answer!: (e: Answer<"signInEmployee">) => void;
    api.signInEmployee.mockReturnValue(new Promise((r) => (answer = r)));
    const { container } = render(<SignInScreen />);
    await settle();
    const tiles = Array.from(container.querySelectorAll("button"));
    expect(tiles.map((b) => b.textContent)).toEqual(["AAnnOwner", "BBobTechnician", "DDiTechnician"]);

    click(tiles[0]);
    click(tiles[0]);
    expect(api.signInEmployee).toHaveBeenCalledTimes(1);
    expect(api.signInEmployee).toHaveBeenCalledWith(1, null);
    answer(ann);
    await settle();
    expect(ctx.signIn).toHaveBeenCalledWith(ann);
  });

  it("asks for a password, sends it untrimmed and shows the refusal until the next keystroke", async () => {
    api.listEmployees.mockResolvedValue([employee(7, "Kim", { has_pin: true })]);
    api.signInEmployee.mockRejectedValue("Incorrect password.");
    const { container } = render(<SignInScreen />);
    await settle();
    click(container.querySelector("button")!);
    expect(container.querySelector("h1")?.textContent).toBe("Kim");
    expect(api.signInEmployee).not.toHaveBeenCalled();
    const signIn = button(container, "Sign in");
    expect(signIn.disabled).toBe(true);

    type(container.querySelector('input[type="password"]'), " pw ");
    act(() => signIn.form!.requestSubmit());
    await settle();
    expect(api.signInEmployee).toHaveBeenCalledWith(7, " pw ");
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("Incorrect password.");
    expect(ctx.signIn).not.toHaveBeenCalled();

    type(container.querySelector('input[type="password"]'), " pw x");
    expect(container.querySelector('[role="alert"]')).toBeNull();

    click(byText(container, " Choose a different user")!.closest("button")!);
    expect(container.querySelector("h1")?.textContent).toBe("Who’s using Tavrel?");
  });
});

describe("first-run set-up", () => {
  const defaults = {
    shop_name: "My Tavrel",
    country: "US",
    currency: "USD",
    currency_symbol: "$",
    tax_label: "Sales Tax",
    tax_rate: 0,
    locale: "en-US",
    trade_preset: "generic",
    setup_complete: false,
  };

  async function walkToLastStep(country?: string) {
    ctx.settings = { ...defaults, tax_after_discount: false };
    const r = render(<SetupWizard />);
    type(r.container.querySelector("#setup-shop-name"), " Fixit ");
    if (country) choose(r.container.querySelector("#setup-country"), country);
    click(button(r.container, "Continue"));
    click(Array.from(r.container.querySelectorAll("button")).find((b) => b.textContent?.startsWith("Computer"))!);
    click(button(r.container, "Continue"));
    type(r.container.querySelector("#setup-owner-name"), "  Sam Taylor ");
    return r;
  }

  it("saves, seeds, creates the owner, refreshes and signs in, in that order", async () => {
    const order: string[] = [];
    const owner = employee(5, "Sam Taylor", { role: "owner" });
    api.saveSettings.mockImplementation(async () => (order.push("save"), null));
    api.seedTradePreset.mockImplementation(async () => (order.push("seed"), null));
    api.createEmployee.mockImplementation(async () => (order.push("create"), 5));
    ctx.refresh.mockImplementation(async () => void order.push("refresh"));
    api.signInEmployee.mockImplementation(async () => (order.push("signin"), owner));
    const { container } = await walkToLastStep();
    click(button(container, "Finish setup"));
    await settle();

    expect(order).toEqual(["save", "seed", "create", "refresh", "signin"]);
    // The country's rule for discounts comes with it, as its rate does.
    expect(api.saveSettings).toHaveBeenCalledWith({
      ...defaults,
      shop_name: " Fixit ",
      trade_preset: "computer",
      tax_after_discount: true,
      setup_complete: true,
    });
    expect(api.seedTradePreset).toHaveBeenCalledWith("computer");
    expect(api.createEmployee).toHaveBeenCalledWith({ name: "Sam Taylor", role: "owner" });
    expect(api.signInEmployee).toHaveBeenCalledWith(5, null);
    expect(ctx.signIn).toHaveBeenCalledWith(owner);
  });

  it("saves the chosen country's preset with its rule for discounts", async () => {
    api.saveSettings.mockResolvedValue(null);
    api.seedTradePreset.mockResolvedValue(null);
    api.createEmployee.mockResolvedValue(5);
    api.signInEmployee.mockResolvedValue(employee(5, "Sam Taylor", { role: "owner" }));
    const { container } = await walkToLastStep("GB");
    click(button(container, "Finish setup"));
    await settle();
    expect(api.saveSettings).toHaveBeenCalledWith(
      expect.objectContaining({ country: "GB", currency: "GBP", tax_label: "VAT", tax_rate: 0.2, tax_after_discount: true }),
    );
  });

  it("stops at the first failing call and stays on the last step, ready to try again", async () => {
    api.saveSettings.mockResolvedValue(null);
    api.seedTradePreset.mockRejectedValue("database error: disk I/O error");
    const { container } = await walkToLastStep();
    click(button(container, "Finish setup"));
    await settle();

    expect(api.createEmployee).not.toHaveBeenCalled();
    expect(ctx.refresh).not.toHaveBeenCalled();
    expect(ctx.signIn).not.toHaveBeenCalled();
    expect(byText(container, "Step 3 of 3: First user")).not.toBeNull();
    expect(button(container, "Finish setup").disabled).toBe(false);
    expect((container.querySelector("#setup-owner-name") as HTMLInputElement).value).toBe("  Sam Taylor ");
  });
});
