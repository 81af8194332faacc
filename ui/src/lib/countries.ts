// The countries a shop can choose at set-up and in its settings, each with the currency, tax
// and number format it starts with.
export interface CountryPreset {
  country: string;
  label: string;
  currency: string;
  currency_symbol: string;
  tax_label: string;
  tax_rate: number;
  locale: string;
}

export const countryPresets: CountryPreset[] = [
  { country: "US", label: "United States", currency: "USD", currency_symbol: "$", tax_label: "Sales Tax", tax_rate: 0, locale: "en-US" },
  { country: "CA", label: "Canada", currency: "CAD", currency_symbol: "$", tax_label: "Sales Tax", tax_rate: 0, locale: "en-CA" },
  { country: "GB", label: "United Kingdom", currency: "GBP", currency_symbol: "£", tax_label: "VAT", tax_rate: 0.2, locale: "en-GB" },
  { country: "IE", label: "Ireland", currency: "EUR", currency_symbol: "€", tax_label: "VAT", tax_rate: 0.23, locale: "en-IE" },
  { country: "AU", label: "Australia", currency: "AUD", currency_symbol: "$", tax_label: "GST", tax_rate: 0.1, locale: "en-AU" },
  { country: "NZ", label: "New Zealand", currency: "NZD", currency_symbol: "$", tax_label: "GST", tax_rate: 0.15, locale: "en-NZ" },
  { country: "AG", label: "Antigua & Barbuda", currency: "XCD", currency_symbol: "EC$", tax_label: "ABST", tax_rate: 0.15, locale: "en-AG" },
  { country: "BS", label: "Bahamas", currency: "BSD", currency_symbol: "B$", tax_label: "VAT", tax_rate: 0.1, locale: "en-BS" },
  { country: "BB", label: "Barbados", currency: "BBD", currency_symbol: "Bds$", tax_label: "VAT", tax_rate: 0.175, locale: "en-BB" },
  { country: "BZ", label: "Belize", currency: "BZD", currency_symbol: "BZ$", tax_label: "GST", tax_rate: 0.125, locale: "en-BZ" },
  { country: "DM", label: "Dominica", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.15, locale: "en-DM" },
  { country: "GD", label: "Grenada", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.15, locale: "en-GD" },
  { country: "GY", label: "Guyana", currency: "GYD", currency_symbol: "G$", tax_label: "VAT", tax_rate: 0.14, locale: "en-GY" },
  { country: "JM", label: "Jamaica", currency: "JMD", currency_symbol: "J$", tax_label: "GCT", tax_rate: 0.15, locale: "en-JM" },
  { country: "KN", label: "St Kitts & Nevis", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.17, locale: "en-KN" },
  { country: "LC", label: "St Lucia", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.125, locale: "en-LC" },
  { country: "VC", label: "St Vincent & Grenadines", currency: "XCD", currency_symbol: "EC$", tax_label: "VAT", tax_rate: 0.16, locale: "en-VC" },
  { country: "TT", label: "Trinidad & Tobago", currency: "TTD", currency_symbol: "TT$", tax_label: "VAT", tax_rate: 0.125, locale: "en-TT" },
];

export type CountrySettings = Omit<CountryPreset, "label">;

/** A copy of the settings with the country's currency, tax and locale; nothing else changes. */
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
