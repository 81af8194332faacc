// Records of the point of sale and card-payment sessions at the command
// boundary. Readers take numbers as sent (no range checks); the sales module
// decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

// One line of a sale; documents and job templates share this shape.
struct NewSaleItem {
  std::optional<int64_t> product_id;
  std::string description;
  std::string kind;  // LineKind
  double qty = 0;
  double unit_price = 0;
  bool taxable = false;
};
TAVREL_RECORD(NewSaleItem, OPT(product_id), REQ(description).long_text("Line description"),
              REQ(kind).short_text("Kind"), REQ(qty), REQ(unit_price), REQ(taxable))

// One tender of a sale. A card tender the till took through the card
// service names its checkout session, which the sale then records.
struct NewPayment {
  std::string method;  // PaymentMethod
  double amount = 0;
  std::optional<std::string> session_id;
};
TAVREL_RECORD(NewPayment, REQ(method), REQ(amount), OPT(session_id))

// Argument `sale` of create_sale.
struct NewSale {
  std::optional<int64_t> customer_id;
  std::optional<int64_t> ticket_id;
  std::optional<int64_t> employee_id;
  double discount = 0;  // an amount of money
  double tax_rate = 0;  // a fraction
  std::vector<NewSaleItem> items;
  std::vector<NewPayment> payments;
  std::optional<std::string> note;
};
TAVREL_RECORD(NewSale, OPT(customer_id), OPT(ticket_id), OPT(employee_id), DEF(discount), DEF(tax_rate), REQ(items),
              DEF(payments), OPT(note).long_text("Note"))

// One line of a sale as the receipt reads it.
struct SaleItem {
  std::string description;
  std::string kind;
  double qty = 0;
  double unit_price = 0;
  double line_total = 0;
};
TAVREL_RECORD(SaleItem, REQ(description), REQ(kind), REQ(qty), REQ(unit_price), REQ(line_total))

// One tender of a stored sale.
struct SalePayment {
  std::string method;
  double amount = 0;
};
TAVREL_RECORD(SalePayment, REQ(method), REQ(amount))

// One row of the sales list.
struct SaleSummary {
  int64_t id = 0;
  int64_t number = 0;
  std::optional<std::string> customer_name;
  double total = 0;
  std::string status;  // SaleStatus
  int64_t item_count = 0;
  std::string created_at;
};
TAVREL_RECORD(SaleSummary, REQ(id), REQ(number), OPT(customer_name), REQ(total), REQ(status), REQ(item_count),
              REQ(created_at))

// One sale with its lines and tenders, for the receipt.
struct SaleDetail {
  int64_t id = 0;
  int64_t number = 0;
  std::optional<int64_t> customer_id;
  std::optional<std::string> customer_name;
  std::optional<int64_t> ticket_id;
  std::optional<std::string> employee_name;
  std::string status;  // SaleStatus
  double subtotal = 0;
  double discount = 0;
  double tax = 0;
  double total = 0;
  std::optional<std::string> note;
  std::string created_at;
  std::vector<SaleItem> items;
  std::vector<SalePayment> payments;
};
TAVREL_RECORD(SaleDetail, REQ(id), REQ(number), OPT(customer_id), OPT(customer_name), OPT(ticket_id),
              OPT(employee_name), REQ(status), REQ(subtotal), REQ(discount), REQ(tax), REQ(total), OPT(note),
              REQ(created_at), REQ(items), REQ(payments))

// Today's completed takings.
struct SalesToday {
  double total = 0;
  int64_t count = 0;
};
TAVREL_RECORD(SalesToday, REQ(total), REQ(count))

// One card-payment session; `amount` is in cents. A paid session recorded
// by a sale names that sale, one applied to an invoice names the invoice;
// all five are null while nothing records it.
struct CardPayment {
  int64_t id = 0;
  std::string session_id;
  int64_t amount = 0;
  std::string currency;
  std::optional<std::string> description;
  std::optional<std::string> reference;  // "pos-sale" or "invoice:{id}"
  std::string status;                    // CardPaymentStatus
  std::string url;
  std::string created_at;
  std::optional<std::string> paid_at;
  std::optional<std::string> reconciled_at;
  std::optional<int64_t> sale_id;
  std::optional<int64_t> sale_number;
  std::optional<int64_t> invoice_id;
  std::optional<int64_t> invoice_number;
};
TAVREL_RECORD(CardPayment, REQ(id), REQ(session_id), REQ(amount), REQ(currency), OPT(description), OPT(reference),
              REQ(status), REQ(url), REQ(created_at), OPT(paid_at), OPT(reconciled_at), OPT(sale_id), OPT(sale_number),
              OPT(invoice_id), OPT(invoice_number))

// A checkout the card service holds for a payment: one just started, or,
// for an invoice, the one that already waits ("pending") or that was found
// paid meanwhile ("paid"); `amount` in minor units.
struct CheckoutLink {
  std::string session_id;
  std::string url;
  std::string status = "pending";
  int64_t amount = 0;
};
TAVREL_RECORD(CheckoutLink, REQ(session_id), REQ(url), REQ(status), REQ(amount))

}  // namespace tavrel
