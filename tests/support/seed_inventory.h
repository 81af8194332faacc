// Fills a database with a shop's stock room: suppliers, a catalogue of
// products, parts and services, and purchase orders in every state, with the
// stock they booked in. Deterministic from a seed; everything goes through
// the inventory and purchasing modules, so codes, opening balances, numbers,
// totals and ledger rows are exactly as the program writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_state.h"

namespace tavrel::testing {

struct InventorySizes {
  int64_t suppliers = 200;
  int64_t products = 5000;
  int64_t purchase_orders = 5000;
  int64_t lines_per_order = 4;
  // Shares of the orders left fully received, partly received, ordered,
  // cancelled and deleted; the rest stay drafts.
  double received_share = 0.40;
  double part_received_share = 0.15;
  double ordered_share = 0.15;
  double cancelled_share = 0.07;
  double deleted_share = 0.03;
  // Share of the products archived after the orders were placed.
  double archived_share = 0.03;
  uint64_t seed = 1;
};

struct SeededInventory {
  std::vector<int64_t> suppliers;
  std::vector<int64_t> products;  // in creation order, archived ones included
  std::vector<int64_t> purchase_orders;
  std::vector<std::string> categories;  // every category a product may have
};

// Seeds the stock room of a migrated database that has `employees` (they
// place and receive the orders; at least one). Order creation times are
// spread over the two years before 2025-01-01, in number order.
SeededInventory seed_inventory(DbState& db, const std::vector<int64_t>& employees, const InventorySizes& sizes = {});

}  // namespace tavrel::testing
