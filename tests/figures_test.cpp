// Money bounds: every figure a command stores or works out (prices, costs,
// quantities, stock, discounts, tenders, payments, line and order totals) is
// finite and within ±1,000,000,000,000, and a tax rate lies between 0 and 1.
// A figure outside is refused with the sentence naming it and nothing is
// written; one exactly at the bound is stored. One table per command family,
// each row on a fresh shop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

std::string bounds(const std::string& field) {
  return field + " must be between -1,000,000,000,000 and 1,000,000,000,000.";
}
const std::string kTaxRate = "Tax rate must be between 0% and 100%.";

// An owner and a cashier without the discount right; Cable (1, 4 in stock),
// Drain (2, stock at the lower bound), Bulk (3, 900,000,000,000 in stock),
// Gauge (4, costing 10, no stock kept), an invoice (1) of 100.00 and a draft
// purchase order (1) of Bulk's stock again.
struct Shop : testing::AppFixture {
  int64_t owner = 0, cashier = 0;
  Shop() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    cashier = employees::create_employee(*app.db, NewEmployee{"Cass", "cashier", std::nullopt});
    exec(
        "INSERT INTO products (name, price, stock_qty, track_stock) VALUES ('Cable', 2, 4, 1),"
        " ('Drain', 1, -1e12, 1), ('Bulk', 1, 9e11, 1);"
        "INSERT INTO products (name, price, cost, stock_qty, track_stock) VALUES ('Gauge', 0, 10, 0, 0);"
        "INSERT INTO documents (kind, number, status, subtotal, total) VALUES ('invoice', 1, 'draft', 100, 100);"
        "INSERT INTO document_items (document_id, description, kind, qty, unit_price, line_total)"
        " VALUES (1, 'Fix', 'labor', 1, 100, 100);"
        "INSERT INTO purchase_orders (number, status, total) VALUES (1, 'draft', 9e11);"
        "INSERT INTO purchase_order_items (po_id, product_id, description, qty, unit_cost)"
        " VALUES (1, 3, 'Bulk', 9e11, 1);");
  }
};

struct Row {
  const char* command;
  json args;
  std::string error;  // "" when the call is accepted
  bool as_owner = false;
};

// Runs each row on a fresh shop: a refusal with its text and no row changed,
// an acceptance as it says (a check that is accepted changes no row either).
void run(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    // The arguments of a row, cut short: a row may hold a thousand lines.
    std::string args = r.args.dump();
    if (args.size() > 300) {
      args.resize(300);
      args += "...";
    }
    SCOPED_TRACE(std::string(r.command) + " " + args);
    Shop s;
    if (r.as_owner)
      s.app.sign_in_as(s.owner, "owner");
    else
      s.app.sign_in_as(s.cashier, "cashier", {{"action.discount", false}});
    const std::string before = s.contents();
    auto a = s.app.call(r.command, r.args);
    if (r.error.empty()) {
      EXPECT_TRUE(a.ok) << a.error();
      if (std::string_view(r.command) == "check_sale") {
        EXPECT_EQ(s.contents(), before);
      }
      continue;
    }
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error(), r.error);
    EXPECT_EQ(s.contents(), before);
  }
}

json line(double qty, double price, int64_t product = 1) {
  return {{"product_id", product}, {"description", "Cable"}, {"kind", "product"}, {"qty", qty},
          {"unit_price", price},   {"taxable", true}};
}
json free_line(double qty, double price) {
  return {{"description", "Labour"}, {"kind", "labor"}, {"qty", qty}, {"unit_price", price}, {"taxable", true}};
}
// `n` lines of one piece of labour at 1.00.
json free_lines(size_t n) { return json(std::vector<json>(n, free_line(1, 1))); }

std::string too_many_lines(const std::string& record) {
  return "This " + record + " has too many lines (at most 1,000).";
}

