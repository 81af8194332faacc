// Weekly database maintenance.
#include "db/maintenance.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <fmt/format.h>
#include <mutex>

#include "db/files.h"
#include "db/held.h"
#include "db/notes.h"
#include "settings/settings.h"
#include "sqlite3.h"

namespace tavrel::maintenance {

namespace {

using namespace std::chrono;

constexpr const char* kKey = "maintenance.last_optimize";

// Set by a weekly run that found a quarter of the file free; the stop
// rebuilds the file then.
std::atomic<bool> g_rebuild_due{false};

std::mutex g_step_mu;
std::function<void(RebuildStep)> g_step_hook;

void passed(RebuildStep step) {
  std::function<void(RebuildStep)> hook;
  {
    std::lock_guard<std::mutex> l(g_step_mu);
    hook = g_step_hook;
  }
  if (hook) hook(step);
}

// The engine's own statistics are refreshed from a bounded sample of each
// index, so that the weekly run takes milliseconds on a shop of any size.
void refresh_statistics(sql::Connection& c) {
  c.exec("PRAGMA analysis_limit = 1000; PRAGMA optimize; PRAGMA analysis_limit = 0;");
}

// Whether the file of `c` is at least a quarter free pages.
bool quarter_free(sql::Connection& c) {
  const int64_t pages = sql::query_int(c, "PRAGMA page_count");
  const int64_t free = sql::query_int(c, "PRAGMA freelist_count");
  return pages > 0 && free * 4 >= pages;
}

// Bytes of the file at `p`; 0 when there is none.
int64_t size_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool same_wall_clock(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The instants at which the local wall clock shows `want` (zero, one or two).
std::optional<std::time_t> earliest_instant_of(const std::tm& want) {
  std::optional<std::time_t> best;
  for (int dst : {0, 1}) {
    std::tm probe = want;
    probe.tm_isdst = dst;
    std::time_t t = std::mktime(&probe);
    if (t == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    localtime_r(&t, &back);
    if (!same_wall_clock(back, want)) continue;
    if (!best || t < *best) best = t;
  }
  return best;
}

// Reads exactly `n` digits at `i`.
bool digits(std::string_view s, size_t& i, size_t n, int& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (size_t k = 0; k < n; ++k) {
    char ch = s[i + k];
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    out = out * 10 + (ch - '0');
  }
  i += n;
  return true;
}

bool expect(std::string_view s, size_t& i, char ch) {
  if (i >= s.size() || s[i] != ch) return false;
  ++i;
  return true;
}

}  // namespace

TimePoint week_boundary(TimePoint now) {
  std::time_t now_t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&now_t, &local);
  std::tm three = local;
  three.tm_hour = 3;
  three.tm_min = 0;
  three.tm_sec = 0;
  auto at_three = earliest_instant_of(three);
  TimePoint start = at_three ? system_clock::from_time_t(*at_three) : now;
  TimePoint boundary = start - seconds(int64_t{86400} * local.tm_wday);
  if (boundary > now) boundary -= seconds(604800);
  return boundary;
}

std::string format_local_rfc3339(TimePoint t) {
  auto secs = floor<seconds>(t);
  int64_t nanos = duration_cast<nanoseconds>(t - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm local{};
  localtime_r(&tt, &local);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    if (nanos % 1000000 == 0)
      out += fmt::format(".{:03}", nanos / 1000000);
    else if (nanos % 1000 == 0)
      out += fmt::format(".{:06}", nanos / 1000);
    else
      out += fmt::format(".{:09}", nanos);
  }
  long off = local.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  return out;
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  size_t i = 0;
  int y, mo, d, h, mi, se;
  if (!digits(s, i, 4, y) || !expect(s, i, '-') || !digits(s, i, 2, mo) || !expect(s, i, '-') || !digits(s, i, 2, d))
    return std::nullopt;
  if (i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) return std::nullopt;
  ++i;
  if (!digits(s, i, 2, h) || !expect(s, i, ':') || !digits(s, i, 2, mi) || !expect(s, i, ':') || !digits(s, i, 2, se))
    return std::nullopt;
  int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t n = 0;
    int64_t scale = 100000000;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i, ++n;
    }
    if (n == 0) return std::nullopt;
  }
  int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    if (!digits(s, i, 2, oh) || !expect(s, i, ':') || !digits(s, i, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - seconds(offset);
  return time_point_cast<system_clock::duration>(t + nanoseconds(nanos));
}

std::optional<TimePoint> last_optimize(DbState& db) {
  auto text = db.with_conn([](sql::Connection& c) { return settings::get_setting(c, kKey); });
  if (!text) return std::nullopt;
  return parse_rfc3339(*text);
}

bool optimize_database(DbState& db) {
  return db.with_conn([&](sql::Connection& c) {
    // The checkpoint looks at the files first: none into a file cut short.
    db::write_back_journal(db, c);
    refresh_statistics(c);
    return quarter_free(c);
  });
}

bool rebuild_due() { return g_rebuild_due.load(); }
void set_rebuild_due(bool due) { g_rebuild_due = due; }

void set_rebuild_step_hook(std::function<void(RebuildStep)> hook) {
  std::lock_guard<std::mutex> l(g_step_mu);
  g_step_hook = std::move(hook);
}

bool rebuild_file(const std::filesystem::path& shop) {
  namespace fs = std::filesystem;
  const fs::path work = db::detail::rebuild_copy_path(shop);
  const fs::path journal = db::journal_of(shop);
  const std::string key = db::detail::raw_key_text();
  db::detail::remove_with_journals(work);
  {
    sql::Connection c = sql::Connection::open(shop.string(), false);
    db::detail::key_connection(c, key);
    // A small page cache and no map: the copy streams through, whatever the file's size.
    c.exec("PRAGMA cache_size = -8000; PRAGMA mmap_size = 0;");
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!quarter_free(c)) return false;
    // The noted rows are written first, so the open after the rebuild has
    // nothing to write into the compact file.
    if (db::notes_kept(c)) in_transaction(c, [&] { db::write_notes(c); });
    sqlite3_progress_handler(
        c.handle(), 1000, [](void*) { return passed(RebuildStep::exporting), 0; }, nullptr);
    // Written beside the shop in one transaction, encrypted with the shop's key.
    db::detail::export_to(c, work, key, "rebuilt");
    sqlite3_progress_handler(c.handle(), 0, nullptr, nullptr);
  }
  try {
    // The statistics go with the rows, from the same bounded sample.
    {
      sql::Connection rebuilt = sql::Connection::open(work.string(), false);
      db::detail::key_connection(rebuilt, key);
      rebuilt.exec("PRAGMA mmap_size = 0; PRAGMA analysis_limit = 1000; ANALYZE; PRAGMA journal_mode = WAL;");
    }
    db::detail::sync_file(work);
    passed(RebuildStep::copied);
    // Closing the only connection wrote the journal back and removed it. One
    // still holding anything would be lost with the old file: no swap then.
    if (size_of(journal) > 0) {
      db::detail::remove_with_journals(work);
      return false;
    }
    db::detail::remove_stale_journals(shop);
    db::detail::rename_over(work, shop);
  } catch (...) {
    db::detail::remove_with_journals(work);
    throw;
  }
  db::detail::sync_folder(shop.parent_path());
  return true;
}

void record_last_optimize(DbState& db, TimePoint at) {
  std::string text = format_local_rfc3339(at);
  db.with_conn([&](sql::Connection& c) { settings::set_setting(c, kKey, text); });
}

bool run_if_due(DbState& db, TimePoint now) {
  TimePoint boundary = week_boundary(now);
  auto last = last_optimize(db);
  if (last && *last >= boundary) return false;
  const bool rebuild = optimize_database(db);
  record_last_optimize(db, now);
  if (rebuild) set_rebuild_due(true);
  return true;
}

bool run_if_due(DbState& db) { return run_if_due(db, std::chrono::system_clock::now()); }

}  // namespace tavrel::maintenance
