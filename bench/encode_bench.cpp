// The record writer on its own: lists of the records the busiest list
// commands answer with, at those commands' limits, written to JSON text.
// Rows are made up in memory (plain text, numbers of every form, nulls and a
// few characters that take escapes or several bytes), so the figures are the
// writer's alone; the bytes written per second are reported beside the time.
//
//   build/tavrel_bench --benchmark_filter=Encode
#include <fmt/format.h>

#include "bench_shop.h"
#include "diary/diary_records.h"
#include "documents/document_records.h"
#include "inventory/inventory_records.h"
#include "notify/notify_records.h"
#include "support/seed_notify.h"

namespace {

using namespace tavrel;

std::optional<std::string> some(bool present, std::string text) {
  return present ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

std::optional<int64_t> maybe(bool present, int64_t id) { return present ? std::optional<int64_t>(id) : std::nullopt; }

std::vector<Product> products() {
  std::vector<Product> out;
  for (int64_t i = 0; i < 500; ++i)
    out.push_back(Product{
        i + 1, some(i % 5 != 0, fmt::format("SKU-{:05}", i)), some(i % 3 == 0, fmt::format("{:013}", i * 7919)),
        fmt::format("Screen assembly for model {} (grade {})", i % 40, "AB"[i % 2]),
        some(i % 4 == 0, "OEM part, tested \u2014 90 day warranty"), i % 7 == 0 ? "service" : "part",
        12.5 + static_cast<double>(i % 90), 39.99 + static_cast<double>(i % 50), i % 6 != 0, i % 7 != 0,
        static_cast<double>(i % 23), 5, maybe(i % 2 == 0, i % 200 + 1),
        some(i % 2 == 0, fmt::format("Supplier {}", i % 200)), i % 23 <= 5, false, some(i % 3 != 0, "Screens")});
  return out;
}

std::vector<MessageEntry> messages() {
  std::vector<MessageEntry> out;
  for (int64_t i = 0; i < 100; ++i) {
    const bool sms = i % 2 == 0;
    out.push_back(MessageEntry{100000 - i, i + 1, maybe(i % 4 != 0, i * 3), sms ? "sms" : "email",
                               sms ? "+1 555 0100" : "kim@example.org",
                               some(!sms, "Your repair is ready for pickup \u2014 Fixit"),
                               fmt::format("Hi, good news \u2014 repair #{} is ready for pickup at Fixit.\nThanks!", i),
                               i % 9 == 0 ? "failed" : "sent", some(i % 9 == 0, "Connection error: \"refused\""),
                               "2024-11-03 10:15:00", some(i % 9 != 0, "2024-11-03 10:15:02")});
  }
  return out;
}

std::vector<DocumentSummary> documents() {
  std::vector<DocumentSummary> out;
  for (int64_t i = 0; i < 300; ++i)
    out.push_back(DocumentSummary{i + 1, "invoice", 5000 - i, some(i % 10 != 0, fmt::format("Customer {}", i * 13)),
                                  "paid", 120.4 + static_cast<double>(i), 120.4 + static_cast<double>(i), 0,
                                  "2024-06-01 09:30:00", std::nullopt, some(i % 2 == 0, "2024-07-01"),
                                  maybe(i % 3 == 0, i * 2)});
  return out;
}

std::vector<Appointment> appointments() {
  std::vector<Appointment> out;
  for (int64_t i = 0; i < 200; ++i)
    out.push_back(Appointment{i + 1, maybe(i % 5 != 0, i + 7), some(i % 5 != 0, fmt::format("Customer {}", i + 7)),
                              maybe(i % 4 == 0, i), int64_t{3}, std::optional<std::string>("Sam Technician"),
                              "Screen replacement", some(i % 3 == 0, "Bring the charger"), "2025-03-11 10:00",
                              "2025-03-11 11:00", "booked"});
  return out;
}

template <class T>
void write(benchmark::State& state, const std::vector<T>& rows) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = rec::to_json(rows);
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Encode_Products500(benchmark::State& st) { write(st, products()); }
void BM_Encode_Messages100(benchmark::State& st) { write(st, messages()); }
void BM_Encode_Documents300(benchmark::State& st) { write(st, documents()); }
void BM_Encode_Appointments200(benchmark::State& st) { write(st, appointments()); }

// The rows of the newest 100 messages read into records, beside the same
// rows stepped with every column read as text and beside the whole command,
// on a small shop (the row costs do not depend on the table's size).
bench::SeededShop& outbox() {
  static bench::SeededShop s(
      [] {
        testing::SeedSizes z;
        z.customers = 300;
        z.items = 300;
        z.tickets = 600;
        z.busy_customer_tickets = 5;
        return z;
      }(),
      [](bench::SeededShop& s) {
        testing::NotifySeedSizes m;
        m.messages = 2000;
        testing::seed_messages(*s.db, s.seeded, m);
      });
  return s;
}

constexpr const char* kNewestMessages =
    "SELECT id, customer_id, ticket_id, channel, recipient, subject, body, status, error, created_at, sent_at "
    "FROM messages ORDER BY id DESC LIMIT 100";

void BM_Encode_ReadMessages100(benchmark::State& st) {
  DbState& db = *outbox().db;
  for (auto _ : st) {
    auto rows = db.with_conn([](sql::Connection& c) { return sql::collect<MessageEntry>(c, kNewestMessages); });
    benchmark::DoNotOptimize(rows.data());
  }
}
void BM_Encode_StepMessages100(benchmark::State& st) { bench::bare(st, *outbox().db, kNewestMessages); }
void BM_Encode_ListMessages100_Command(benchmark::State& st) {
  bench::command(st, outbox().services, "list_messages", {{"limit", 100}});
}

TAVREL_BENCH(BM_Encode_Products500);
TAVREL_BENCH(BM_Encode_Messages100);
TAVREL_BENCH(BM_Encode_Documents300);
TAVREL_BENCH(BM_Encode_Appointments200);
TAVREL_BENCH(BM_Encode_ReadMessages100);
TAVREL_BENCH(BM_Encode_StepMessages100);
TAVREL_BENCH(BM_Encode_ListMessages100_Command);

}  // namespace
