// Item type and custom field commands: owner work, except the plain list of
// types, which anyone may read, and the preset seeding of the first run.
#include "commands/registry.h"
#include "core/text.h"
#include "customers/item_types.h"
#include "customers/presets.h"

namespace tavrel::commands {

// Ties each command name to the services it uses, its guard, its argument names and a handler.
// Argument names match the template types and the handler's parameters by position, so the three
// lists must be changed together.
void register_item_type_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  using json = nlohmann::json;

  // A call without the flag gets active types only.
  def_read<std::optional<bool>>(t, "list_asset_types", {Svc::db}, guard::none(), {"includeInactive"},
                                [](Ctx& c, std::optional<bool> include_inactive) {
                                  return assets::list_asset_types(c.db(), include_inactive.value_or(false));
                                });

  def_read<>(t, "list_asset_types_admin", both, guard::owner(), {},
             [](Ctx& c) { return assets::list_asset_types_admin(c.db()); });

  // Trimming and the refusal of an empty name happen inside create_asset_type.
  def<std::string>(t, "create_asset_type", both, guard::owner(), {short_text("label", "Name")},
                   [](Ctx& c, std::string label) { return assets::create_asset_type(c.db(), label); });

  def<int64_t, std::string>(t, "rename_asset_type", both, guard::owner(), {"id", short_text("label", "Name")},
                            [](Ctx& c, int64_t id, std::string label) {
                              // Done here because rename_asset_type stores the label exactly as
                              // given. The trimmed view points into label, which outlives the
                              // call.
                              std::string_view trimmed = text::trim_white_space(label);
                              if (trimmed.empty()) throw AppError::message(std::string(assets::kTypeNameEmpty));
                              assets::rename_asset_type(c.db(), id, trimmed);
                            });

  // Switching off the last active type is refused by the callee.
  def<int64_t, bool>(t, "set_asset_type_active", both, guard::owner(), {"id", "active"},
                     [](Ctx& c, int64_t id, bool active) { assets::set_asset_type_active(c.db(), id, active); });

  def<int64_t>(t, "delete_asset_type", both, guard::owner(), {"id"},
               [](Ctx& c, int64_t id) { assets::delete_asset_type(c.db(), id); });

  // The choices of a list field are labels.
  auto check_choices = [](const std::optional<json>& options) {
    if (!options || !options->is_array()) return;
    for (const auto& choice : *options)
      if (choice.is_string()) text::check(choice.get_ref<const std::string&>(), text::short_text("Choice"));
  };

  // The handler captures check_choices by copy because it runs after this function has returned,
  // when a reference would dangle.
  def<int64_t, std::string, std::string, std::optional<json>, bool>(
      t, "add_asset_field", both, guard::owner(),
      {"assetTypeId", short_text("label", "Label"), "fieldType", "options", "required"},
      [check_choices](Ctx& c, int64_t type_id, std::string label, std::string field_type, std::optional<json> options,
                      bool required) {
        // Runs before the callee looks at the label or the field type, so a bad choice is reported
        // first, even for a type that stores no options.
        check_choices(options);
        return assets::add_asset_field(c.db(), type_id, label, field_type, options, required);
      });

  // Here the id names the field definition, not its item type, and nothing is answered.
  def<int64_t, std::string, std::string, std::optional<json>, bool>(
      t, "update_asset_field", both, guard::owner(),
      {"id", short_text("label", "Label"), "fieldType", "options", "required"},
      [check_choices](Ctx& c, int64_t id, std::string label, std::string field_type, std::optional<json> options,
                      bool required) {
        check_choices(options);
        assets::update_asset_field(c.db(), id, label, field_type, options, required);
      });

  // A sensitive field is only marked removed, so that values already stored stay masked; other
  // types are deleted outright.
  def<int64_t>(t, "delete_asset_field", both, guard::owner(), {"id"},
               [](Ctx& c, int64_t id) { assets::delete_asset_field(c.db(), id); });

  def<std::string>(t, "seed_trade_preset", both, guard::owner_or_first_run(), {"preset"},
                   [](Ctx& c, std::string preset) { presets::seed_trade_preset(c.db(), preset); });
}

}  // namespace tavrel::commands
