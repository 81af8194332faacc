// The countries a shop can choose at set-up and in its settings, each with the currency, tax
// and number format it starts with, and how its tax treats the shop's own discounts.
export interface CountryPreset {
  country: string;
  label: string;
  currency: string;
  currency_symbol: string;
  tax_label: string;
  tax_rate: number;
  locale: string;
  /** Whether the tax is taken of what the customer pays after the shop's own discount. */
  tax_after_discount: boolean;
}

export const countryPresets: CountryPreset[] = [
  { country: "US", label: "United States", currency: "USD", currency_symbol: "$", tax_label: "Sales Tax", tax_rate: 0, locale: "en-US", tax_after_discount: true },
  { country: "CA", label: "Canada", currency: "CAD", currency_symbol: "$", tax_label: "Sales Tax", tax_rate: 0, locale: "en-CA", tax_after_discount: true },
  { country: "GB", label: "United Kingdom", currency: "GBP", currency_symbol: "£", tax_label: "VAT", tax_rate: 0.2, locale: "en-GB", tax_after_discount: true },
  { country: "IE", label: "Ireland", currency: "EUR", currency_symbol: "€", tax_label: "VAT", tax_rate: 0.23, locale: "en-IE", tax_after_discount: true },
  { country: "AU", label: "Australia", currency: "AUD", currency_symbol: "$", tax_label: "GST", tax_rate: 0.1, locale: "en-AU", tax_after_discount: true },
  { country: "NZ", label: "New Zealand", currency: "NZD", currency_symbol: "$", tax_label: "GST", tax_rate: 0.15, locale: "en-NZ", tax_after_discount: true },
  { country: "AG", label: "Antigua & Barbuda", currency: "XCD", currency_symbol: "EC$", tax_label: "ABST", tax_rate: 0.15, locale: "en-AG", tax_after_discount: true },
  { country: "BS", label: "Bahamas", currency: "BSD", currency_symbol: "B$", tax_label: "VAT", tax_rate: 0.1, locale: "en-BS", tax_after_discount: true },
  { country: "BB", label: "Barbados", currency: "BBD", currency_symbol: "Bds$", tax_label: "VAT", tax_rate: 0.175, locale: "en-BB", tax_after_discount: true },
  { country: "BZ", label: "Belize", currency: "BZD", currency_symbol: "BZ$", tax_label: "GST", tax_rate: 0.125, locale: "en-BZ", tax_after_discount: true },
  { country: "DM", label: "Dominica", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.15, locale: "en-DM", tax_after_discount: true },
  { country: "GD", label: "Grenada", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.15, locale: "en-GD", tax_after_discount: true },
  { country: "GY", label: "Guyana", currency: "GYD", currency_symbol: "G$", tax_label: "VAT", tax_rate: 0.14, locale: "en-GY", tax_after_discount: true },
  { country: "JM", label: "Jamaica", currency: "JMD", currency_symbol: "J$", tax_label: "GCT", tax_rate: 0.15, locale: "en-JM", tax_after_discount: true },
  { country: "KN", label: "St Kitts & Nevis", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.17, locale: "en-KN", tax_after_discount: true },
  { country: "LC", label: "St Lucia", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.125, locale: "en-LC", tax_after_discount: true },
  { country: "VC", label: "St Vincent & Grenadines", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.16, locale: "en-VC", tax_after_discount: true },
  { country: "TT", label: "Trinidad & Tobago", currency: "TTD", currency_symbol: "TT$", tax_label: "VAT", tax_rate: 0.125, locale: "en-TT", tax_after_discount: true },
];

export type CountrySettings = Omit<CountryPreset, "label" | "tax_after_discount">;

export function presetOf(country: string): CountryPreset | undefined {
  return countryPresets.find((p) => p.country === country);
}

/**
 * A copy of the settings with the country's currency, tax and locale; nothing else changes (a
 * shop changing its country in Settings keeps its own rule for discounts).
 */
export function applyCountryPreset<S extends CountrySettings>(settings: S, preset: CountryPreset): S {
  return {
    ...settings,
    country: preset.country,
    currency: preset.currency,
    currency_symbol: preset.currency_symbol,
    tax_label: preset.tax_label,
    tax_rate: preset.tax_rate,
    locale: preset.locale,
  };
}

/**
 * The settings a new shop starts with in the country (the first-run set-up): its preset, and its
 * rule for the shop's own discounts as the country taxes them.
 */
export function newShopCountry<S extends CountrySettings & { tax_after_discount: boolean }>(settings: S, preset: CountryPreset): S {
  return { ...applyCountryPreset(settings, preset), tax_after_discount: preset.tax_after_discount };
}
