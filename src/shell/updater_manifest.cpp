// The updater's release check: the manifest's address, its fields (version,
// notes, publication date, the platform's package and signature), the
// version order, and the updates found, kept under their rid.
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/updater_parts.h"

namespace tavrel::updater {

using json = nlohmann::json;
using detail::fail;

namespace {

// Fills in the release address, fetches the manifest, and answers null when there is nothing to
// install or a JSON description of the update. `check` drives it: the document passes
// `read_release`, then the version order decides, and only then does `pick_platform` choose a
// package. The chosen package goes into the map below under a new rid, by which `find_pending`
// later gives it back. Bad input and failed steps leave as the exception `fail` throws. The map
// and its counter share this mutex, which is not held during the fetch.
std::mutex g_pending_mu;
std::map<int64_t, detail::Pending> g_pending;
// Guarded by g_pending_mu like the map. It only counts up, so two finds of the same release get
// two rids.
int64_t g_next_rid = 1;

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, since an empty text is found at any position.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// The length is tested before the digits are read, so `at` may lie near or past the end. Both
// limits are inclusive: "09" with 1 to 12 gives 9 and passes.
bool two_digits(std::string_view s, size_t at, int lo, int hi) {
  if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1])))
    return false;
  int v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return v >= lo && v <= hi;
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM).
void check_rfc3339(const std::string& text) {
  // `bad` does not return, because `fail` throws; the checks below index and compute on the
  // strength of the ones before them.
  auto bad = [&](const char* why) { fail(std::string("invalid value for `pub_date`: ") + why); };
  std::string_view s = text;
  // The shortest form, such as 2026-12-01T10:00:00Z, has 20 characters, so the fixed positions up
  // to 19 can be read from here on.
  if (s.size() < 20) bad("premature end of input");
  for (size_t i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) bad("invalid year");
  if (s[4] != '-' || s[7] != '-') bad("invalid date separator");
  // This must come before the table lookup: month 0 or 13 would index outside `days`.
  if (!two_digits(s, 5, 1, 12)) bad("invalid month");
  int year = std::stoi(std::string(s.substr(0, 4)));
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // For 2026-02 this gives 28, so 2026-02-30 is refused; for 2024-02 the leap day makes it 29.
  int max_day = days[month - 1] + (month == 2 && leap ? 1 : 0);
  if (!two_digits(s, 8, 1, max_day)) bad("invalid day");
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') bad("invalid date-time separator");
  // Second 60 is let through for leap seconds.
  if (!two_digits(s, 11, 0, 23) || s[13] != ':' || !two_digits(s, 14, 0, 59) || s[16] != ':' ||
      !two_digits(s, 17, 0, 60))
    bad("invalid time");
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) bad("invalid fraction of a second");
  }
  if (i >= s.size()) bad("premature end of input");
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    if (!two_digits(s, i + 1, 0, 23) || i + 3 >= s.size() || s[i + 3] != ':' || !two_digits(s, i + 4, 0, 59))
      bad("invalid offset");
    // An offset such as +02:00 is six characters long; anything behind it is caught by the last
    // check.
    i += 6;
  } else {
    bad("invalid offset");
  }
  if (i != s.size()) bad("trailing input");
}

// A missing key and an explicit null both give none; any other type that is not a string is a
// failure, not a default.
std::optional<std::string> opt_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(std::string("invalid type for `") + key + "`: expected a string");
  return it->get<std::string>();
}

// After `read_release`, either `platforms` is set or both `url` and `signature` are.
// `pick_platform` dereferences them on that promise.
struct Release {
  std::string version;
  std::optional<std::string> notes, pub_date;
  std::optional<json> platforms;
  std::optional<std::string> url, signature;
};

Release read_release(const json& doc) {
  if (!doc.is_object()) fail("invalid type: expected a release manifest object");
  Release r;
  auto v = opt_string(doc, "version");
  if (!v) fail("missing field `version`");
  detail::check_version(*v);
  r.version = *v;
  r.notes = opt_string(doc, "notes");
  r.pub_date = opt_string(doc, "pub_date");
  if (r.pub_date) check_rfc3339(*r.pub_date);
  // A null `platforms` counts as absent and the top-level fields are used. An empty object counts
  // as present, so the lookup later finds no package in it.
  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) fail("invalid type for `platforms`: expected an object");
    r.platforms = *it;
  } else {
    r.url = opt_string(doc, "url");
    if (!r.url) fail("the `url` field was not set on the updater response");
    r.signature = opt_string(doc, "signature");
    if (!r.signature) fail("the `signature` field was not set on the updater response");
  }
  return r;
}

