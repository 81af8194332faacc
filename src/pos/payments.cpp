// Card payments. Requests go out through the outside-request client (peer
// and host verified, no redirect followed, connect and total time-outs); the
// secret key travels only in the Authorization header and is never put in an
// error text. Values from outside are percent-encoded: form values by the
// client, the session id as one path segment of [A-Za-z0-9_] only.
#include "pos/payments.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <cstdlib>
#include <limits>

#include "core/error.h"
#include "core/http.h"
#include "documents/documents.h"
#include "core/money.h"
#include "settings/settings.h"

// Build settings (CMake's TAVREL_CARD_API_BASE and TAVREL_CARD_RETURN_URL).
#ifndef TAVREL_CARD_API_BASE_DEFAULT
#error "TAVREL_CARD_API_BASE_DEFAULT is set by the build"
#endif
#ifndef TAVREL_CARD_RETURN_URL
#error "TAVREL_CARD_RETURN_URL is set by the build"
#endif

namespace tavrel::payments {

namespace {

std::atomic<long> g_connect_ms{10000};
std::atomic<long> g_total_ms{30000};

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch); });
}

std::string api_base() { return http::service_base("TAVREL_CARD_API_BASE", TAVREL_CARD_API_BASE_DEFAULT); }

// One authenticated request, whatever the service answers; a failed
// transfer throws the transport's text.
http::Response send_request(std::string_view key, const std::string& path,
                            std::vector<std::pair<std::string, std::string>> form, bool post) {
  http::Request req;
  req.method = post ? http::Method::Post : http::Method::Get;
  req.url = api_base() + path;
  req.bearer = std::string(key);
  req.form = std::move(form);
  req.connect_timeout_ms = g_connect_ms.load();
  req.total_timeout_ms = g_total_ms.load();
  return http::send(req);
}

bool is_success(const http::Response& r) { return r.status >= 200 && r.status < 300; }

// The service's refusal of an answer that is not a 2xx one (a redirect is
// never followed and counts as a refusal too).
std::string refusal_text(const http::Response& r) {
  return r.status >= 400 ? stripe_error(r.status, r.body) : fmt::format("Stripe error {}", r.status);
}

// One request whose only success is a 2xx answer; anything else is the
// service's refusal.
http::Response request(std::string_view key, const std::string& path,
                       std::vector<std::pair<std::string, std::string>> form = {}, bool post = false) {
  http::Response r = send_request(key, path, std::move(form), post);
  if (!is_success(r)) throw AppError::message(refusal_text(r));
  return r;
}

nlohmann::json read_body(const std::string& body) {
  try {
    return rec::parse_text(body);
  } catch (const rec::ReadError& e) {
    throw AppError::json(e.text);
  }
}

std::string text_member(const nlohmann::json& j, const char* key, std::string fallback) {
  if (j.is_object()) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

// At most 255 characters of [A-Za-z0-9_]: one plain path segment.
bool is_session_id(std::string_view id) {
  return !id.empty() && id.size() <= 255 &&
         std::all_of(id.begin(), id.end(), [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
}

// "https://" and at least one more character, at most 2,048 in all, none of
// them a space or a control character, and no user or password before the
// host (the part before the first "/", "?" or "#" holds no "@").
bool is_https_address(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size() || url.size() > 2048 || url.substr(0, scheme.size()) != scheme) return false;
  if (std::any_of(url.begin(), url.end(), [](unsigned char ch) { return ch <= ' ' || ch == 0x7f; })) return false;
  std::string_view rest = url.substr(scheme.size());
  return rest.substr(0, rest.find_first_of("/?#")).find('@') == std::string_view::npos;
}

// Three letters, as the service names currencies ("usd", "GBP").
bool is_currency_code(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](unsigned char ch) { return std::isalpha(ch); });
}

