// The list of countries a shop can be in. Choosing one hands the caller that country's preset
// (currency, tax, locale); a value outside the list is never reported.
import { forwardRef, type SelectHTMLAttributes } from "react";
import { countryPresets, presetOf, type CountryPreset } from "../lib/countries";
import { Select } from "./ui";

export interface CountrySelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange" | "value"> {
  /** The chosen country's code, e.g. "GB". */
  value: string;
  onChange: (preset: CountryPreset) => void;
}

export const CountrySelect = forwardRef<HTMLSelectElement, CountrySelectProps>(function CountrySelect(
  { value, onChange, ...rest },
  ref,
) {
  return (
    <Select
      ref={ref}
      value={value}
      onChange={(e) => {
        const preset = presetOf(e.target.value);
        if (preset) onChange(preset);
      }}
      {...rest}
    >
      {countryPresets.map((p) => (
        <option key={p.country} value={p.country}>
          {p.label}
        </option>
      ))}
    </Select>
  );
});
CountrySelect.displayName = "CountrySelect";
