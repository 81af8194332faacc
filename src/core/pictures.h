// Size limits of the pictures the core stores as data URLs. The screens
// reduce pictures far below these; the limits keep a picture sent by hand
// from swelling the database and every read that carries it (the staff list
// of the sign-in screen, the shop settings of every start).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tavrel::pictures {

inline constexpr size_t kMegabyte = 1024 * 1024;
// Attachments and signatures.
inline constexpr size_t kRecordLimitMb = 10;
// All the live attachments of one record (a repair, a customer, an item).
inline constexpr size_t kAttachmentsPerRecordMb = 50;
inline constexpr std::string_view kRecordFull = "This record already holds 50 MB of attachments.";
// Staff photos and the shop logo, which lists and the start-up read carry.
inline constexpr size_t kProfileLimitMb = 2;

// Refuses a data URL longer than `limit_mb` megabytes of text with "That
// picture is too large (over {limit_mb} MB)."; the text is measured as it
// came, never decoded.
inline void check_size(std::string_view data_url, size_t limit_mb) {
  if (data_url.size() > limit_mb * kMegabyte)
    throw AppError::message("That picture is too large (over " + std::to_string(limit_mb) + " MB).");
}

}  // namespace tavrel::pictures