int64_t minor_units(double amount) {
  double u = std::round(amount * 100.0);
  if (!(u < 9223372036854775807.0)) return std::numeric_limits<int64_t>::max();
  if (u <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(u);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

struct Unapplied {
  std::string session_id;
  int64_t amount = 0;
};
TAVREL_RECORD(Unapplied, REQ(session_id), REQ(amount))

// A session as a sale's tender finds it: its state and what records it.
struct Recorded {
  std::string status;
  int64_t amount = 0;
  std::optional<std::string> reconciled_at;
  std::optional<int64_t> sale_number;
  std::optional<int64_t> invoice_number;
  std::optional<int64_t> for_invoice_number;
};
TAVREL_RECORD(Recorded, REQ(status), REQ(amount), OPT(reconciled_at), OPT(sale_number), OPT(invoice_number),
              OPT(for_invoice_number))

// Cents as the till shows an amount: "12.50".
std::string cents_text(int64_t cents) {
  const char* sign = cents < 0 ? "-" : "";
  uint64_t u = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  return fmt::format("{}{}.{:02}", sign, u / 100, u % 100);
}

// The invoice that records a session: the one it was started for, once it
// is recorded and no sale records it.
constexpr const char* kInvoiceJoin =
    "LEFT JOIN documents d ON c.sale_id IS NULL AND c.reconciled_at IS NOT NULL AND d.id = c.document_id\n";

// A session of an invoice's ledger as create_checkout weighs it.
struct InvoiceSession {
  std::string session_id;
  std::string url;
  std::string status;
  int64_t amount = 0;
};
TAVREL_RECORD(InvoiceSession, REQ(session_id), REQ(url), REQ(status), REQ(amount))

// A request that got no answer, in the program's words: "didn't answer in
// 30 seconds" (its time-out) or "couldn't be reached".
std::string silence(const http::TransportError& e) {
  if (e.timed_out()) return fmt::format("didn't answer in {} seconds", std::max<long>(1, (g_total_ms + 500) / 1000));
  return "couldn't be reached";
}

// One start of a checkout per invoice at a time in this program: a second
// client charging the same invoice waits for the first and then finds its
// checkout waiting, instead of starting another beside it.
class InvoiceStart {
 public:
  InvoiceStart(const DbState& db, int64_t document_id) : key_{&db, document_id} {
    std::unique_lock lock(mutex());
    cv().wait(lock, [&] { return !busy().count(key_); });
    busy().insert(key_);
  }
  ~InvoiceStart() {
    {
      std::lock_guard lock(mutex());
      busy().erase(key_);
    }
    cv().notify_all();
  }
  InvoiceStart(const InvoiceStart&) = delete;
  InvoiceStart& operator=(const InvoiceStart&) = delete;

 private:
  using Key = std::pair<const DbState*, int64_t>;
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& cv() {
    static std::condition_variable c;
    return c;
  }
  static std::set<Key>& busy() {
    static std::set<Key> b;
    return b;
  }
  Key key_;
};

}  // namespace

void set_request_timeouts(long connect_ms, long total_ms) {
  g_connect_ms = connect_ms;
  g_total_ms = total_ms;
}

PaymentConfig load_payment_config(DbState& db) {
  auto stored = db.with_conn([](sql::Connection& c) {
    return sql::one<std::string>(c, "SELECT value FROM settings WHERE key = ?1", config::kPaymentConfigKey);
  });
  return config::load_payment_config(stored);
}

void save_payment_config(DbState& db, std::string_view json_text) {
  db.with_conn([&](sql::Connection& c) { settings::set_setting(c, config::kPaymentConfigKey, json_text); });
}

std::string stripe_error(long status, std::string_view body) {
  try {
    auto j = nlohmann::json::parse(body);
    if (j.is_object()) {
      auto e = j.find("error");
      if (e != j.end() && e->is_object()) {
        auto m = e->find("message");
        if (m != e->end() && m->is_string()) return m->get<std::string>();
      }
    }
  } catch (const nlohmann::json::exception&) {
  }
  return fmt::format("Stripe error {}", status);
}

std::string invoice_reference(int64_t document_id) { return fmt::format("invoice:{}", document_id); }

std::optional<int64_t> invoice_of(std::string_view reference) {
  constexpr std::string_view prefix = "invoice:";
  if (reference.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = reference.substr(prefix.size());
  if (digits.empty() || digits.size() > 18 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](unsigned char ch) { return std::isdigit(ch); }))
    return std::nullopt;
  return std::stoll(std::string(digits));
}

