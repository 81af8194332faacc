// The permission table of the shell's built-in commands.
#include "shell/acl.h"

namespace tavrel::shell {

// Decides whether a caller may run a built-in command and whether the opener may open an address,
// from a table built once and only read afterwards. A command's full name leads to its entries,
// which are compared with the caller's page kind and window label; a matching denial outranks a
// grant, and a name without an entry is refused. glob_match compares both labels and addresses. It
// remembers just the latest star and the end of its run, so it backtracks without recursion.
bool glob_match(std::string_view p, std::string_view t) {
  size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // The star first stands for nothing; mark is where its run ends in the text.
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      // After a mismatch the latest star takes one more character and the pattern resumes behind
      // it. For "a*b" and "aXb", b fails against X, mark moves from 1 to 2, and b then matches.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::string acl_refusal(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

// Built on the first call; C++ makes that initialization happen once even with several threads,
// and the reference stays valid for later callers.
const ShellAcl& ShellAcl::standard() {
  static const ShellAcl acl = [] {
    // The default set of each command set granted to the window "main".
    static const std::map<std::string, std::vector<std::string>> sets = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "shell_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"dialog", {"open"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                    "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    ShellAcl a;
    // The label has no star, so only a window named exactly "main" matches.
    const AclEntry main_local{true, {"main"}};
    // Joins set and command into the name that permits looks up, such as "plugin:app|version".
    for (const auto& [set, cmds] : sets)
      for (const auto& c : cmds) a.allowed_["plugin:" + set + "|" + c].push_back(main_local);
    a.opener_allowed_urls_ = {"mailto:*", "tel:*", "http://*", "https://*"};
    return a;
  }();
  return acl;
}

// The page kind must be equal, so an entry for local pages gives nothing to a foreign one. An
// entry with an empty window list matches no caller.
static bool entry_matches(const AclEntry& e, const Caller& caller) {
  if (e.local != caller.local) return false;
  for (const auto& w : e.windows)
    if (glob_match(w, caller.window)) return true;
  return false;
}

// Denials are searched first, but one written for another window or page kind doesn't block this
// caller. The standard table fills no denials, so there the grants alone decide.
bool ShellAcl::permits(std::string_view name, const Caller& caller) const {
  if (auto d = denied_.find(name); d != denied_.end())
    for (const auto& e : d->second)
      if (entry_matches(e, caller)) return false;
  auto it = allowed_.find(name);
  if (it == allowed_.end()) return false;
  for (const auto& e : it->second)
    if (entry_matches(e, caller)) return true;
  return false;
}

bool ShellAcl::opener_allows(std::string_view url, const std::optional<std::string>& with) const {
  // No allowed value names a program, so naming one matches none.
  if (with) return false;
  for (const auto& p : opener_allowed_urls_)
    if (glob_match(p, url)) return true;
  return false;
}

}  // namespace tavrel::shell
