// Weekly database maintenance: checkpoint and optimiser statistics, due once
// per week from Sunday 03:00 local time, and a rebuild of the file when at
// least a quarter of it is free pages.
//
// The weekly run holds the shop for milliseconds: the checkpoint, statistics
// from a bounded sample, and a look at the free pages. A rebuild reads and
// writes the whole file, which takes seconds for every hundred megabytes, so
// it is never done while the shop works: the run that finds it due leaves it
// to the stop, after the connection is closed. The stop then writes a new
// file beside the shop (tavrel.rebuild-tmp, under the shop's key, streamed
// through a small page cache) and renames it over the shop once it is whole
// and on the disk, as a staged restore is swapped in. A stop killed before
// the rename leaves the shop as it was; the next start removes the work file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db_state.h"

namespace tavrel::maintenance {

using TimePoint = std::chrono::system_clock::time_point;

// Runs maintenance when the last run is older than the current week
// boundary; true when it ran. `now` is the clock (tests pass a fixed one).
bool run_if_due(DbState& db, TimePoint now);
bool run_if_due(DbState& db);

// The stored time of the last run; none when absent or unreadable.
std::optional<TimePoint> last_optimize(DbState& db);
// Checkpoint and PRAGMA optimize (from a bounded sample), under one hold and
// no transaction; true when a quarter of the file or more is free pages.
bool optimize_database(DbState& db);
// Stores `at` in maintenance.last_optimize as RFC 3339 text with the local offset.
void record_last_optimize(DbState& db, TimePoint at);

// Whether a weekly run of this process found the file worth rebuilding (and
// the stop should); tests set it.
bool rebuild_due();
void set_rebuild_due(bool due);

// Rebuilds the closed shop at `shop` (no connection open on it) when at least
// a quarter of it is free pages: a copy without them, encrypted with the
// machine key, written beside it and renamed over it once whole and flushed.
// True when it was swapped in; false when not worth it or when the shop's
// journal still held anything. Throws AppError when the copy failed (the
// shop is then untouched and the work file removed).
bool rebuild_file(const std::filesystem::path& shop);

// The points a rebuild passes: inside the copy (many times) and with the copy
// whole and flushed, before the swap. Tests stop a rebuild there.
enum class RebuildStep { exporting, copied };
void set_rebuild_step_hook(std::function<void(RebuildStep)> hook);

// The most recent Sunday 03:00 local time not later than `now` (whole 24-hour
// days back from today's 03:00; a 03:00 that occurs twice counts its earlier
// instant, one that does not occur is replaced by `now`).
TimePoint week_boundary(TimePoint now);

// RFC 3339 with the local offset: 2025-03-09T03:12:45.123+13:00 (fraction
// only when not zero, in 3, 6 or 9 digits).
std::string format_local_rfc3339(TimePoint t);
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace tavrel::maintenance
