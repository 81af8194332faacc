import { describe, expect, it } from "vitest";
import { currencyLine, stepFilled, type ShopForm } from "./SetupWizard";
import { applyCountryPreset, countryPresets, newShopCountry } from "../../lib/countries";
import { shownFigures } from "../../components/lines/figures";

const preset = (code: string) => countryPresets.find((p) => p.country === code)!;

const defaults = {
  shop_name: "My Tavrel",
  country: "US",
  currency: "USD",
  currency_symbol: "$",
  tax_label: "Sales Tax",
  tax_rate: 0,
  locale: "en-US",
  trade_preset: "generic",
  item_noun: "",
  item_noun_plural: "",
  setup_complete: false,
  logo: "",
  address: "1 High St",
  phone: "",
  email: "",
  website: "",
  tax_id: "",
  expedited_fee_mode: "off",
  expedited_fee_amount: 0,
  expedited_fee_label: "Expedited service",
  expedited_fee_taxable: true,
  tax_after_discount: false,
  prevent_oversell: false,
} as ShopForm;

describe("country presets", () => {
  it("replace the six country fields and nothing else", () => {
    const gb = applyCountryPreset({ ...defaults, tax_label: "edited", shop_name: "Fixit" }, preset("GB"));
    expect(gb).toEqual({
      ...defaults,
      shop_name: "Fixit",
      country: "GB",
      currency: "GBP",
      currency_symbol: "£",
      tax_label: "VAT",
      tax_rate: 0.2,
      locale: "en-GB",
    });
  });

  it.each([
    ["US", "Sets your currency (USD) and Sales Tax rate (0%). You can change these anytime in Settings."],
    ["GB", "Sets your currency (GBP) and VAT rate (20%). You can change these anytime in Settings."],
    ["BB", "Sets your currency (BBD) and VAT rate (17.5%). You can change these anytime in Settings."],
    ["BZ", "Sets your currency (BZD) and GST rate (12.5%). You can change these anytime in Settings."],
  ])("currency line for %s", (code, line) => {
    const form = applyCountryPreset(defaults, preset(code));
    expect(currencyLine(form)).toBe(line);
  });

  it("name every country's rate with the decimals it has, not rounded to a whole percent", () => {
    const shown = countryPresets.map((p) => [p.country, /rate \(([^)]*)\)/.exec(currencyLine(applyCountryPreset(defaults, p)))?.[1]]);
    // The rate as a person writes it: the stored fraction in percent, through 12 significant digits.
    const stored = countryPresets.map((p) => [p.country, `${Number((p.tax_rate * 100).toPrecision(12))}%`]);
    expect(shown).toEqual(stored);
  });

  it("start a new shop taxing what the customer pays; a country changed in Settings keeps the shop's rule", () => {
    // Every country offered taxes the price after the shop's own discount.
    expect(countryPresets.filter((p) => !p.tax_after_discount)).toEqual([]);
    const gb = newShopCountry(defaults, preset("GB"));
    expect(gb.tax_after_discount).toBe(true);
    // A £50.60 case with £10 off: VAT on the £40.60 paid.
    const line = [{ qty: 1, unit_price: 50.6, taxable: true }];
    expect(shownFigures(line, "fixed", 10, gb.tax_rate, gb.tax_after_discount)).toEqual({ subtotal: 50.6, discount: 10, tax: 8.12, total: 48.72 });
    expect(applyCountryPreset(defaults, preset("GB")).tax_after_discount).toBe(false);
  });

  it("keep the exact rates for saving", () => {
    expect(preset("BB").tax_rate).toBe(0.175);
    expect(preset("BZ").tax_rate).toBe(0.125);
    expect(new Set(countryPresets.map((p) => p.country)).size).toBe(18);
  });
});

describe("step validation", () => {
  it.each([
    [0, { shop_name: "   " }, "", false],
    [0, { shop_name: " A " }, "", true],
    [1, { trade_preset: "" }, "", false],
    [1, { trade_preset: "watch" }, "", true],
    [2, {}, "  ", false],
    [2, {}, " Sam ", true],
  ])("step %i with %o and owner %j → %s", (step, patch, owner, ok) => {
    expect(stepFilled(step, { ...defaults, ...patch }, owner)).toBe(ok);
  });
});