namespace {

// The invoice's sessions that may still take or hold its money: pending
// ones after the service was asked about each, and paid ones no payment
// records yet. Answers the checkout to show in place of a new one, or none
// when a new one may be started; refuses while one waits for another amount
// or while the service can't say how a waiting one stands.
std::optional<CheckoutLink> settle_invoice_checkouts(DbState& db, int64_t document_id, int64_t invoice_number,
                                                     int64_t units) {
  auto open_sessions = [&] {
    return db.with_conn([&](sql::Connection& c) {
      return sql::collect<InvoiceSession>(c,
                                          "SELECT session_id, url, status, amount FROM card_payments\n"
                                          " WHERE document_id = ?1 AND (status = 'pending'\n"
                                          "       OR (status = 'paid' AND reconciled_at IS NULL))\n"
                                          " ORDER BY id",
                                          document_id);
    });
  };
  for (const auto& s : open_sessions()) {
    if (s.status != "pending") continue;
    auto refuse = [&](const std::string& why) {
      return AppError::message(
          fmt::format("A card payment of {} is waiting for invoice #{}, and the card service {}, "
                      "so no other was started.",
                      cents_text(s.amount), invoice_number, why));
    };
    try {
      check_payment(db, s.session_id);
    } catch (const http::TransportError& e) {
      throw refuse(silence(e));
    } catch (const AppError& e) {
      throw refuse(fmt::format("couldn't say how it stands ({})", e.display()));
    }
  }
  auto now = open_sessions();
  for (const auto& s : now)
    if (s.status == "paid") return CheckoutLink{s.session_id, s.url, "paid", s.amount};
  for (const auto& s : now)
    if (s.amount == units) return CheckoutLink{s.session_id, s.url, "pending", s.amount};
  if (!now.empty())
    throw AppError::message(fmt::format(
        "A card payment of {} is already waiting for invoice #{}: show it again, or cancel it before charging {}.",
        cents_text(now.front().amount), invoice_number, cents_text(units)));
  return std::nullopt;
}

}  // namespace

CheckoutLink create_checkout(DbState& db, double amount, std::string_view currency, std::string_view description,
                             std::string_view reference) {
  PaymentConfig cfg = load_payment_config(db);
  if (!cfg.enabled || blank(cfg.secret_key))
    throw AppError::message("Card payments aren't set up (Settings → Card payments).");
  if (!(amount > 0)) throw AppError::message("Amount must be greater than zero.");
  check_figure("Amount", amount);
  int64_t units = minor_units(amount);
  if (units < 1) throw AppError::message("Amount is too small for a card payment.");
  if (!is_currency_code(currency)) throw AppError::message("That isn't a currency code.");

  // An invoice has at most one checkout that can take its money.
  std::optional<int64_t> document_id = invoice_of(reference);
  std::optional<InvoiceStart> starting;
  if (document_id) {
    auto number = db.with_conn([&](sql::Connection& c) {
      return sql::one<int64_t>(
          c, "SELECT number FROM documents WHERE id = ?1 AND kind = 'invoice' AND deleted_at IS NULL", *document_id);
    });
    if (!number) throw AppError::message("That invoice doesn't exist.");
    starting.emplace(db, *document_id);
    if (auto shown = settle_invoice_checkouts(db, *document_id, *number, units)) return *shown;
  }

  std::string cur = lower(currency);
  std::string name = blank(description) ? "Payment" : std::string(description);
  std::vector<std::pair<std::string, std::string>> form = {
      {"mode", "payment"},
      {"success_url", TAVREL_CARD_RETURN_URL},
      {"cancel_url", TAVREL_CARD_RETURN_URL},
      {"line_items[0][quantity]", "1"},
      {"line_items[0][price_data][currency]", cur},
      {"line_items[0][price_data][unit_amount]", std::to_string(units)},
      {"line_items[0][price_data][product_data][name]", name},
  };
  http::Response r = request(cfg.secret_key, "/checkout/sessions", std::move(form), true);
  auto j = read_body(r.body);
  CheckoutLink link{text_member(j, "id", ""), text_member(j, "url", ""), "pending", units};
  if (link.session_id.empty() || link.url.empty()) throw AppError::message("Stripe did not return a checkout URL.");
  // The id is later put in a request path and the address handed to the
  // opener: anything but a plain id and an https address is refused unstored.
  if (!is_session_id(link.session_id) || !is_https_address(link.url))
    throw AppError::message("The card service's answer was not understood.");
  record_checkout_session(db, link.session_id, units, cur, description, reference, link.url);
  return link;
}

