// Opening the encrypted database: key derivation, staged-restore swap,
// plain-to-encrypted conversion, keyed open, connection options, migrations;
// and the number allocator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "db_state.h"
#include "sql.h"

namespace tavrel::db {

// Opens (creating, converting, swapping in a staged restore and migrating)
// the database at `path`. Throws AppError.
sql::Connection open(const std::filesystem::path& path);

// 64 lower-case hex digits: SHA-256 of "<context>:<machine id>".
std::string database_key();
std::string to_hex(std::string_view bytes);

// The number series; never built from caller text.
enum class Series { Ticket, Sale, Quote, Invoice, PurchaseOrder };
// Next number of the series inside the caller's transaction (takes the connection, not the lock).
int64_t next_number(sql::Connection& c, Series s);

}  // namespace tavrel::db