// Every row twice: the sale, and the till's check of it before a card is
// taken, which refuses the same with the same text.
TEST(MoneyBounds, Sales) {
  auto sale = [](json items, double tax_rate = 0, double discount = 0, json payments = json::array()) {
    json s = {{"items", std::move(items)}, {"tax_rate", tax_rate}, {"discount", discount}};
    if (!payments.empty()) s["payments"] = std::move(payments);
    return json{{"sale", s}};
  };
  auto cash = [](double amount) { return json::array({{{"method", "cash"}, {"amount", amount}}}); };
  const std::string kNotPositive = "Payment amounts must be greater than zero.";
  const std::vector<Row> rows = {
      // A negative rate was a discount the cashier had no right to give.
      {"create_sale", sale({free_line(1, 100)}, -1), kTaxRate},
      {"create_sale", sale({free_line(1, 100)}, 1e300), kTaxRate},
      {"create_sale", sale({free_line(1, 100)}, 1.0001), kTaxRate},
      {"create_sale", sale({free_line(1, 100)}, 1), ""},
      {"create_sale", sale({line(1e200, 1e200)}), bounds("Quantity")},
      {"create_sale", sale({free_line(1, 1e13)}), bounds("Unit price")},
      {"create_sale", sale({free_line(1e7, 1e7)}), bounds("Line total")},
      {"create_sale", sale({free_line(1, 6e11), free_line(1, 6e11)}), bounds("Subtotal")},
      {"create_sale", sale({free_line(1, 1e12)}, 0.5), bounds("Total")},
      {"create_sale", sale({free_line(1, 1e12)}), ""},
      {"create_sale", sale({free_line(1, 10)}, 0, -1e13), bounds("Discount")},
      {"create_sale", sale({free_line(1, 10)}, 0, 0, cash(1e13)), bounds("Payment amount")},
      // Every tender takes money in: none of nothing, none taken back.
      {"create_sale", sale({free_line(1, 100)}, 0, 0, cash(0)), kNotPositive},
      {"create_sale", sale({free_line(1, 100)}, 0, 0, cash(0.004)), kNotPositive},
      {"create_sale",
       sale({free_line(1, 100)}, 0, 0, {{{"method", "cash"}, {"amount", 600}}, {{"method", "card"}, {"amount", -500}}}),
       kNotPositive},
      {"create_sale", sale({free_line(1, 100)}, 0, 0, cash(0.005)), ""},
      // The cost of goods the reports take for a line: quantity times the product's cost;
      // and for the sale, the sum of its lines'.
      {"create_sale", sale({line(1e12, 0, 4)}), bounds("Cost of goods")},
      {"create_sale", sale({line(1e11, 0, 4)}), ""},
      {"create_sale", sale({line(6e10, 0, 4), line(6e10, 0, 4)}), bounds("Cost of goods")},
      {"create_sale", sale({line(5e10, 0, 4), line(5e10, 0, 4)}), ""},
      // One sale is never so large that reading it holds up every other command.
      {"create_sale", sale(free_lines(1001)), too_many_lines("sale")},
      {"create_sale", sale(free_lines(1000)), ""},
      // Stock may go below zero, but not past the bound.
      {"create_sale", sale({line(1, 1, 2)}), bounds("Stock")},
      {"create_sale", sale({line(5, 1)}), ""},
  };
  std::vector<Row> checks = rows;
  for (Row& r : checks) r.command = "check_sale";
  run(rows);
  run(checks);
}

TEST(MoneyBounds, SalesOfTheDayStayAFigureAfterARefusedSale) {
  Shop s;
  s.app.sign_in_as(s.owner, "owner");
  s.app.ok("create_sale", {{"sale", {{"items", {free_line(1, 10)}}}}});
  EXPECT_FALSE(s.app.call("create_sale", {{"sale", {{"items", {free_line(1e200, 1e200)}}}}}).ok);
  EXPECT_EQ(s.app.ok("sales_today"), json::parse(R"({"total":10.0,"count":1})"));
  auto cable = s.app.ok("get_product", {{"id", 1}});
  EXPECT_EQ(cable["stock_qty"], 4.0);
}

