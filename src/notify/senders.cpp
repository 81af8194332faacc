// The two senders that deliver one message at once: e-mail through the shop's
// SMTP server over libcurl's SMTP client, and SMS through the gateway's REST
// interface over the shared HTTPS client; both with verified TLS, no
// redirects and bounded waits. Neither touches
// the database; each reports success or throws one failure text.
//
// E-mail: the host of the settings is only ever the host of the connection
// (set as the URL's host part, so it cannot bring a path, a user or a port);
// STARTTLS is required on the plain-text port, TLS from the first byte
// otherwise; the login is always attempted, PLAIN preferred over LOGIN.
// Header values lose their control characters and carry non-ASCII text (and
// words too long for a line) as encoded words; header lines are folded to 78
// characters; every message has a Message-ID at the sender's domain; the
// body goes with CRLF line ends, as 7-bit text when it can, else base64.
#include <curl/curl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/sodium.h"
#include "notify/notify.h"
#include "notify/phone_numbers.h"

// Build setting (CMake's TAVREL_SMS_API_BASE).
#ifndef TAVREL_SMS_API_BASE_DEFAULT
#error "TAVREL_SMS_API_BASE_DEFAULT is set by the build"
#endif

namespace tavrel::notify {

namespace {

std::atomic<int64_t> g_smtp_step_ms{60000}, g_smtp_total_ms{120000}, g_sms_connect_ms{30000}, g_sms_total_ms{60000};

[[noreturn]] void fail(std::string text) { throw AppError::message(std::move(text)); }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
  CURL* h = nullptr;
  curl_slist* rcpt = nullptr;
  CURLU* url = nullptr;
  Easy() {
    global_init();
    h = curl_easy_init();
    if (!h) fail("internal client error: cannot start the network client");
  }
  ~Easy() {
    curl_easy_cleanup(h);
    curl_slist_free_all(rcpt);
    if (url) curl_url_cleanup(url);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
};

// Peer and host verified against the system's roots and TAVREL_CA_FILE when set.
void verified_tls(CURL* h) {
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (const char* ca = std::getenv("TAVREL_CA_FILE"); ca && *ca) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca);
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return ch < 0x80; });
}

size_t collect_text(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// ------------------------------------------------------------ mailboxes

struct Mailbox {
  std::string display;
  std::string address;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool atext(unsigned char ch) {
  return std::isalnum(ch) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(ch)) != std::string_view::npos;
}

bool dot_atom(std::string_view s, bool (*ok)(unsigned char)) {
  if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
  return std::all_of(s.begin(), s.end(), [&](unsigned char ch) { return ch == '.' || ok(ch); });
}

bool domain_char(unsigned char ch) { return std::isalnum(ch) || ch == '-'; }

bool valid_address(std::string_view a) {
  size_t at = a.find('@');
  if (at == std::string_view::npos || a.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  if (!dot_atom(local, atext)) return false;
  if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') {
    std::string_view lit = domain.substr(1, domain.size() - 2);
    return std::all_of(lit.begin(), lit.end(),
                       [](unsigned char ch) { return std::isxdigit(ch) || ch == '.' || ch == ':'; });
  }
  return dot_atom(domain, domain_char);
}

// One mailbox: "addr@host" or "Display Name <addr@host>" (the name may be quoted).
std::optional<Mailbox> parse_mailbox(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  text = trim(text);
  Mailbox m;
  if (!text.empty() && text.back() == '>') {
    size_t open = text.rfind('<');
    if (open == std::string_view::npos) return std::nullopt;
    m.address = std::string(text.substr(open + 1, text.size() - open - 2));
    std::string_view name = trim(text.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
      for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) ++i;
        m.display += name[i];
      }
    } else {
      m.display = std::string(name);
    }
  } else {
    m.address = std::string(text);
  }
  if (!valid_address(m.address)) return std::nullopt;
  return m;
}

// ------------------------------------------------------------ headers

// Control characters (tabs and line breaks included) become spaces.
std::string header_safe(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  return out;
}

// A header is written as "Name:" and the pieces of its value, each piece
// with the white space in front of it. A line that would grow past
// kLineLimit breaks before the next piece, whose white space then starts the
// continuation line (folding): unfolding gives the value back as it was.

// RFC 5322's advised longest line.
constexpr size_t kLineLimit = 78;
// The longest piece: one that fits any line, the first line of the longest
// header folded here ("Subject:") too.
constexpr size_t kPieceLimit = kLineLimit - std::string_view("Subject: ").size();
// Bytes of text in one encoded word: its base64 and "=?UTF-8?B?...?=" fit a piece.
constexpr size_t kWordBytes = (kPieceLimit - 1 - std::string_view("=?UTF-8?B?").size() - 2) / 4 * 3;

std::string folded(std::string_view name, const std::vector<std::string>& pieces) {
  std::string out(name);
  out += ':';
  size_t line = out.size();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && line + pieces[i].size() > kLineLimit) {
      out += "\r\n";
      line = 0;
    }
    out += pieces[i];
    line += pieces[i].size();
  }
  return out + "\r\n";
}

