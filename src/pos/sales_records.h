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
TAVREL_RECORD(NewSaleItem, OPT(product_id), REQ(description), REQ(kind), REQ(qty), REQ(unit_price), REQ(taxable))

// One tender of a sale.
struct NewPayment {
  std::string method;  // PaymentMethod
  double amount = 0;
};
TAVREL_RECORD(NewPayment, REQ(method), REQ(amount))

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
              DEF(payments), OPT(note))

// One card-payment session; `amount` is in cents.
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
};
TAVREL_RECORD(CardPayment, REQ(id), REQ(session_id), REQ(amount), REQ(currency), OPT(description), OPT(reference),
              REQ(status), REQ(url), REQ(created_at), OPT(paid_at))

struct CheckoutLink {
  std::string session_id;
  std::string url;
};
TAVREL_RECORD(CheckoutLink, REQ(session_id), REQ(url))

}  // namespace tavrel
