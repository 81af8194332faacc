// The updater's version order: Semantic Versioning 2.0.0 precedence, with
// build metadata compared last as a tie-break.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/updater_parts.h"

namespace tavrel::updater {

using detail::fail;
using detail::split;

namespace {

// Turns version text into a parsed value and orders two such values. Parsing cuts the text at its
// separators, checks each piece and reports the first broken rule through fail, so comparison sees
// only well-formed input. Comparison then goes from the three numbers to the pre-release list to
// the build list and stops at the first difference, giving -1, 0 or 1. The same parser serves
// callers that only need a validity check.
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  // Empty means a release; a parsed pre-release has at least one identifier, because split never
  // returns an empty list.
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Version parse_version(const std::string& text) {
  // The lambda has no return statement, so it relies on fail not returning; the plain bad calls in
  // idents rely on that too.
  auto bad = [&](const std::string& why) -> Version { fail("invalid version `" + text + "`: " + why); };
  std::string_view s = text;
  Version v;
  std::string_view core = s, pre, build;
  bool has_pre = false, has_build = false;
  // The plus is cut first because build metadata may contain hyphens: in 1.0.0+a-b the hyphen
  // belongs to the build.
  if (auto p = core.find('+'); p != std::string_view::npos) {
    build = core.substr(p + 1);
    core = core.substr(0, p);
    has_build = true;
  }
  if (auto p = core.find('-'); p != std::string_view::npos) {
    pre = core.substr(p + 1);
    core = core.substr(0, p);
    has_pre = true;
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return bad("expected major.minor.patch");
  uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  const char* names[3] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const auto& p = parts[i];
    if (!all_digits(p)) return bad(std::string("the ") + names[i] + " number is not a number");
    if (p.size() > 1 && p[0] == '0') return bad(std::string("the ") + names[i] + " number has a leading zero");
    // Nineteen digits fit in uint64_t whatever they are, so stoull cannot overflow here.
    if (p.size() > 19) return bad(std::string("the ") + names[i] + " number is too large");
    *fields[i] = std::stoull(p);
  }
  auto idents = [&](std::string_view part, bool numeric_rule, const char* what) {
    auto ids = split(part, '.');
    for (const auto& id : ids) {
      if (id.empty()) bad(std::string("empty identifier in the ") + what);
      for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
          bad(std::string("invalid character in the ") + what);
      if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
        bad(std::string("leading zero in a numeric identifier of the ") + what);
    }
    return ids;
  };
  // The flag, not the emptiness of the text, decides: 1.2.3- has an empty pre-release, which
  // idents must reject.
  if (has_pre) v.pre = idents(pre, true, "pre-release");
  if (has_build) v.build = idents(build, false, "build metadata");
  return v;
}

int cmp(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Identifier lists: numeric identifiers compare as numbers and rank below
// alphanumeric ones; a list that is a prefix of the other ranks lower.
int compare_idents(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    int c = 0;
    if (an && bn) {
      // Build metadata may carry leading zeros; they do not change the number.
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // With zeros stripped, the longer digit string is the larger number and equal lengths
      // compare as text, so 10 ranks above 9 and no length overflows.
      c = x.size() != y.size() ? cmp(x.size(), y.size()) : x.compare(y);
      // Equal numbers written differently still get an order: 01 ranks above 1.
      if (c == 0) c = cmp(a[i].size(), b[i].size());
    } else if (an != bn) {
      c = an ? -1 : 1;
    } else {
      c = a[i].compare(b[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return cmp(a.size(), b.size());
}

int compare(const Version& a, const Version& b) {
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_idents(a.pre, b.pre)) return c;
  return compare_idents(a.build, b.build);
}

}  // namespace

namespace detail {

// Keeps empty pieces: "1..2" gives "1", "" and "2", and empty text gives one empty piece, which
// lets the parser detect missing parts.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

void check_version(const std::string& text) { parse_version(text); }

}  // namespace detail

int compare_versions(const std::string& a, const std::string& b) { return compare(parse_version(a), parse_version(b)); }

}  // namespace tavrel::updater