// ASCII text as it stands, cut before each run of spaces that a word
// follows; spaces at the end stay on the last piece.
std::vector<std::string> ascii_pieces(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    size_t word = s.find_first_not_of(' ', i);
    if (word == std::string_view::npos) break;
    size_t end = std::min(s.find(' ', word), s.size());
    out.emplace_back(s.substr(i, end - i));
    i = end;
  }
  if (out.empty()) out.emplace_back();
  out.back() += s.substr(i);
  out.front().insert(0, " ");
  return out;
}

// Text as UTF-8 encoded words of at most kWordBytes bytes each, cut between
// whole characters (a reader drops the white space between encoded words).
std::vector<std::string> encoded_pieces(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t end = std::min(s.size(), i + kWordBytes);
    while (end < s.size() && end > i + 1 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    out.push_back(" =?UTF-8?B?" + base64(s.substr(i, end - i)) + "?=");
    i = end;
  }
  return out;
}

bool fits(const std::vector<std::string>& pieces) {
  return std::all_of(pieces.begin(), pieces.end(), [](const std::string& p) { return p.size() <= kPieceLimit; });
}

// ASCII text (already header-safe) as it stands when every word fits a
// line; else, and for any other text, as encoded words.
std::vector<std::string> text_pieces(std::string_view safe, std::string_view written) {
  if (is_ascii(written)) {
    auto pieces = ascii_pieces(written);
    if (fits(pieces)) return pieces;
  }
  return encoded_pieces(safe);
}

std::vector<std::string> mailbox_pieces(const Mailbox& m) {
  std::string name = header_safe(m.display);
  if (trim(name).empty()) return {" " + m.address};
  std::string written = name;
  if (is_ascii(name) && name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos) {
    written = "\"";
    for (char ch : name) {
      if (ch == '"' || ch == '\\') written += '\\';
      written += ch;
    }
    written += '"';
  }
  auto pieces = text_pieces(name, written);
  pieces.push_back(" <" + m.address + ">");
  return pieces;
}

std::vector<std::string> subject_pieces(std::string_view subject) {
  const std::string safe = header_safe(subject);
  return text_pieces(safe, safe);
}

// "<random@domain>": 128 random bits at the sender's domain.
std::string message_id(const Mailbox& from) {
  if (!ensure_sodium()) fail("internal client error: cannot start the random source");
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return "<" + std::string(hex) + from.address.substr(from.address.find('@')) + ">";
}

std::string crlf(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 16);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r') {
      out += "\r\n";
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else if (body[i] == '\n') {
      out += "\r\n";
    } else {
      out += body[i];
    }
  }
  return out;
}

bool seven_bit(std::string_view text) {
  size_t line = 0;
  for (unsigned char ch : text) {
    if (ch >= 0x80 || ch == 0) return false;
    line = ch == '\n' ? 0 : line + 1;
    if (line > 76) return false;
  }
  return true;
}

std::string rfc5322_date() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} +0000", utc);
}

std::string build_message(const Mailbox& from, const Mailbox& to, std::string_view subject, std::string_view body) {
  std::string text = crlf(body);
  std::string m;
  m += "Date: " + rfc5322_date() + "\r\n";
  m += folded("From", mailbox_pieces(from));
  m += folded("To", mailbox_pieces(to));
  m += folded("Subject", subject_pieces(subject));
  m += "Message-ID: " + message_id(from) + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=utf-8\r\n";
  if (seven_bit(text)) {
    m += "Content-Transfer-Encoding: 7bit\r\n\r\n";
    m += text;
  } else {
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    std::string b = base64(text);
    for (size_t i = 0; i < b.size(); i += 76) m += b.substr(i, 76) + "\r\n";
  }
  if (m.size() < 2 || m.compare(m.size() - 2, 2, "\r\n") != 0) m += "\r\n";
  return m;
}

struct Upload {
  std::string_view data;
  size_t at = 0;
};
size_t read_upload(char* buf, size_t size, size_t n, void* p) {
  auto* u = static_cast<Upload*>(p);
  size_t k = std::min(size * n, u->data.size() - u->at);
  std::copy_n(u->data.data() + u->at, k, buf);
  u->at += k;
  return k;
}

// The text of the server's last reply with this code, continuation lines
// joined: "535 5.7.8 Bad login" gives "5.7.8 Bad login".
std::string last_reply(const std::string& lines, long code) {
  const std::string prefix = std::to_string(code);
  std::string current, found;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string_view line(lines.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 3) continue;
    const bool more = line.size() > 3 && line[3] == '-';
    if (!current.empty()) current += ' ';
    if (line.size() > 4) current += line.substr(4);
    if (!more) {
      if (line.substr(0, 3) == prefix) found = current;
      current.clear();
    }
  }
  return found;
}