std::string check_payment(DbState& db, std::string_view session_id) {
  if (!is_session_id(session_id)) throw AppError::message("That isn't a card-payment session id.");
  PaymentConfig cfg = load_payment_config(db);
  http::Response r;
  try {
    r = request(cfg.secret_key, "/checkout/sessions/" + http::escape_segment(session_id));
  } catch (const http::TransportError& e) {
    // Rethrown as it is: create_checkout tells a silent service from a refusal by its kind.
    throw http::TransportError(e.failure(), "The card service " + silence(e) + ".", e.timed_out());
  }
  auto j = read_body(r.body);
  std::string paid = text_member(j, "payment_status", "unpaid");
  std::string status = text_member(j, "status", "open");
  if (paid == "paid" || paid == "no_payment_required") {
    mark_session_paid(db, session_id);
    return "paid";
  }
  if (status == "expired") {
    mark_session_canceled(db, session_id);
    return "canceled";
  }
  return "pending";
}

std::string cancel_payment(DbState& db, std::string_view session_id) {
  if (!is_session_id(session_id)) throw AppError::message("That isn't a card-payment session id.");
  auto status = db.with_conn([&](sql::Connection& c) {
    return sql::one<std::string>(c, "SELECT status FROM card_payments WHERE session_id = ?1", session_id);
  });
  if (!status) throw AppError::message(std::string(kUnknownSession));
  // A paid session stays paid at the service: nothing to expire.
  if (*status == "paid") return "paid";
  PaymentConfig cfg = load_payment_config(db);
  const std::string waiting = "; the payment is still waiting.";
  http::Response r;
  try {
    r = send_request(cfg.secret_key, "/checkout/sessions/" + http::escape_segment(session_id) + "/expire", {}, true);
  } catch (const http::TransportError& e) {
    throw AppError::message("The card service " + silence(e) + waiting);
  }
  if (is_success(r)) {
    mark_session_canceled(db, session_id);
    return "canceled";
  }
  // Refused: the session is no longer open, or the service failed. Its own
  // read says which; one still open keeps the refusal.
  std::string refused =
      r.status >= 500 ? fmt::format("The card service failed ({}){}", refusal_text(r), waiting) : refusal_text(r);
  std::string now;
  try {
    now = check_payment(db, session_id);
  } catch (const AppError&) {
    throw AppError::message(refused);
  }
  if (now == "pending") throw AppError::message(refused);
  return now;
}

void check_sale_session(sql::Connection& c, std::string_view session_id, int64_t cents) {
  auto row = sql::one<Recorded>(c,
                                "SELECT c.status, c.amount, c.reconciled_at, s.number AS sale_number,\n"
                                "       d.number AS invoice_number, f.number AS for_invoice_number\n"
                                "  FROM card_payments c\n"
                                "  LEFT JOIN sales s ON s.id = c.sale_id\n"
                                "  LEFT JOIN documents f ON f.id = c.document_id\n" +
                                    std::string(kInvoiceJoin) + " WHERE c.session_id = ?1",
                                session_id);
  if (!row) throw AppError::message(std::string(kUnknownSession));
  if (row->reconciled_at) {
    if (row->sale_number)
      throw AppError::message(fmt::format("This card payment is already recorded on sale #{}.", *row->sale_number));
    if (row->invoice_number)
      throw AppError::message(
          fmt::format("This card payment is already recorded on invoice #{}.", *row->invoice_number));
    throw AppError::message("This card payment is already recorded.");
  }
  // An invoice's checkout is recorded by that invoice only.
  if (row->for_invoice_number)
    throw AppError::message(fmt::format("This card payment is for invoice #{}.", *row->for_invoice_number));
  if (row->status != "paid") throw AppError::message("This card payment hasn't been paid yet.");
  if (row->amount != cents)
    throw AppError::message(
        fmt::format("This card payment was for {}, not {}.", cents_text(row->amount), cents_text(cents)));
}

