// Output records of the business report and the global search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

struct SalesTotals {
  double total = 0;
  int64_t count = 0;
  double tax = 0;
  double discount = 0;
  double average = 0;  // total / count, 0 without sales
  double cogs = 0;
  double profit = 0;
};
TAVREL_RECORD(SalesTotals, REQ(total), REQ(count), REQ(tax), REQ(discount), REQ(average), REQ(cogs), REQ(profit))

struct DailySales {
  std::string date;  // local date, year-month-day
  double total = 0;
  int64_t count = 0;
};
TAVREL_RECORD(DailySales, REQ(date), REQ(total), REQ(count))

struct TopProduct {
  std::string description;
  double qty = 0;
  double revenue = 0;
  std::optional<int64_t> product_id;
};
TAVREL_RECORD(TopProduct, REQ(description), REQ(qty), REQ(revenue), OPT(product_id))

struct RepairStats {
  int64_t opened = 0;
  int64_t closed = 0;
  int64_t open_now = 0;
};
TAVREL_RECORD(RepairStats, REQ(opened), REQ(closed), REQ(open_now))

struct EmployeeSales {
  std::string name;  // "Unassigned" for sales without a known employee
  int64_t count = 0;
  double total = 0;
  std::optional<int64_t> employee_id;
};
TAVREL_RECORD(EmployeeSales, REQ(name), REQ(count), REQ(total), OPT(employee_id))

struct InventoryValue {
  double cost_value = 0;
  double retail_value = 0;
  int64_t low_stock = 0;
};
TAVREL_RECORD(InventoryValue, REQ(cost_value), REQ(retail_value), REQ(low_stock))

// Result of business_report.
struct BusinessReport {
  SalesTotals sales;
  std::vector<DailySales> by_day;
  std::vector<TopProduct> top_products;
  RepairStats repairs;
  std::vector<EmployeeSales> employees;
  InventoryValue inventory;
};
TAVREL_RECORD(BusinessReport, REQ(sales), REQ(by_day), REQ(top_products), REQ(repairs), REQ(employees), REQ(inventory))

// One hit of the global search.
struct SearchHit {
  std::string kind;  // SearchHitKind
  std::string label;
  std::optional<std::string> sublabel;
  std::string route;
  std::string area;  // the permission area that may see the hit
};
TAVREL_RECORD(SearchHit, REQ(kind), REQ(label), OPT(sublabel), REQ(route), REQ(area))

}  // namespace tavrel
