// The custom-field definitions that apply to a repair's item.
import { api } from "../../lib/api";
import type { Asset, AssetField, AssetType } from "./records";

/**
 * The field definitions of a repair's item: those of the item's own type, found by its type id
 * among all types, inactive ones included, so a hidden type still masks its sensitive values.
 * The type's removed sensitive definitions come after its fields: the values an item still holds
 * under them stay masked, under their last label. When the item cannot be read (a deleted item,
 * or no access to customers) the type with the repair's type label stands in. None without an
 * item or a type.
 */
export async function itemFieldDefinitions(ticket: {
  asset_id?: number | null;
  asset_type_label?: string | null;
}): Promise<AssetField[]> {
  if (ticket.asset_id == null || ticket.asset_type_label == null) return [];
  const [types, typeId] = await Promise.all([
    api.listAssetTypes(true) as Promise<AssetType[]>,
    api.getAsset(ticket.asset_id).then(
      (a: Asset | null) => a?.asset_type_id ?? null,
      () => null,
    ),
  ]);
  const own = typeId == null ? undefined : types.find((t) => t.id === typeId);
  const type = own ?? types.find((t) => t.label === ticket.asset_type_label);
  return type ? [...type.fields, ...(type.removed_fields ?? [])] : [];
}
