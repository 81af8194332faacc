// What a new backup's passphrase may hold, beside the control characters
// that every passphrase is refused for (db.h).
#pragma once

#include <string_view>

namespace tavrel::db {

// The refusal of a new backup's passphrase that holds a character nobody can
// see or type again: a format character (a zero-width space, a soft hyphen,
// a direction mark, ...) or a line or paragraph separator.
inline constexpr std::string_view kPassphraseInvisible =
    "The passphrase can't hold invisible characters (zero-width spaces, direction marks, line separators).";

// Throws AppError with kPassphraseControl as check_passphrase_characters
// does, then with kPassphraseInvisible when `passphrase` (UTF-8) holds a
// character of the general categories Cf, Zl or Zp. A restore checks only
// for control characters, so a backup made before invisible characters were
// refused can still be opened.
void check_new_passphrase(std::string_view passphrase);

}  // namespace tavrel::db