TEST(MoneyBounds, QuotesInvoicesPaymentsAndTemplates) {
  auto doc = [](json items, double tax_rate = 0, double discount = 0) {
    return json{{"kind", "invoice"}, {"items", std::move(items)}, {"tax_rate", tax_rate}, {"discount", discount}};
  };
  auto quote = [&](json items) {
    json q = doc(std::move(items));
    q["kind"] = "quote";
    return q;
  };
  auto templ = [](json items) { return json{{"input", {{"name", "Service"}, {"items", std::move(items)}}}}; };
  run({
      {"create_document", {{"doc", doc({free_line(1, 100)}, -1)}}, kTaxRate},
      {"create_document", {{"doc", doc({free_line(1, 100)}, 1e300)}}, kTaxRate},
      {"create_document", {{"doc", doc({free_line(1, 100)}, 1)}}, ""},
      {"create_document", {{"doc", doc({free_line(1e200, 1e200)})}}, bounds("Quantity")},
      {"create_document", {{"doc", doc({free_line(1, 1e13)})}}, bounds("Unit price")},
      {"create_document", {{"doc", doc({free_line(1e7, 1e7)})}}, bounds("Line total")},
      {"create_document", {{"doc", doc({free_line(1, 6e11), free_line(1, 6e11)})}}, bounds("Subtotal")},
      {"create_document", {{"doc", doc({free_line(1, 1e12)}, 0.5)}}, bounds("Total")},
      {"create_document", {{"doc", doc({free_line(1, 10)}, 0, -1e13)}}, bounds("Discount")},
      {"create_document", {{"doc", doc(free_lines(1001))}}, too_many_lines("invoice")},
      {"create_document", {{"doc", quote(free_lines(1001))}}, too_many_lines("quote")},
      {"create_document", {{"doc", doc(free_lines(1000))}}, ""},
      // The stored document is named, whatever kind the edit sends.
      {"update_document", {{"id", 1}, {"doc", quote(free_lines(1001))}}, too_many_lines("invoice")},
      {"update_document", {{"id", 1}, {"doc", doc(free_lines(1000))}}, ""},
      {"update_document", {{"id", 1}, {"doc", doc({free_line(1, 100)}, -1)}}, kTaxRate},
      {"update_document", {{"id", 1}, {"doc", doc({free_line(1e7, 1e7)})}}, bounds("Line total")},
      {"update_document", {{"id", 1}, {"doc", doc({free_line(1, 1e12)})}}, ""},
      {"record_document_payment", {{"documentId", 1}, {"method", "cash"}, {"amount", 1e13}}, bounds("Payment amount")},
      {"record_document_payment",
       {{"documentId", 1}, {"method", "cash"}, {"amount", 0}},
       "Payment amounts must be greater than zero."},
      {"record_document_payment",
       {{"documentId", 1}, {"method", "cash"}, {"amount", -5}},
       "Payment amounts must be greater than zero."},
      {"create_template", templ({free_line(1e13, 1)}), bounds("Quantity"), true},
      {"create_template", templ({free_line(1e7, 1e7)}), bounds("Line total"), true},
      {"create_template", templ({free_line(1, 1e12)}), "", true},
      {"create_template", templ(free_lines(1001)), too_many_lines("template"), true},
      {"update_template",
       {{"id", 1}, {"input", {{"name", "Service"}, {"items", free_lines(1001)}}}},
       too_many_lines("template"),
       true},
      {"create_template", templ(free_lines(1000)), "", true},
  });
}

// A percentage discount is taken of the subtotal the screens show, the lines
// each to the cent: 12.5 % of 16.93 is 2.12 (of the lines' unrounded 16.915 it
// would be 2.11). The sale and the invoice store it as sent, beside that
// subtotal, so the figure on screen is the stored one.
TEST(MoneyFigures, APercentageOfTheShownSubtotalIsStoredAsShown) {
  Shop s;
  s.app.sign_in_as(s.owner, "owner");
  const json items = {free_line(3, 0.335), free_line(1, 10.125), free_line(2, 0.115), free_line(1, 5.555)};
  const json figures = {{"subtotal", 16.93}, {"discount", 2.12}, {"tax", 0.0}, {"total", 14.81}};
  auto sale =
      s.app.ok("get_sale", {{"id", s.app.ok("create_sale", {{"sale", {{"items", items}, {"discount", 2.12}}}})}});
  auto invoice = s.app.ok(
      "get_document",
      {{"id", s.app.ok("create_document", {{"doc", {{"kind", "invoice"}, {"items", items}, {"discount", 2.12}}}})}});
  for (const auto& stored : {sale, invoice})
    for (const auto& [key, want] : figures.items()) EXPECT_EQ(stored[key], want) << key << " of " << stored.dump();
}

