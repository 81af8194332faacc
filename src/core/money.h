// Money to the cent, and the bounds of every figure the core stores or works
// out: every amount the core works out is rounded where it is computed;
// amounts as entered (unit prices, costs) are stored as they came.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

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

}  // namespace tavrel
