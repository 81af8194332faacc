// The shop's word for the thing a customer brings in, and the surcharge for urgent repairs.
// Both read only the shop settings; every screen that names items or prices the fee uses these.
import { useMemo } from "react";
import { useApp } from "./appContext";
import { capitalise } from "./format";
import { round2 } from "./money";
import type { ShopSettings } from "./records";

const presetNouns: Record<string, [string, string]> = {
  computer: ["device", "devices"],
  motorcycle: ["vehicle", "vehicles"],
  appliance: ["appliance", "appliances"],
  footwear: ["item", "items"],
  watch: ["item", "items"],
  generic: ["item", "items"],
};

/** The regular English plural of one word: -es after s, x, z, ch, sh; -ies after consonant + y. */
export function pluralOf(word: string): string {
  const w = word.trim();
  const lower = w.toLowerCase();
  if (/(s|x|z|ch|sh)$/.test(lower)) return `${w}es`;
  if (/[^aeiou]y$/.test(lower)) return `${w.slice(0, -1)}ies`;
  return `${w}s`;
}

export interface ItemTerms {
  item: string;
  items: string;
  Item: string;
  Items: string;
}


/** The nouns for the trade with the shop's overrides; an override of only spaces counts as none. */
export function itemTerms(preset: string | null | undefined, singular?: string | null, plural?: string | null): ItemTerms {
  const own = (k: string) => Object.prototype.hasOwnProperty.call(presetNouns, k);
  const [baseOne, baseMany] = presetNouns[preset && own(preset) ? preset : "generic"];
  const one = (singular ?? "").trim();
  const many = (plural ?? "").trim();
  const item = one || baseOne;
  const items = many || (one ? pluralOf(one) : baseMany);
  return { item, items, Item: capitalise(item), Items: capitalise(items) };
}

export function termsOf(settings: ShopSettings): ItemTerms {
  return itemTerms(settings.trade_preset, settings.item_noun, settings.item_noun_plural);
}

/** The nouns of the current shop settings; they follow a saved and reloaded change. */
export function useItemTerms(): ItemTerms {
  const { settings } = useApp();
  return useMemo(() => termsOf(settings), [settings]);
}

// ---- Expedited fee ----------------------------------------------------------------------

/** The line kind of a fee line. */
export const EXPEDITED_KIND = "expedited";

export type FeeSettings = Pick<ShopSettings, "expedited_fee_mode" | "expedited_fee_amount" | "expedited_fee_label">;

export function isUrgent(priority: string | null | undefined): boolean {
  return priority === "urgent";
}

function feeAmount(settings: FeeSettings): number {
  const n = Number(settings.expedited_fee_amount ?? 0);
  return Number.isFinite(n) ? n : 0;
}

export function expeditedFeeEnabled(settings: FeeSettings): boolean {
  const mode = settings.expedited_fee_mode;
  return (mode === "flat" || mode === "percent") && feeAmount(settings) > 0;
}

export function expeditedFeeAmount(settings: FeeSettings, base: number): number {
  if (!expeditedFeeEnabled(settings)) return 0;
  const amount = feeAmount(settings);
  // To the cent as the core rounds every figure, so a fee and a discount of one percentage on one
  // base come out alike.
  return round2(settings.expedited_fee_mode === "percent" ? (base * amount) / 100 : amount);
}

export function expeditedFeeLabel(settings: FeeSettings): string {
  return settings.expedited_fee_label || "Expedited service";
}