// A sale, an invoice, a quote and an invoice edited to the same lines store
// one set of figures: each line to the cent, the discount to the cent and
// never below 0, the tax of the taxable lines as shown (their line totals),
// less the discount's share of them where the shop taxes after discounts.
TEST(MoneyFigures, ASaleAQuoteAndAnInvoiceOfTheSameLinesStoreTheSameFigures) {
  auto untaxed = [](double qty, double price) {
    json l = free_line(qty, price);
    l["taxable"] = false;
    return l;
  };
  struct Case {
    const char* what;
    json items;
    double discount, rate;
    bool after_discount;
    double subtotal, stored_discount, tax, total;
  };
  const std::vector<Case> cases = {
      {"a negative discount counts and is stored as 0", {free_line(1, 10)}, -5, 0.1, false, 10, 0, 1, 11},
      {"tax of the lines as shown: 16.93, of which 20 % is 3.386 (of the unrounded 16.915, 3.383)",
       {free_line(3, 0.335), free_line(1, 10.125), free_line(2, 0.115), free_line(1, 5.555)},
       0,
       0.2,
       false,
       16.93,
       0,
       3.39,
       20.32},
      {"the discount's share of the taxable line as shown: 5 x 10.13 / 12.81",
       {free_line(1, 10.125), untaxed(1, 2.675)},
       5,
       0.2,
       true,
       12.81,
       5,
       1.24,
       9.05},
      {"an untaxed line adds no tax", {free_line(1, 60), untaxed(1, 40)}, 10, 0.1, true, 100, 10, 5.4, 95.4},
      {"a discount above the subtotal is kept, the total stops at 0", {free_line(1, 3)}, 8, 0.2, false, 3, 8, 0.6, 0},
      {"the discount to the cent", {free_line(1, 10)}, 2.345, 0, false, 10, 2.35, 0, 7.65},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Shop s;
    s.app.sign_in_as(s.owner, "owner");
    if (k.after_discount) s.exec("INSERT INTO settings (key, value) VALUES ('shop.tax_after_discount', 'true')");
    const json order = {{"items", k.items}, {"discount", k.discount}, {"tax_rate", k.rate}};
    auto document = [&](const char* kind) {
      json d = order;
      d["kind"] = kind;
      return d;
    };
    s.app.ok("update_document", {{"id", 1}, {"doc", document("invoice")}});
    const std::vector<std::pair<const char*, json>> stored = {
        {"sale", s.app.ok("get_sale", {{"id", s.app.ok("create_sale", {{"sale", order}})}})},
        {"invoice", s.app.ok("get_document", {{"id", s.app.ok("create_document", {{"doc", document("invoice")}})}})},
        {"quote", s.app.ok("get_document", {{"id", s.app.ok("create_document", {{"doc", document("quote")}})}})},
        {"edited invoice", s.app.ok("get_document", {{"id", 1}})},
    };
    for (const auto& [what, got] : stored) {
      SCOPED_TRACE(what);
      EXPECT_EQ(got["subtotal"], k.subtotal);
      EXPECT_EQ(got["discount"], k.stored_discount);
      EXPECT_EQ(got["tax"], k.tax);
      EXPECT_EQ(got["total"], k.total);
    }
  }
}