void record_session(sql::Connection& c, std::string_view session_id, RecordedBy by) {
  // A sale records only a session started for no invoice; an invoice only
  // its own. Whoever marks it first records it: the other finds no row.
  int changed = sql::exec(c,
                          "UPDATE card_payments SET reconciled_at = datetime('now'), sale_id = ?2\n"
                          " WHERE session_id = ?1 AND status = 'paid' AND reconciled_at IS NULL\n"
                          "   AND document_id IS ?3",
                          session_id, by.sale_id, by.document_id);
  if (changed != 1) throw AppError::message("This card payment is already recorded.");
}

void test_payment_key(std::string_view secret_key) {
  if (blank(secret_key)) throw AppError::message("Enter your Stripe secret key first.");
  request(secret_key, "/balance");
}

void record_checkout_session(DbState& db, std::string_view session_id, int64_t amount, std::string_view currency,
                             std::string_view description, std::string_view reference, std::string_view url) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "INSERT INTO card_payments (session_id, amount, currency, description, reference, url, document_id)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
              session_id, amount, currency, description, reference, url, invoice_of(reference));
  });
}

void mark_session_paid(DbState& db, std::string_view session_id) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "UPDATE card_payments SET status = 'paid', paid_at = datetime('now')\n"
              " WHERE session_id = ?1 AND status <> 'paid'",
              session_id);
  });
}

void mark_session_canceled(DbState& db, std::string_view session_id) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE card_payments SET status = 'canceled' WHERE session_id = ?1 AND status = 'pending'",
              session_id);
  });
}

std::vector<CardPayment> list_payments(DbState& db, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<CardPayment>(
        c,
        "SELECT c.id, c.session_id, c.amount, c.currency, c.description, c.reference, c.status, c.url,\n"
        "       c.created_at, c.paid_at, c.reconciled_at, s.id AS sale_id, s.number AS sale_number,\n"
        "       d.id AS invoice_id, d.number AS invoice_number\n"
        "  FROM card_payments c\n"
        "  LEFT JOIN sales s ON s.id = c.sale_id\n" +
            std::string(kInvoiceJoin) + " ORDER BY c.id DESC LIMIT ?1",
        limit);
  });
}

std::pair<int64_t, int64_t> invoice_session_counts(DbState& db, int64_t document_id) {
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c,
                "SELECT COALESCE(SUM(status = 'pending'), 0),\n"
                "       COALESCE(SUM(status = 'paid' AND reconciled_at IS NULL), 0)\n"
                "  FROM card_payments WHERE document_id = ?1");
    s.bind(1, document_id);
    s.step();
    return std::pair<int64_t, int64_t>{s.int64(0), s.int64(1)};
  });
}

std::vector<std::string> pending_sessions(DbState& db, int64_t document_id) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<std::string>(
        c, "SELECT session_id FROM card_payments WHERE document_id = ?1 AND status = 'pending'", document_id);
  });
}

double apply_paid_card_payments(DbState& db, int64_t document_id) {
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      auto rows = sql::collect<Unapplied>(c,
                                          "SELECT session_id, amount FROM card_payments\n"
                                          " WHERE document_id = ?1 AND status = 'paid' AND reconciled_at IS NULL\n"
                                          "   AND sale_id IS NULL",
                                          document_id);
      double sum = 0;
      for (const auto& r : rows) {
        double amount = static_cast<double>(r.amount) / 100.0;
        record_session(c, r.session_id, RecordedBy{std::nullopt, document_id});
        documents::record_payment(c, document_id, "card", amount, true);
        sum += amount;
      }
      return round2(sum);
    });
  });
}

double reconcile_document_payments(DbState& db, int64_t document_id) {
  auto [pending, paid] = invoice_session_counts(db, document_id);
  if (pending == 0 && paid == 0) return 0;
  if (pending > 0)
    for (const auto& s : pending_sessions(db, document_id)) {
      try {
        check_payment(db, s);
      } catch (const AppError&) {
        // Left pending; the next reconciliation asks again.
      }
    }
  return apply_paid_card_payments(db, document_id);
}

}  // namespace tavrel::payments
