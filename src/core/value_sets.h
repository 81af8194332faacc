// The fixed text value sets that record fields, command arguments and
// database columns carry (roles, kinds, statuses, methods, channels ...).
// Each set is one namespace: a named constant per value and `all`, the values
// in their order. Values are compared exactly (case matters). Record readers
// never test a field against its set; a module or command that enforces a
// set calls `values::contains(set::all, text)`.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tavrel::values {

// Spells out the fixed texts as compile-time string views and tests whether a given text is one of
// them. Each namespace below defines its constants first and then builds `all` from them, so a
// spelling is written once and both forms agree. A caller passes `all` here; the array length is
// deduced as N, so one template serves sets of different sizes. Nothing here changes at run time,
// and the views point at string literals, which live as long as the program.
template <size_t N>
constexpr bool contains(const std::array<std::string_view, N>& set, std::string_view v) {
  // A linear search comparing length and bytes, with no trimming or case folding: "owner" is found
  // in employee_role::all, while "Owner", "owner " and "" run to the end and give false.
  return std::find(set.begin(), set.end(), v) != set.end();
}

namespace employee_role {
inline constexpr std::string_view owner = "owner", manager = "manager", technician = "technician", cashier = "cashier";
// The size must match the list. Too small a number does not compile, but too large a one does:
// with 5 here the last element would be an empty view, and contains() would then accept "".
inline constexpr std::array<std::string_view, 4> all = {owner, manager, technician, cashier};
}  // namespace employee_role

namespace permission_area {
// These texts are mostly plural, unlike the singular ones in document_kind and search_hit_kind:
// "quotes" is an area, "quote" is not.
inline constexpr std::string_view repairs = "repairs", customers = "customers", inventory = "inventory", pos = "pos",
                                  quotes = "quotes", invoices = "invoices", appointments = "appointments",
                                  reports = "reports", settings = "settings";
inline constexpr std::array<std::string_view, 9> all = {repairs,  customers,    inventory, pos,     quotes,
                                                        invoices, appointments, reports,   settings};
}  // namespace permission_area

namespace permission_action {
// `delete` is a C++ keyword, so the constant carries a trailing underscore; the text it holds is
// plain "delete".
inline constexpr std::string_view void_refund = "void_refund", discount = "discount", delete_ = "delete";
inline constexpr std::array<std::string_view, 3> all = {void_refund, discount, delete_};
}  // namespace permission_action

namespace field_type {
// Inside this namespace `text` means this constant and hides the namespace tavrel::text, so keep
// the names qualified where both are used.
inline constexpr std::string_view text = "text", number = "number", date = "date", select = "select",
                                  sensitive = "sensitive";
inline constexpr std::array<std::string_view, 5> all = {text, number, date, select, sensitive};
}  // namespace field_type

namespace ticket_priority {
inline constexpr std::string_view low = "low", normal = "normal", high = "high", urgent = "urgent";
// The rank is only the position in `all`. Comparing the texts with < would sort them by letter:
// high, low, normal, urgent.
inline constexpr std::array<std::string_view, 4> all = {low, normal, high, urgent};
}  // namespace ticket_priority

namespace ticket_event_kind {
inline constexpr std::string_view created = "created", status = "status", note = "note";
inline constexpr std::array<std::string_view, 3> all = {created, status, note};
}  // namespace ticket_event_kind

namespace status_color {
inline constexpr std::string_view neutral = "neutral", primary = "primary", success = "success", warning = "warning",
                                  danger = "danger";
inline constexpr std::array<std::string_view, 5> all = {neutral, primary, success, warning, danger};
}  // namespace status_color

namespace product_kind {
inline constexpr std::string_view product = "product", part = "part", service = "service";
inline constexpr std::array<std::string_view, 3> all = {product, part, service};
}  // namespace product_kind

namespace line_kind {
// Holds the three product_kind texts plus two more, so a product kind passes a check against this
// set, but "custom" or "expedited" fails one against product_kind::all.
inline constexpr std::string_view product = "product", part = "part", service = "service", custom = "custom",
                                  expedited = "expedited";
inline constexpr std::array<std::string_view, 5> all = {product, part, service, custom, expedited};
}  // namespace line_kind

namespace stock_reason {
// "refund" is the reason here, while sale_status has "refunded"; with exact comparison neither
// passes for the other.
inline constexpr std::string_view sale = "sale", receive = "receive", adjust = "adjust", stocktake = "stocktake",
                                  refund = "refund";
inline constexpr std::array<std::string_view, 5> all = {sale, receive, adjust, stocktake, refund};
}  // namespace stock_reason

namespace sale_status {
// `void_` avoids the keyword; the text compared is "void".
inline constexpr std::string_view completed = "completed", refunded = "refunded", void_ = "void";
inline constexpr std::array<std::string_view, 3> all = {completed, refunded, void_};
}  // namespace sale_status

