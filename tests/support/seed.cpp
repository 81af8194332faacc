// Deterministic shop seeder: customers, item types and items through the
// customers modules; tickets, their status changes, notes and deletions
// through the tickets module.
#include "support/seed.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>

#include "customers/assets.h"
#include "customers/customers.h"
#include "customers/item_types.h"
#include "repairs/tickets.h"
#include "staff/employees.h"

namespace tavrel::testing {

namespace {

// Names are picked by index from these tables, so reordering or resizing one changes the data a
// given seed produces.
constexpr std::array<std::string_view, 16> kFirst = {"Ann",  "Bob",  "Cara", "Dev",  "Elif", "Femi", "Gus",  "Hana",
                                                     "Ivan", "Jade", "Kofi", "Lena", "Milo", "Nia",  "Omar", "Pia"};
constexpr std::array<std::string_view, 16> kLast = {"Archer", "Baker",  "Cole",  "Diaz",  "Evans", "Fox",
                                                    "Grant",  "Hughes", "Ito",   "Jones", "Khan",  "Lopez",
                                                    "Moss",   "Novak",  "Owens", "Patel"};
// One item type and its models. The label becomes the type's name in the database, and the model
// count must match the below(4) draw in add_items.
struct ItemKind {
  std::string_view label;
  std::array<std::string_view, 4> models;
};
constexpr std::array<ItemKind, 4> kKinds = {{
    {"Phone", {"iPhone 12", "iPhone 14 Pro", "Galaxy S21", "Pixel 7"}},
    {"Laptop", {"ThinkPad X1", "MacBook Air", "XPS 13", "Surface Laptop"}},
    {"Watch", {"Seamaster", "Apple Watch 8", "Casio G-Shock", "Fenix 7"}},
    {"Console", {"PlayStation 5", "Switch OLED", "Xbox Series X", "Steam Deck"}},
}};
constexpr std::array<std::string_view, 8> kFaults = {
    "Cracked screen", "Won't charge",       "Battery drains fast", "Water damage",
    "No sound",       "Stuck on boot logo", "Loose hinge",         "Buttons unresponsive"};
// The order matters: seed_shop walks this list forwards as a ticket ages.
constexpr std::array<std::string_view, 5> kOpen = {"diagnosing", "awaiting_approval", "awaiting_parts", "in_progress",
                                                   "ready"};
constexpr std::array<std::string_view, 4> kPriorities = {"low", "normal", "high", "urgent"};

// The single source of chance for the whole seeding. Each call takes one value from the generator,
// so adding, dropping or moving a draw shifts everything drawn after it. below(n) returns 0 to n -
// 1 and needs n above zero, since it takes a remainder.
struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  // Uniform enough for seeding, and the same on every standard library.
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  // The shift leaves 53 bits, which a double holds exactly; scaled by 2^-53 they lie in [0, 1). So
  // a chance of 0 never succeeds and a chance of 1 always does.
  bool chance(double p) { return static_cast<double>(g() >> 11) * 0x1.0p-53 < p; }
};

// The running number keeps names and email addresses distinct even when the same first and last
// name are drawn again. Phone numbers are "07" and nine digits, and nothing stops one from
// repeating.
void add_customers(DbState& db, Rng& rng, int64_t n, SeededShop& out) {
  for (int64_t i = 0; i < n; ++i) {
    std::string first(kFirst[rng.below(kFirst.size())]);
    std::string last(kLast[rng.below(kLast.size())]);
    CustomerInput c;
    c.name = first + " " + last + " " + std::to_string(i + 1);
    c.phone = "07" + std::to_string(100000000 + rng.below(900000000));
    c.email = first + "." + last + std::to_string(i + 1) + "@example.com";
    out.customers.push_back(customers::create_customer(db, c));
  }
}

// Items of customers in turn, so every customer but the first (the busy one,
// whose tickets are counted exactly) has one or two.
void add_items(DbState& db, Rng& rng, int64_t n, SeededShop& out, std::vector<int64_t>& owner) {
  std::array<int64_t, kKinds.size()> types{};
  for (size_t k = 0; k < kKinds.size(); ++k) {
    types[k] = assets::create_asset_type(db, kKinds[k].label);
    assets::add_asset_field(db, types[k], "Serial number", "text", std::nullopt, false);
  }
  // The lower bound of 1 avoids a remainder by zero when there is a single customer, who then gets
  // all the items. With three customers the items go to indexes 1, 2, 1, 2 and so on.
  const size_t others = std::max<size_t>(out.customers.size() - 1, 1);
  for (int64_t i = 0; i < n; ++i) {
    AssetInput a;
    a.customer_id = out.customers[std::min(1 + static_cast<size_t>(i) % others, out.customers.size() - 1)];
    size_t k = static_cast<size_t>(rng.below(kKinds.size()));
    a.asset_type_id = types[k];
    a.name = std::string(kKinds[k].models[rng.below(4)]);
    a.fields = {{"serial_number", "SN" + std::to_string(1000000 + rng.below(9000000))}};
    out.items.push_back(assets::create_asset(db, a));
    // `owner` runs parallel to `out.items`: owner[i] is the customer of items[i]. Both must grow
    // together, as seed_shop looks up a ticket's customer by the item's index.
    owner.push_back(a.customer_id);
  }
}

}  // namespace

