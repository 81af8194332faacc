// The shop's customers: create, edit, look up, search, guarded soft delete and
// merge of a duplicate into another customer; and the phone-digit normaliser
// shared with the customer import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "customers/customer_records.h"

namespace tavrel::customers {

// Most rows a search answers.
inline constexpr int64_t kListLimit = 200;

inline constexpr std::string_view kOpenRepairs =
    "This customer has open repairs \xE2\x80\x94 close or reassign them first.";
inline constexpr std::string_view kCustomerGone = "One of the customers no longer exists.";

// The ASCII digits 0-9 of the text, in order; every other character
// (non-ASCII digits included) is dropped.
std::string digits_only(std::string_view text);

// Inserts the five values exactly as given (no trimming, no checks).
int64_t create_customer(DbState& db, const CustomerInput& input);
// The same on the caller's connection, whose lock (and transaction) it holds.
int64_t create_customer(sql::Connection& c, const CustomerInput& input);
// Overwrites all five values and the update time. An unknown id changes
// nothing; a deleted customer is edited like any other.
void update_customer(DbState& db, int64_t id, const CustomerInput& input);
// The customer unless there is no such row or it is deleted; any other
// failure of the read is the database error.
std::optional<Customer> get_customer(DbState& db, int64_t id);
// Customers not deleted, by name, at most kListLimit. An absent or empty
// query lists all; otherwise name, phone or e-mail LIKE %query%, or, when the
// query holds digits, the stored phone without spaces and - ( ) + . containing
// those digits. The query is used as sent (no trimming).
std::vector<Customer> list_customers(DbState& db, const std::optional<std::string>& query);
// Soft delete, refused with kOpenRepairs while the customer has a live
// ticket in a non-terminal status. An unknown id changes nothing.
void delete_customer(DbState& db, int64_t id);
// Moves every item, ticket, sale, appointment, document, service reminder and
// message of the source to the target and deletes the source, in one
// transaction; kCustomerGone when either is missing or deleted. The caller
// refuses equal ids.
void merge_customers(DbState& db, int64_t target_id, int64_t source_id);

}  // namespace tavrel::customers
