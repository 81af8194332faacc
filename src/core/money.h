// Money to the cent, and the bounds of every figure the core stores or works
// out: every amount the core works out is rounded where it is computed;
// amounts as entered (unit prices, costs) are stored as they came.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tavrel {

// x to the cent, halves away from zero, in double precision: x × 100 rounded,
// then divided by 100 (1.005 gives 1.00 because 1.005 × 100 is just below
// 100.5; 2.675 gives 2.68).
inline double round2(double x) { return std::round(x * 100.0) / 100.0; }

// The largest size, either sign, of a price, cost, quantity, stock level,
// discount, payment or total. Far above any shop's figures, and low enough
// that sums and products of such figures stay exact to the cent in a double
// and never overflow to a value the database stores as null.
inline constexpr double kFigureLimit = 1e12;
inline constexpr std::string_view kFigureRange = "between -1,000,000,000,000 and 1,000,000,000,000";
inline constexpr std::string_view kTaxRateOutOfRange = "Tax rate must be between 0% and 100%.";

inline bool figure_in_bounds(double x) { return std::isfinite(x) && std::fabs(x) <= kFigureLimit; }

// "{field} must be between -1,000,000,000,000 and 1,000,000,000,000." (field
// as it starts a sentence: "Unit price", "Stock").
inline std::string figure_out_of_bounds(std::string_view field) {
  return std::string(field) + " must be " + std::string(kFigureRange) + ".";
}

// Refuses a figure that is not finite or lies beyond kFigureLimit, with the
// sentence naming the field.
inline void check_figure(std::string_view field, double x) {
  if (!figure_in_bounds(x)) throw AppError::message(figure_out_of_bounds(field));
}

// Refuses a payment or a tender (its amount as stored, to the cent) of 0 or
// less, then one beyond the bound.
inline void check_payment_amount(double amount) {
  if (!(amount > 0)) throw AppError::message("Payment amounts must be greater than zero.");
  check_figure("Payment amount", amount);
}

// Refuses a tax rate (a fraction) outside 0 to 1 with kTaxRateOutOfRange: a
// negative rate would be a discount nobody allowed.
inline void check_tax_rate(double rate) {
  if (!(rate >= 0 && rate <= 1)) throw AppError::message(std::string(kTaxRateOutOfRange));
}

// The checks of a priced line as entered and as worked out: its quantity,
// its unit price and its amount (quantity × unit price).
inline void check_line_figures(double qty, double unit_price) {
  check_figure("Quantity", qty);
  check_figure("Unit price", unit_price);
  check_figure("Line total", qty * unit_price);
}

// The worked-out figures of a sale or a document, with the discount and tax
// rate they came from.
inline void check_order_figures(double discount, double tax_rate, double subtotal, double tax, double total) {
  check_figure("Discount", discount);
  check_tax_rate(tax_rate);
  check_figure("Subtotal", subtotal);
  check_figure("Tax", tax);
  check_figure("Total", total);
}

// The most lines one sale, quote, invoice, job template or purchase order
// holds: far above any real one, and low enough that no single record makes
// every read of it, and every command waiting behind that read, slow.
inline constexpr size_t kLineLimit = 1000;

// Refuses a record of more than kLineLimit lines with "This {record} has too
// many lines (at most 1,000)." (`record` as the screens name it: "sale",
// "invoice", "purchase order").
inline void check_line_count(std::string_view record, size_t lines) {
  if (lines > kLineLimit)
    throw AppError::message("This " + std::string(record) + " has too many lines (at most 1,000).");
}

// The figures of a sale or a document, each to the cent.
struct OrderFigures {
  std::vector<double> line_totals;  // in line order
  double subtotal = 0;
  double discount = 0;  // as stored: never below 0
  double tax = 0;
  double total = 0;
};

// The figures of priced lines (each with `qty`, `unit_price` and `taxable`),
// the discount amount and the tax rate, the same for a sale, a quote and an
// invoice, and as the till and the editor show them while they are written:
//   - each line qty × unit price to the cent, the subtotal their sum;
//   - the discount to the cent, a negative one as 0 (never capped);
//   - the tax at `tax_rate` of the taxable lines as shown (their sum of
//     line totals), less the discount's share of it (in proportion to the
//     taxable part of the subtotal) when `tax_after_discount`;
//   - the total the subtotal less the discount plus the tax, never below 0.
template <class Line>
OrderFigures order_figures(const std::vector<Line>& lines, double discount, double tax_rate, bool tax_after_discount) {
  OrderFigures f;
  double all = 0, taxable = 0;
  f.line_totals.reserve(lines.size());
  for (const auto& l : lines) {
    f.line_totals.push_back(round2(l.qty * l.unit_price));
    all += f.line_totals.back();
    if (l.taxable) taxable += f.line_totals.back();
  }
  f.subtotal = round2(all);
  taxable = round2(taxable);
  f.discount = std::max(round2(discount), 0.0);
  if (tax_after_discount && f.subtotal > 0) taxable = std::max(taxable - (taxable / f.subtotal) * f.discount, 0.0);
  f.tax = round2(taxable * tax_rate);
  f.total = round2(std::max(f.subtotal - f.discount + f.tax, 0.0));
  return f;
}

// order_figures after the checks of what it is given and of what it works
// out, first refusal winning: the count of lines (a `record` as
// check_line_count names it), each line's figures in line order, then the
// discount, the tax rate, the subtotal, the tax and the total.
template <class Line>
OrderFigures checked_order_figures(std::string_view record, const std::vector<Line>& lines, double discount,
                                   double tax_rate, bool tax_after_discount) {
  check_line_count(record, lines.size());
  for (const auto& l : lines) check_line_figures(l.qty, l.unit_price);
  OrderFigures f = order_figures(lines, discount, tax_rate, tax_after_discount);
  check_order_figures(discount, tax_rate, f.subtotal, f.tax, f.total);
  return f;
}

}  // namespace tavrel