// Employees, customers and items come first because tickets refer to their ids. The time updates
// at the end have no filter on the seeded ids and count from id 1, so they expect a database whose
// tickets all come from this call.
SeededShop seed_shop(DbState& db, const SeedSizes& sizes) {
  Rng rng(sizes.seed);
  SeededShop out;
  out.employees.push_back(employees::create_employee(db, NewEmployee{"Olive Owner", "owner", std::nullopt}));
  out.employees.push_back(employees::create_employee(db, NewEmployee{"Max Manager", "manager", std::nullopt}));
  out.employees.push_back(employees::create_employee(db, NewEmployee{"Tess Tech", "technician", std::nullopt}));
  out.employees.push_back(employees::create_employee(db, NewEmployee{"Theo Tech", "technician", std::nullopt}));

  add_customers(db, rng, sizes.customers, out);
  std::vector<int64_t> owner;
  add_items(db, rng, sizes.items, out, owner);
  // Without customers no ticket can be made, so the result holds just the employees.
  if (out.customers.empty()) return out;
  out.busy_customer = out.customers.front();

  // Draws anew at each call, so creator, assignee and the authors of events may all differ.
  auto employee = [&] { return out.employees[static_cast<size_t>(rng.below(out.employees.size()))]; };
  // Both ends of the range count. With 3 to 6 events the spread is 4, so `more` is 2 to 5, and the
  // 'created' event brings the total back to 3 to 6.
  const int64_t spread = std::max<int64_t>(sizes.max_events - sizes.min_events + 1, 1);
  for (int64_t i = 0; i < sizes.tickets; ++i) {
    NewTicket t;
    // Spaces the busy customer's tickets through the run: for three of them, i = 0, 250 and 500. A
    // run too short to reach those indexes gives fewer. These tickets have no item.
    if (i % 250 == 0 && i / 250 < sizes.busy_customer_tickets) {
      t.customer_id = out.busy_customer;
    } else if (!out.items.empty() && rng.chance(0.8)) {
      size_t item = static_cast<size_t>(rng.below(out.items.size()));
      // Customer and item are taken from the same index, so a ticket never pairs an item with
      // someone else's account.
      t.customer_id = owner[item];
      t.asset_id = out.items[item];
    } else {
      // Anyone but the busy customer.
      const int64_t others = std::max<int64_t>(static_cast<int64_t>(out.customers.size()) - 1, 1);
      // Starting at 1 skips the busy customer at index 0. With a single customer the clamp falls
      // back to index 0.
      t.customer_id =
          out.customers[static_cast<size_t>(std::min<int64_t>(1 + rng.below(others), out.customers.size() - 1))];
    }
    t.reported_fault = std::string(kFaults[rng.below(kFaults.size())]);
    t.priority = std::string(kPriorities[rng.below(kPriorities.size())]);
    if (rng.chance(0.7)) t.assigned_employee_id = employee();
    t.created_by = employee();
    int64_t id = tickets::create_ticket(db, t);
    out.tickets.push_back(id);

    // The 'created' event is one; the rest are status moves and notes, ending
    // in a terminal status for the closed share.
    const int64_t more = sizes.min_events - 1 + rng.below(spread);
    // Takes effect only on the last further event; a ticket whose `more` is 0 stays open.
    const bool closed = rng.chance(sizes.closed_share);
    for (int64_t e = 0; e < more; ++e) {
      const bool last = e + 1 == more;
      if (last && closed) {
        tickets::set_ticket_status(db, id, rng.chance(0.85) ? "completed" : "cancelled", employee());
      } else if (e % 2 == 0) {
        // Here e is even, so e / 2 counts the status moves and the draw adds 0 or 1: e = 0 gives
        // index 0 or 1, e = 4 gives 2 or 3, and from e = 8 on it is held at 4, "ready". The status
        // may repeat but never goes back.
        std::string key(kOpen[static_cast<size_t>(std::min<int64_t>(e / 2 + rng.below(2), kOpen.size() - 1))]);
        tickets::set_ticket_status(db, id, key, employee());
      } else {
        tickets::add_ticket_note(db, id, "Checked by bench " + std::to_string(e), employee());
      }
    }
    // The busy customer's tickets are never deleted, which keeps their count exact. The id of a
    // deleted ticket stays in `out.tickets`.
    if (rng.chance(sizes.deleted_share) && t.customer_id != out.busy_customer) tickets::delete_ticket(db, id);
  }

  // Spread the times over two years in creation order, events a few minutes apart.
  db.with_conn([&](sql::Connection& c) {
    // The three updates build on each other and must keep this order: event times start from the
    // ticket's new created_at, and closed_at is read from the new event times.
    in_transaction(c, [&] {
      // Seconds between tickets: 1000 tickets over 63,072,000 s give 63072, so ticket 2 is created
      // at 17:31:12 on the first day. The bounds prevent a division by zero and a step of 0.
      const int64_t step = std::max<int64_t>(2 * 365 * 24 * 3600 / std::max<int64_t>(sizes.tickets, 1), 1);
      sql::Stmt(
          c,
          "UPDATE tickets SET created_at = datetime('2023-01-01 00:00:00', '+' || ((id - 1) * ?1) || ' seconds'),\n"
          "                   updated_at = datetime('2023-01-01 00:00:00', '+' || ((id - 1) * ?1) || ' seconds')")
          .bind_all(step)
          .run();
      // An event's distance in id from its ticket's first event, times 7, is its delay in minutes:
      // the first falls on the ticket's own time, an event two ids later 14 minutes after it.
      sql::Stmt(
          c,
          "UPDATE ticket_events SET created_at = datetime(\n"
          "  (SELECT t.created_at FROM tickets t WHERE t.id = ticket_events.ticket_id),\n"
          "  '+' || ((id - (SELECT MIN(e.id) FROM ticket_events e WHERE e.ticket_id = ticket_events.ticket_id)) * 7)"
          " || ' minutes')")
          .run();
      // The filter leaves open tickets open; only those already closed have their closing time
      // moved to their latest event.
      sql::Stmt(c,
                "UPDATE tickets SET closed_at = (SELECT MAX(e.created_at) FROM ticket_events e WHERE e.ticket_id = "
                "tickets.id)\n"
                " WHERE closed_at IS NOT NULL")
          .run();
    });
  });
  return out;
}

}  // namespace tavrel::testing
