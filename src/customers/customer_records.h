// Records of customers, their items (assets) and item types at the command
// boundary. Texts are carried as sent (readers do not trim).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

// Argument `input` of create_asset.
struct AssetInput {
  int64_t customer_id = 0;
  std::optional<int64_t> asset_type_id;
  std::string name;
  nlohmann::json fields;  // any value; null when missing
};
TAVREL_RECORD(AssetInput, REQ(customer_id), OPT(asset_type_id), REQ(name).short_text("Name"), DEF(fields))

// Argument `input` of create_customer and update_customer.
struct CustomerInput {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> notes;
};
TAVREL_RECORD(CustomerInput, REQ(name).short_text("Name"), OPT(phone).short_text("Phone"),
              OPT(email).short_text("Email"), OPT(address).short_text("Address"), OPT(notes).long_text("Notes"))

struct Customer {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> notes;
};
TAVREL_RECORD(Customer, REQ(id), REQ(name), OPT(phone), OPT(email), OPT(address), OPT(notes))

struct Asset {
  int64_t id = 0;
  int64_t customer_id = 0;
  std::optional<int64_t> asset_type_id;
  std::optional<std::string> asset_type_label;
  std::string name;
  nlohmann::ordered_json fields;  // the stored values in their order; null when the stored text is not valid JSON
};
TAVREL_RECORD(Asset, REQ(id), REQ(customer_id), OPT(asset_type_id), OPT(asset_type_label), REQ(name), OPT(fields))

// One custom-field definition of an item type.
struct AssetField {
  std::string key;
  std::string label;
  std::string field_type;  // FieldType
  nlohmann::json options;  // the stored choices parsed; null when none or not valid JSON
  bool required = false;
};
TAVREL_RECORD(AssetField, REQ(key), REQ(label), REQ(field_type), OPT(options), REQ(required))

struct AssetType {
  int64_t id = 0;
  std::string key;
  std::string label;
  std::vector<AssetField> fields;
  // Sensitive definitions the owner removed: never offered for entry, kept so
  // that the values items still hold stay masked under their last label.
  std::vector<AssetField> removed_fields;
};
TAVREL_RECORD(AssetType, REQ(id), REQ(key), REQ(label), REQ(fields), REQ(removed_fields))

// AssetField with the definition's id in front.
struct AssetFieldAdmin {
  int64_t id = 0;
  std::string key;
  std::string label;
  std::string field_type;  // FieldType
  nlohmann::json options;
  bool required = false;
};
TAVREL_RECORD(AssetFieldAdmin, REQ(id), REQ(key), REQ(label), REQ(field_type), OPT(options), REQ(required))

struct AssetTypeAdmin {
  int64_t id = 0;
  std::string key;
  std::string label;
  bool active = false;
  int64_t in_use = 0;  // items of this type, soft-deleted ones included
  std::vector<AssetFieldAdmin> fields;
};
TAVREL_RECORD(AssetTypeAdmin, REQ(id), REQ(key), REQ(label), REQ(active), REQ(in_use), REQ(fields))

}  // namespace tavrel
