// Card payments. Requests go out through libcurl with the peer and host
// verified, no redirect followed, and connect and total time-outs; the secret
// key travels only in the Authorization header and is never put in an error
// text. Values from outside are percent-encoded: form values by libcurl, the
// session id as one path segment of [A-Za-z0-9_] only.
#include "pos/payments.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/error.h"
#include "documents/documents.h"
#include "pos/money.h"
#include "settings/settings.h"

#ifndef TAVREL_CARD_API_BASE_DEFAULT
#define TAVREL_CARD_API_BASE_DEFAULT "https://api.stripe.com/v1"
#endif
#ifndef TAVREL_CARD_RETURN_URL
#define TAVREL_CARD_RETURN_URL "https://tavrel.app/card-payment-done"
#endif

namespace tavrel::payments {

namespace {

std::atomic<long> g_connect_ms{10000};
std::atomic<long> g_total_ms{30000};

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch); });
}

// The service's base address: the build's, or TAVREL_CARD_API_BASE when it is
// an https:// address or an http:// one to the loopback address.
std::string api_base() {
  const char* env = std::getenv("TAVREL_CARD_API_BASE");
  if (!env || !*env) return TAVREL_CARD_API_BASE_DEFAULT;
  std::string b = env;
  auto loopback = [&](std::string_view host) {
    return b.starts_with(host) && (b.size() == host.size() || b[host.size()] == '/' || b[host.size()] == ':');
  };
  if (b.starts_with("https://") || loopback("http://127.0.0.1") || loopback("http://[::1]")) {
    while (b.ends_with('/')) b.pop_back();
    return b;
  }
  throw AppError::message("TAVREL_CARD_API_BASE must be an https:// address, or http:// to 127.0.0.1 or ::1.");
}

struct Response {
  long status = 0;
  std::string body;
};

size_t on_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::string form_encode(CURL* curl, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    char* ek = curl_easy_escape(curl, k.data(), static_cast<int>(k.size()));
    char* ev = curl_easy_escape(curl, v.data(), static_cast<int>(v.size()));
    if (!out.empty()) out += '&';
    out += ek ? ek : "";
    out += '=';
    out += ev ? ev : "";
    curl_free(ek);
    curl_free(ev);
  }
  return out;
}

// One request; a non-2xx answer is thrown as the service's refusal.
Response request(std::string_view key, const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>* form) {
  if (std::any_of(key.begin(), key.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; }))
    throw AppError::message("The secret key contains characters that can't be sent.");
  std::string url = api_base() + path;
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CURL* curl = ready ? curl_easy_init() : nullptr;
  if (!curl) throw AppError::message(curl_easy_strerror(CURLE_FAILED_INIT));
  curl_slist* headers = nullptr;
  struct Cleanup {
    CURL*& c;
    curl_slist*& h;
    ~Cleanup() {
      curl_slist_free_all(h);
      curl_easy_cleanup(c);
    }
  } cleanup{curl, headers};

  std::string auth = "Authorization: Bearer " + std::string(key);
  headers = curl_slist_append(headers, auth.c_str());
  std::string body;
  if (form) {
    body = form_encode(curl, *form);
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  Response r;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, url.starts_with("http://") ? "http" : "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, g_connect_ms.load());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, g_total_ms.load());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  if (const char* ca = std::getenv("TAVREL_CA_FILE"); ca && *ca) {
    // One more trusted CA beside the system's own.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) throw AppError::message(errbuf[0] ? errbuf : curl_easy_strerror(rc));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  if (r.status >= 400) throw AppError::message(stripe_error(r.status, r.body));
  if (r.status < 200 || r.status >= 300) throw AppError::message(fmt::format("Stripe error {}", r.status));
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
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))\n"
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
              config::kPaymentConfigKey, json_text);
  });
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