// The address and signature for this platform: the first key that has both.
std::pair<std::string, std::string> pick_platform(const Release& r, const std::vector<std::string>& keys) {
  if (!r.platforms) return {*r.url, *r.signature};
  for (const auto& k : keys) {
    auto it = r.platforms->find(k);
    // An unusable entry is passed over, not reported, so that a later key can still match.
    if (it == r.platforms->end() || !it->is_object()) continue;
    auto u = it->find("url");
    auto s = it->find("signature");
    if (u != it->end() && u->is_string() && s != it->end() && s->is_string())
      return {u->get<std::string>(), s->get<std::string>()};
  }
  json tried = keys;
  fail("None of the fallback platforms `" + tried.dump() + "` were found in the response `platforms` object");
}

}  // namespace

namespace detail {

int64_t remember_pending(Pending update) {
  std::lock_guard<std::mutex> l(g_pending_mu);
  int64_t rid = g_next_rid++;
  g_pending[rid] = std::move(update);
  return rid;
}

std::optional<Pending> find_pending(int64_t rid) {
  std::lock_guard<std::mutex> l(g_pending_mu);
  auto it = g_pending.find(rid);
  if (it == g_pending.end()) return std::nullopt;
  // A copy is returned, so the caller can use it after the lock is released.
  return it->second;
}

}  // namespace detail

json check(const Config& config, const json& args) {
  std::string url = config.endpoint;
  url = replace_all(url, "{{current_version}}", config.current_version);
  url = replace_all(url, "{{target}}", "linux");
  url = replace_all(url, "{{arch}}", "x86_64");
  url = replace_all(url, "{{bundle_type}}", "");
  // Tested after the placeholders are filled in, so that the address really requested is the one
  // judged.
  if (!detail::is_https(url)) fail("The configured updater endpoint must use a secure protocol like `https`.");

  std::vector<std::string> keys{kTarget};
  bool allow_downgrades = false;
  if (args.is_object()) {
    // A given target replaces the default key instead of adding to it. Arguments of the wrong type
    // are ignored.
    if (auto it = args.find("target"); it != args.end() && it->is_string()) keys = {it->get<std::string>()};
    if (auto it = args.find("allowDowngrades"); it != args.end() && it->is_boolean()) allow_downgrades = *it;
  }

  http::Request req;
  req.url = url;
  req.accept = "application/json";
  req.user_agent = detail::user_agent(config);
  req.total_timeout_ms = 30'000;
  http::Response resp = detail::fetch(std::move(req));
  if (resp.status == 204) return nullptr;
  if (resp.status < 200 || resp.status > 299) fail("Could not fetch a valid release JSON from the remote");

  json doc;
  try {
    doc = json::parse(resp.body);
  } catch (const json::exception& e) {
    // The parser's exception is not a std::runtime_error, so it is turned into the kind the other
    // failures have.
    fail(e.what());
  }
  Release rel = read_release(doc);
  int order = compare_versions(rel.version, config.current_version);
  // Equal versions are no update even when downgrades are allowed. With 0.1.11 running, 0.1.10
  // gives order -1 and passes only with `allow_downgrades`.
  if (!(order > 0 || (allow_downgrades && order != 0))) return nullptr;

  auto [pkg_url, signature] = pick_platform(rel, keys);
  int64_t rid = detail::remember_pending({rel.version, pkg_url, signature});
  json out = json::object();
  out["rid"] = rid;
  out["currentVersion"] = config.current_version;
  out["version"] = rel.version;
  out["date"] = rel.pub_date ? json(*rel.pub_date) : json(nullptr);
  out["body"] = rel.notes ? json(*rel.notes) : json(nullptr);
  out["rawJson"] = doc;
  return out;
}

}  // namespace tavrel::updater
