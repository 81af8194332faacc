// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, byText, choose, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi } from "../../test/fakeApi";

const api = fakeApi("saveSettings");
vi.mock("../../lib/api", () => ({ api }));
const downscaleImage = vi.fn();
vi.mock("../../lib/image", async (original) => ({
  ...(await original<typeof import("../../lib/image")>()),
  downscaleImage: (...a: unknown[]) => downscaleImage(...a),
}));
const ctx = { settings: {} as Record<string, unknown>, refresh: vi.fn() };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { ShopDetailsCard } = await import("./ShopDetailsCard");
const { toastStore } = await import("../../components/Toast");

const stored = {
  shop_name: "Fixit",
  country: "US",
  currency: "USD",
  currency_symbol: "$",
  tax_label: "Sales Tax",
  tax_rate: 0.0825,
  locale: "en-US",
  trade_preset: "computer",
  item_noun: "",
  item_noun_plural: "",
  setup_complete: true,
  logo: "data:image/jpeg;base64,OLD",
  address: "",
  phone: "",
  email: "",
  website: "",
  tax_id: "",
  expedited_fee_mode: "off",
  expedited_fee_amount: 15,
  expedited_fee_label: "Rush",
  expedited_fee_taxable: false,
  tax_after_discount: false,
  prevent_oversell: false,
};

beforeEach(() => {
  api.saveSettings.mockReset();
  ctx.refresh.mockReset();
  downscaleImage.mockReset();
  ctx.settings = { ...stored };
});
afterEach(cleanup);

describe("shop-details card", () => {
  it("saves the whole record with hidden fee values, the rate as a fraction and a removed logo", async () => {
    api.saveSettings.mockResolvedValue(null);
    ctx.refresh.mockResolvedValue(undefined);
    const { container } = render(<ShopDetailsCard />);
    const rate = container.querySelector("#shop-tax-rate") as HTMLInputElement;
    expect(rate.value).toBe("8.25");
    expect(container.querySelector("#shop-fee-amount")).toBeNull();
    type(rate, "17.5");
    click(button(container, "Remove"));
    click(button(container, "Save changes"));
    await settle();
    expect(api.saveSettings).toHaveBeenCalledWith({ ...stored, tax_rate: 0.175, logo: "" });
    expect(ctx.refresh).toHaveBeenCalled();
    expect(byText(container, " Saved")).not.toBeNull();
    type(container.querySelector("#shop-name"), "Fixit 2");
    expect(byText(container, " Saved")).toBeNull();
  });

  it("a country overwrites edited tax fields; placeholders follow the trade and the singular", () => {
    const { container } = render(<ShopDetailsCard />);
    type(container.querySelector("#shop-tax-label"), "My tax");
    choose(container.querySelector("#shop-country"), "GB");
    expect((container.querySelector("#shop-tax-label") as HTMLInputElement).value).toBe("VAT");
    expect((container.querySelector("#shop-tax-rate") as HTMLInputElement).value).toBe("20");
    expect((container.querySelector("#shop-currency-symbol") as HTMLInputElement).value).toBe("£");
    const one = container.querySelector("#shop-noun-one") as HTMLInputElement;
    const many = container.querySelector("#shop-noun-many") as HTMLInputElement;
    expect([one.placeholder, many.placeholder]).toEqual(["device", "devices"]);
    type(one, "watch");
    expect(many.placeholder).toBe("watches");
  });

  it("a refused save shows the core's text and is not marked saved; an unreadable logo keeps the old one", async () => {
    api.saveSettings.mockRejectedValue("This action requires an Owner sign-in.");
    downscaleImage.mockRejectedValue(new Error("could not load image"));
    const { container } = render(<ShopDetailsCard />);
    click(button(container, "Save changes"));
    await settle();
    expect(toastStore.get().slice(-1)[0]?.msg).toBe("This action requires an Owner sign-in.");
    expect(ctx.refresh).not.toHaveBeenCalled();
    expect(byText(container, " Saved")).toBeNull();

    const input = container.querySelector('[data-testid="logo-input"]') as HTMLInputElement;
    Object.defineProperty(input, "files", { value: [new File(["x"], "x.txt")], configurable: true });
    act(() => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(downscaleImage).toHaveBeenCalledWith(expect.any(File), 512, 0.9);
    expect(toastStore.get().slice(-1)[0]?.msg).toBe("could not load image");
    expect(container.querySelector('img[alt="Shop logo"]')?.getAttribute("src")).toBe("data:image/jpeg;base64,OLD");
  });
});