CheckoutLink create_checkout(DbState& db, double amount, std::string_view currency, std::string_view description,
                             std::string_view reference) {
  PaymentConfig cfg = load_payment_config(db);
  if (!cfg.enabled || blank(cfg.secret_key))
    throw AppError::message("Card payments aren't set up (Settings → Card payments).");
  if (!(amount > 0)) throw AppError::message("Amount must be greater than zero.");
  int64_t units = minor_units(amount);
  std::string cur = lower(currency);
  std::string name = blank(description) ? "Payment" : std::string(description);
  const std::vector<std::pair<std::string, std::string>> form = {
      {"mode", "payment"},
      {"success_url", TAVREL_CARD_RETURN_URL},
      {"cancel_url", TAVREL_CARD_RETURN_URL},
      {"line_items[0][quantity]", "1"},
      {"line_items[0][price_data][currency]", cur},
      {"line_items[0][price_data][unit_amount]", std::to_string(units)},
      {"line_items[0][price_data][product_data][name]", name},
  };
  Response r = request(cfg.secret_key, "/checkout/sessions", &form);
  auto j = read_body(r.body);
  CheckoutLink link{text_member(j, "id", ""), text_member(j, "url", "")};
  if (link.session_id.empty() || link.url.empty()) throw AppError::message("Stripe did not return a checkout URL.");
  record_checkout_session(db, link.session_id, units, cur, description, reference, link.url);
  return link;
}

std::string check_payment(DbState& db, std::string_view session_id) {
  bool safe = !session_id.empty() && std::all_of(session_id.begin(), session_id.end(), [](unsigned char ch) {
    return std::isalnum(ch) || ch == '_';
  });
  if (!safe) throw AppError::message("That isn't a card-payment session id.");
  PaymentConfig cfg = load_payment_config(db);
  Response r = request(cfg.secret_key, "/checkout/sessions/" + std::string(session_id), nullptr);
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

void test_payment_key(std::string_view secret_key) {
  if (blank(secret_key)) throw AppError::message("Enter your Stripe secret key first.");
  request(secret_key, "/balance", nullptr);
}

void record_checkout_session(DbState& db, std::string_view session_id, int64_t amount, std::string_view currency,
                             std::string_view description, std::string_view reference, std::string_view url) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "INSERT INTO card_payments (session_id, amount, currency, description, reference, url)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
              session_id, amount, currency, description, reference, url);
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
    return sql::collect<CardPayment>(c,
                                     "SELECT id, session_id, amount, currency, description, reference, status, url,\n"
                                     "       created_at, paid_at\n"
                                     "  FROM card_payments ORDER BY id DESC LIMIT ?1",
                                     limit);
  });
}

std::pair<int64_t, int64_t> reference_counts(DbState& db, std::string_view reference) {
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c,
                "SELECT COALESCE(SUM(status = 'pending'), 0),\n"
                "       COALESCE(SUM(status = 'paid' AND reconciled_at IS NULL), 0)\n"
                "  FROM card_payments WHERE reference = ?1");
    s.bind(1, reference);
    s.step();
    return std::pair<int64_t, int64_t>{s.int64(0), s.int64(1)};
  });
}

std::vector<std::string> pending_sessions(DbState& db, std::string_view reference) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<std::string>(
        c, "SELECT session_id FROM card_payments WHERE reference = ?1 AND status = 'pending'", reference);
  });
}

double apply_paid_card_payments(DbState& db, std::string_view reference, int64_t document_id) {
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      auto rows = sql::collect<Unapplied>(c,
                                          "SELECT session_id, amount FROM card_payments\n"
                                          " WHERE reference = ?1 AND status = 'paid' AND reconciled_at IS NULL",
                                          reference);
      double sum = 0;
      for (const auto& r : rows) {
        double amount = static_cast<double>(r.amount) / 100.0;
        documents::record_payment(c, document_id, "card", amount, true);
        sql::exec(c, "UPDATE card_payments SET reconciled_at = datetime('now') WHERE session_id = ?1", r.session_id);
        sum += amount;
      }
      return round2(sum);
    });
  });
}

double reconcile_document_payments(DbState& db, std::string_view reference, int64_t document_id) {
  auto [pending, paid] = reference_counts(db, reference);
  if (pending == 0 && paid == 0) return 0;
  if (pending > 0)
    for (const auto& s : pending_sessions(db, reference)) {
      try {
        check_payment(db, s);
      } catch (const AppError&) {
        // Left pending; the next reconciliation asks again.
      }
    }
  return apply_paid_card_payments(db, reference, document_id);
}

}  // namespace tavrel::payments