TEST(MoneyBounds, ProductsStockAndPurchasing) {
  auto product = [](double cost, double price, double stock, double reorder) {
    return json{{"name", "P"},     {"kind", "product"},   {"cost", cost},       {"price", price},
                {"taxable", true}, {"track_stock", true}, {"stock_qty", stock}, {"reorder_level", reorder}};
  };
  auto adjust = [](int64_t product, double delta) {
    return json{{"productId", product}, {"delta", delta}, {"reason", "count"}};
  };
  auto po = [](json items) { return json{{"items", std::move(items)}}; };
  auto po_line = [](double qty, double cost) {
    return json{{"product_id", 1}, {"description", "Cable"}, {"qty", qty}, {"unit_cost", cost}};
  };
  run({
      {"create_product", {{"input", product(1, 1e308, 0, 0)}}, bounds("Price")},
      {"create_product", {{"input", product(-1e13, 1, 0, 0)}}, bounds("Cost")},
      {"create_product", {{"input", product(1, 1, 1e308, 0)}}, bounds("Stock")},
      {"create_product", {{"input", product(1, 1, 0, 1e13)}}, bounds("Reorder level")},
      {"create_product", {{"input", product(1e12, 1e12, -1e12, 1e12)}}, ""},
      {"update_product", {{"id", 1}, {"input", product(1, 1e308, 0, 0)}}, bounds("Price")},
      {"adjust_stock", adjust(1, 1e308), bounds("Quantity")},
      {"adjust_stock", adjust(1, 1e12), bounds("Stock")},
      {"adjust_stock", adjust(1, 1e12 - 4), ""},
      {"adjust_stock", adjust(2, -1), bounds("Stock")},
      {"adjust_stock", adjust(2, 1), ""},
      {"create_purchase_order", {{"po", po({po_line(1e13, 1)})}}, bounds("Quantity")},
      {"create_purchase_order", {{"po", po({po_line(1, 1e13)})}}, bounds("Unit cost")},
      {"create_purchase_order", {{"po", po({po_line(1e7, 1e7)})}}, bounds("Line total")},
      {"create_purchase_order", {{"po", po({po_line(1, 6e11), po_line(1, 6e11)})}}, bounds("Total")},
      {"create_purchase_order", {{"po", po({po_line(1, 1e12)})}}, ""},
      {"update_purchase_order", {{"id", 1}, {"po", po({po_line(1e7, 1e7)})}}, bounds("Line total")},
      {"create_purchase_order", {{"po", po(std::vector<json>(1001, po_line(1, 1)))}}, too_many_lines("purchase order")},
      {"update_purchase_order",
       {{"id", 1}, {"po", po(std::vector<json>(1001, po_line(1, 1)))}},
       too_many_lines("purchase order")},
      {"create_purchase_order", {{"po", po(std::vector<json>(1000, po_line(1, 1)))}}, ""},
      // Receiving Bulk's order would take its stock past the bound.
      {"receive_purchase_order", {{"id", 1}}, bounds("Stock")},
      {"receive_purchase_order_items", {{"id", 1}, {"lines", {{{"item_id", 1}, {"qty", 9e11}}}}}, bounds("Stock")},
      {"receive_purchase_order_items", {{"id", 1}, {"lines", {{{"item_id", 1}, {"qty", 1e11}}}}}, ""},
  });
}

TEST(MoneyBounds, AnImportedProductRowOutOfBoundsIsSkippedWithItsRowNamed) {
  struct Case {
    json row;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"name", "P"}, {"price", 1e308}}, "Row 1: Price must be between -1,000,000,000,000 and 1,000,000,000,000"},
      {{{"name", "P"}, {"cost", 1e13}}, "Row 1: Cost must be between -1,000,000,000,000 and 1,000,000,000,000"},
      {{{"name", "P"}, {"stock_qty", 1e308}}, "Row 1: Stock must be between -1,000,000,000,000 and 1,000,000,000,000"},
      {{{"name", "P"}, {"stock_qty", -1e13}}, "Row 1: Stock must be between -1,000,000,000,000 and 1,000,000,000,000"},
      {{{"name", "P"}, {"reorder_level", 1e13}},
       "Row 1: Reorder level must be between -1,000,000,000,000 and 1,000,000,000,000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.dump());
    Shop s;
    s.app.sign_in_as(s.owner, "owner");
    const json good = {{"name", "Good"}, {"price", 1e12}, {"stock_qty", -1e12}};
    auto r = s.app.ok("import_products", {{"rows", {c.row, good}}});
    EXPECT_EQ(r["imported"], 1);
    EXPECT_EQ(r["skipped"], 1);
    EXPECT_EQ(r["errors"], json::array({c.error + " \xE2\x80\x94 skipped."}));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM products WHERE name = 'P'"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM products WHERE name = 'Good' AND stock_qty = -1e12"), 1);
  }
}

}  // namespace
}  // namespace tavrel
