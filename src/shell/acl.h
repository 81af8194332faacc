// The permission table of the shell's built-in commands ("plugin:SET|NAME"):
// which of them the program's own page in the window "main" may call, and the
// opener's address scope. Fixed when the program is built.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::shell {

// Who sent a request: the window's label and whether the page is the
// program's own (served from the embedded files).
struct Caller {
  std::string window = "main";
  bool local = true;
};

struct AclEntry {
  bool local = true;                 // applies to the program's own pages only
  std::vector<std::string> windows;  // window-label patterns
};

class ShellAcl {
 public:
  // The table the program ships with.
  static const ShellAcl& standard();

  // True when the full built-in name is permitted for this caller
  // (exact, case-sensitive name; an entry must match page kind and window).
  bool permits(std::string_view full_name, const Caller& caller) const;
  // The opener's scope: the address must match an allowed pattern, and no
  // program may be named.
  bool opener_allows(std::string_view url, const std::optional<std::string>& with) const;

  size_t allowed_count() const { return allowed_.size(); }

 private:
  std::map<std::string, std::vector<AclEntry>, std::less<>> allowed_;
  std::map<std::string, std::vector<AclEntry>, std::less<>> denied_;
  std::vector<std::string> opener_allowed_urls_;
};

// "*" stands for any run of characters; everything else for itself.
bool glob_match(std::string_view pattern, std::string_view text);

// "Command {name} not allowed by ACL"
std::string acl_refusal(std::string_view name);

}  // namespace tavrel::shell