std::string smtp_failure(CURLcode rc, long code, const std::string& replies, const char* errbuf) {
  std::string cause = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  if (code >= 400 && code < 600) {
    std::string reply = last_reply(replies, code);
    std::string text = fmt::format("{} error ({})", code >= 500 ? "permanent" : "transient", code);
    return reply.empty() ? text : text + ": " + reply;
  }
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
      return "Connection error: " + cause;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "tls error: " + cause;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "network error: " + cause;
    case CURLE_WEIRD_SERVER_REPLY:
      return "response error: " + cause;
    case CURLE_LOGIN_DENIED:
      return "internal client error: No compatible authentication mechanism was found";
    default:
      return "internal client error: " + cause;
  }
}

}  // namespace

Timeouts timeouts() {
  Timeouts t;
  t.smtp_step = std::chrono::milliseconds(g_smtp_step_ms.load());
  t.smtp_total = std::chrono::milliseconds(g_smtp_total_ms.load());
  t.sms_connect = std::chrono::milliseconds(g_sms_connect_ms.load());
  t.sms_total = std::chrono::milliseconds(g_sms_total_ms.load());
  return t;
}

void set_timeouts(const Timeouts& t) {
  g_smtp_step_ms = t.smtp_step.count();
  g_smtp_total_ms = t.smtp_total.count();
  g_sms_connect_ms = t.sms_connect.count();
  g_sms_total_ms = t.sms_total.count();
}

void send_email(const NotifyConfig& cfg, std::string_view to, std::string_view subject, std::string_view body) {
  if (!cfg.email_enabled || cfg.smtp_host.empty()) fail("email not configured");
  auto from = parse_mailbox(cfg.email_from);
  if (!from) fail("bad From address");
  auto rcpt = parse_mailbox(to);
  if (!rcpt) fail("bad recipient address");
  const std::string message = build_message(*from, *rcpt, subject, body);

  Easy e;
  e.url = curl_url();
  const uint16_t port = cfg.smtp_port ? cfg.smtp_port : (cfg.smtp_starttls ? 587 : 465);
  const std::string port_text = std::to_string(port);
  if (!e.url || curl_url_set(e.url, CURLUPART_SCHEME, cfg.smtp_starttls ? "smtp" : "smtps", 0) != CURLUE_OK ||
      curl_url_set(e.url, CURLUPART_HOST, cfg.smtp_host.c_str(), 0) != CURLUE_OK ||
      curl_url_set(e.url, CURLUPART_PORT, port_text.c_str(), 0) != CURLUE_OK ||
      // The path of an SMTP address is the name given in EHLO.
      curl_url_set(e.url, CURLUPART_PATH, "/[127.0.0.1]", 0) != CURLUE_OK)
    fail("Connection error: invalid SMTP host");

  char errbuf[CURL_ERROR_SIZE] = {};
  std::string replies;
  Upload upload{message};
  const std::string mail_from = "<" + from->address + ">";
  e.rcpt = curl_slist_append(nullptr, ("<" + rcpt->address + ">").c_str());
  const Timeouts t = timeouts();
  CURL* h = e.h;
  curl_easy_setopt(h, CURLOPT_CURLU, e.url);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  verified_tls(h);
  curl_easy_setopt(h, CURLOPT_USERNAME, cfg.smtp_user.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, cfg.smtp_pass.c_str());
  curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, e.rcpt);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect_text);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &replies);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.smtp_step.count()));
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   static_cast<long>(std::max<int64_t>(1, (t.smtp_step.count() + 999) / 1000)));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(t.smtp_total.count()));
  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return;
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  fail(smtp_failure(rc, code, replies, errbuf));
}

void send_sms(const NotifyConfig& cfg, std::string_view to, std::string_view body) {
  if (!cfg.sms_enabled || cfg.twilio_sid.empty()) fail("sms not configured");
  const Timeouts t = timeouts();
  http::Request r;
  r.method = http::Method::Post;
  r.url = http::service_base("TAVREL_SMS_API_BASE", TAVREL_SMS_API_BASE_DEFAULT) + "/2010-04-01/Accounts/" +
          http::escape_segment(cfg.twilio_sid) + "/Messages.json";
  r.basic = http::BasicAuth{cfg.twilio_sid, cfg.twilio_token};
  // The gateway takes numbers in international form; a sender name goes as it is.
  const std::string from =
      written_as_number(cfg.sms_from) ? international_number(cfg.sms_from, cfg.country) : cfg.sms_from;
  r.form = {{"To", international_number(to, cfg.country)}, {"From", from}, {"Body", std::string(body)}};
  r.connect_timeout_ms = static_cast<long>(t.sms_connect.count());
  r.total_timeout_ms = static_cast<long>(t.sms_total.count());
  http::Response answer = http::send(r);
  // Only a 2xx answer is a success; a redirect is never followed.
  if (answer.status < 200 || answer.status >= 300) fail(fmt::format("Twilio {}: {}", answer.status, answer.body));
}

}  // namespace tavrel::notify
