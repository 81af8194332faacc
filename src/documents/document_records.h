// Records of quotes and invoices, job templates and line-item suggestions at
// the command boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

// One line of a quote or invoice (the shape of a sale line).
struct NewDocumentItem {
  std::optional<int64_t> product_id;
  std::string description;
  std::string kind;  // LineKind
  double qty = 0;
  double unit_price = 0;
  bool taxable = false;
};
TAVREL_RECORD(NewDocumentItem, OPT(product_id), REQ(description).long_text("Line description"),
              REQ(kind).short_text("Kind"), REQ(qty), REQ(unit_price), REQ(taxable))

// Argument `doc` of create_document and update_document.
struct NewDocument {
  std::string kind;  // DocumentKind
  std::optional<int64_t> customer_id;
  std::optional<int64_t> ticket_id;
  std::optional<int64_t> employee_id;
  double discount = 0;  // an amount of money
  double tax_rate = 0;  // a fraction
  std::optional<std::string> note;
  std::optional<std::string> valid_until;
  std::optional<std::string> due_at;
  std::vector<NewDocumentItem> items;
};
TAVREL_RECORD(NewDocument, REQ(kind), OPT(customer_id), OPT(ticket_id), OPT(employee_id), DEF(discount), DEF(tax_rate),
              OPT(note).long_text("Note"), OPT(valid_until).date(), OPT(due_at).date(), REQ(items))

// One line of a job template, read in NewTemplate and written in TemplateDetail.
struct TemplateItem {
  std::optional<int64_t> product_id;
  std::string description;
  std::string kind;  // LineKind
  double qty = 0;
  double unit_price = 0;
  bool taxable = false;
};
TAVREL_RECORD(TemplateItem, OPT(product_id), REQ(description).long_text("Line description"),
              REQ(kind).short_text("Kind"), REQ(qty), REQ(unit_price), REQ(taxable))

// Argument `input` of create_template and update_template.
struct NewTemplate {
  std::string name;
  std::optional<std::string> note;
  std::vector<TemplateItem> items;
};
TAVREL_RECORD(NewTemplate, REQ(name).short_text("Name"), OPT(note).long_text("Note"), REQ(items))

struct DocumentSummary {
  int64_t id = 0;
  std::string kind;  // DocumentKind
  int64_t number = 0;
  std::optional<std::string> customer_name;
  std::string status;  // DocumentStatus
  double total = 0;
  double amount_paid = 0;
  double balance = 0;  // total - amount_paid to the cent
  std::string created_at;
  std::optional<std::string> valid_until;
  std::optional<std::string> due_at;
  std::optional<int64_t> ticket_id;
};
TAVREL_RECORD(DocumentSummary, REQ(id), REQ(kind), REQ(number), OPT(customer_name), REQ(status), REQ(total),
              REQ(amount_paid), REQ(balance), REQ(created_at), OPT(valid_until), OPT(due_at), OPT(ticket_id))

struct DocumentItem {
  std::optional<int64_t> product_id;
  std::string description;
  std::string kind;  // LineKind
  double qty = 0;
  double unit_price = 0;
  bool taxable = false;
  double line_total = 0;
};
TAVREL_RECORD(DocumentItem, OPT(product_id), REQ(description), REQ(kind), REQ(qty), REQ(unit_price), REQ(taxable),
              REQ(line_total))

struct DocumentPayment {
  std::string method;  // PaymentMethod
  double amount = 0;
  std::string created_at;
};
TAVREL_RECORD(DocumentPayment, REQ(method), REQ(amount), REQ(created_at))

struct DocumentDetail {
  int64_t id = 0;
  std::string kind;  // DocumentKind
  int64_t number = 0;
  std::optional<int64_t> customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_email;
  std::optional<int64_t> ticket_id;
  std::string status;  // DocumentStatus
  double subtotal = 0;
  double discount = 0;
  double tax = 0;
  // The rate (a fraction) the tax was worked at by the last save; none for a
  // document stored before rates were kept.
  std::optional<double> tax_rate;
  double total = 0;
  double amount_paid = 0;
  double balance = 0;
  std::optional<std::string> note;
  std::optional<std::string> valid_until;
  std::optional<std::string> due_at;
  std::optional<int64_t> converted_to_id;
  std::string created_at;
  std::vector<DocumentItem> items;
  std::vector<DocumentPayment> payments;
};
TAVREL_RECORD(DocumentDetail, REQ(id), REQ(kind), REQ(number), OPT(customer_id), OPT(customer_name),
              OPT(customer_phone), OPT(customer_email), OPT(ticket_id), REQ(status), REQ(subtotal), REQ(discount),
              REQ(tax), OPT(tax_rate), REQ(total), REQ(amount_paid), REQ(balance), OPT(note), OPT(valid_until),
              OPT(due_at), OPT(converted_to_id), REQ(created_at), REQ(items), REQ(payments))

struct LineItemSuggestion {
  std::string description;
  double unit_price = 0;
  bool taxable = false;
};
TAVREL_RECORD(LineItemSuggestion, REQ(description), REQ(unit_price), REQ(taxable))

struct TemplateSummary {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  int64_t item_count = 0;
  double total = 0;  // sum of qty x unit_price, not taken to cents
};
TAVREL_RECORD(TemplateSummary, REQ(id), REQ(name), OPT(note), REQ(item_count), REQ(total))

struct TemplateDetail {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  std::vector<TemplateItem> items;
};
TAVREL_RECORD(TemplateDetail, REQ(id), REQ(name), OPT(note), REQ(items))

}  // namespace tavrel