namespace payment_method {
inline constexpr std::string_view cash = "cash", card = "card", bank = "bank", other = "other";
inline constexpr std::array<std::string_view, 4> all = {cash, card, bank, other};
}  // namespace payment_method

namespace appointment_status {
// The underscore in "no_show" is part of the text, unlike the trailing one in `void_` or
// `delete_`.
inline constexpr std::string_view booked = "booked", confirmed = "confirmed", arrived = "arrived",
                                  completed = "completed", cancelled = "cancelled", no_show = "no_show";
inline constexpr std::array<std::string_view, 6> all = {booked, confirmed, arrived, completed, cancelled, no_show};
}  // namespace appointment_status

namespace document_kind {
inline constexpr std::string_view quote = "quote", invoice = "invoice";
inline constexpr std::array<std::string_view, 2> all = {quote, invoice};
}  // namespace document_kind

namespace document_status {
// One set serves without regard to document_kind: contains() sees only the status text, so a match
// does not tell whether that status suits a quote or an invoice.
inline constexpr std::string_view draft = "draft", sent = "sent", accepted = "accepted", declined = "declined",
                                  converted = "converted", expired = "expired", partial = "partial", paid = "paid",
                                  void_ = "void";
inline constexpr std::array<std::string_view, 9> all = {draft,   sent,    accepted, declined, converted,
                                                        expired, partial, paid,     void_};
}  // namespace document_status

namespace purchase_order_status {
inline constexpr std::string_view draft = "draft", ordered = "ordered", received = "received", cancelled = "cancelled";
inline constexpr std::array<std::string_view, 4> all = {draft, ordered, received, cancelled};
}  // namespace purchase_order_status

namespace reminder_status {
inline constexpr std::string_view open = "open", done = "done", dismissed = "dismissed";
inline constexpr std::array<std::string_view, 3> all = {open, done, dismissed};
}  // namespace reminder_status

namespace login_outcome {
inline constexpr std::string_view success = "success", failed = "failed", locked_out = "locked_out";
inline constexpr std::array<std::string_view, 3> all = {success, failed, locked_out};
}  // namespace login_outcome

namespace message_channel {
inline constexpr std::string_view email = "email", sms = "sms";
inline constexpr std::array<std::string_view, 2> all = {email, sms};
}  // namespace message_channel

namespace message_status {
// "sent" and "failed" also occur in other sets. The constants are plain string views, so the
// compiler does not notice one taken from the wrong set.
inline constexpr std::string_view queued = "queued", sending = "sending", sent = "sent", failed = "failed";
inline constexpr std::array<std::string_view, 4> all = {queued, sending, sent, failed};
}  // namespace message_status

// The program's own notification events; the template map accepts any key.
namespace notify_event {
inline constexpr std::string_view received = "received", ready = "ready", reminder = "reminder";
// A false result from contains() means only that the key is not one of these three events, not
// that the template map refuses it.
inline constexpr std::array<std::string_view, 3> all = {received, ready, reminder};
}  // namespace notify_event

namespace signature_kind {
inline constexpr std::string_view intake = "intake", pickup = "pickup";
inline constexpr std::array<std::string_view, 2> all = {intake, pickup};
}  // namespace signature_kind

// "canceled" with one l here, unlike the appointment and purchase-order sets.
namespace card_payment_status {
// The spelling decides the match: "cancelled" is not found here, and "canceled" is not found in
// appointment_status::all.
inline constexpr std::string_view pending = "pending", paid = "paid", canceled = "canceled";
inline constexpr std::array<std::string_view, 3> all = {pending, paid, canceled};
}  // namespace card_payment_status

namespace expedited_fee_mode {
// Having no fee is a value of its own, "off"; an empty text is not in the set.
inline constexpr std::string_view off = "off", flat = "flat", percent = "percent";
inline constexpr std::array<std::string_view, 3> all = {off, flat, percent};
}  // namespace expedited_fee_mode

namespace trade_preset {
inline constexpr std::string_view generic = "generic", watch = "watch", appliance = "appliance", computer = "computer",
                                  footwear = "footwear", motorcycle = "motorcycle";
inline constexpr std::array<std::string_view, 6> all = {generic, watch, appliance, computer, footwear, motorcycle};
}  // namespace trade_preset

namespace search_hit_kind {
inline constexpr std::string_view customer = "customer", repair = "repair", product = "product", quote = "quote",
                                  invoice = "invoice", appointment = "appointment";
// `all` lists the values in a different order from permission_area, and in the singular, so
// neither positions nor texts carry over between the two.
inline constexpr std::array<std::string_view, 6> all = {customer, repair, product, quote, invoice, appointment};
}  // namespace search_hit_kind

namespace attachment_entity_type {
inline constexpr std::string_view ticket = "ticket";
// A set of one is still an array, so contains() works on it unchanged with N = 1; a second value
// needs its constant, its place in this list and the size 2.
inline constexpr std::array<std::string_view, 1> all = {ticket};
}  // namespace attachment_entity_type

}  // namespace tavrel::values
