// The shell's updater (see updater.h): the release check, the package
// download with its progress messages, minisign verification and the
// in-place replacement of the program file.
#include "shell/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "core/sodium.h"

namespace tavrel::updater {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The exception unwinds through PackageFile, InstallSlot and the curl cleanup, so a failure at any
// point removes the temporary file and frees the slot without further code. Being noreturn, it may
// end a function that returns a value.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// ---------------------------------------------------------------------------
// Versions

struct Version {
  // 1.2.3-beta.2+build.7 is held as 1, 2, 3, pre {beta, 2} and build {build, 7}. An empty pre
  // means a release.
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

// Empty text is not a number. parse_version relies on this to keep std::stoull from seeing text it
// would throw on.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Gives one piece more than there are separators and keeps empty ones: "1..3" becomes "1", "" and
// "3", and empty text gives one empty piece. The callers need the empty pieces to notice a missing
// number or to keep lines in their places.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

Version parse_version(const std::string& text) {
  // Never returns, since fail throws; the return type is there so that it can stand in a return
  // statement.
  auto bad = [&](const std::string& why) -> Version { fail("invalid version `" + text + "`: " + why); };
  std::string_view s = text;
  Version v;
  std::string_view core = s, pre, build;
  bool has_pre = false, has_build = false;
  // The build part is cut off before the pre-release is looked for, because it may hold hyphens
  // itself: in 1.2.3+a-b the build is "a-b" and there is no pre-release.
  if (auto p = core.find('+'); p != std::string_view::npos) {
    build = core.substr(p + 1);
    core = core.substr(0, p);
    has_build = true;
  }
  if (auto p = core.find('-'); p != std::string_view::npos) {
    pre = core.substr(p + 1);
    core = core.substr(0, p);
    has_pre = true;
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return bad("expected major.minor.patch");
  uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  const char* names[3] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const auto& p = parts[i];
    if (!all_digits(p)) return bad(std::string("the ") + names[i] + " number is not a number");
    if (p.size() > 1 && p[0] == '0') return bad(std::string("the ") + names[i] + " number has a leading zero");
    // The largest 19-digit number is below the 64-bit limit of about 1.8e19, so the conversion
    // cannot overflow. Any number of 20 digits is refused, even one that would fit.
    if (p.size() > 19) return bad(std::string("the ") + names[i] + " number is too large");
    *fields[i] = std::stoull(p);
  }
  // Only the pre-release has the rule against leading zeros: 1.0.0-01 is refused and 1.0.0+01 is
  // accepted.
  auto idents = [&](std::string_view part, bool numeric_rule, const char* what) {
    auto ids = split(part, '.');
    for (const auto& id : ids) {
      if (id.empty()) bad(std::string("empty identifier in the ") + what);
      for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
          bad(std::string("invalid character in the ") + what);
      if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
        bad(std::string("leading zero in a numeric identifier of the ") + what);
    }
    return ids;
  };
  // The flag, not the text, decides: "1.2.3-" has a hyphen with nothing after it and must fail as
  // an empty identifier instead of passing for the release 1.2.3.
  if (has_pre) v.pre = idents(pre, true, "pre-release");
  if (has_build) v.build = idents(build, false, "build metadata");
  return v;
}

int cmp(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Identifier lists: numeric identifiers compare as numbers and rank below
// alphanumeric ones; a list that is a prefix of the other ranks lower.
int compare_idents(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // The first pair that differs decides; the lengths count only when one list runs out.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    int c = 0;
    if (an && bn) {
      // Build metadata may carry leading zeros; they do not change the number.
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // With the zeros gone, more digits means a larger number and equal lengths compare as text,
      // so identifiers too long for any integer type still order correctly: 10 beats 9 by length,
      // 13 beats 12 by text.
      c = x.size() != y.size() ? cmp(x.size(), y.size()) : x.compare(y);
      // Equal numbers written differently are still told apart: "01" ranks above "1". Only
      // identical lists compare as equal.
      if (c == 0) c = cmp(a[i].size(), b[i].size());
    } else if (an != bn) {
      c = an ? -1 : 1;
    } else {
      c = a[i].compare(b[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return cmp(a.size(), b.size());
}

int compare(const Version& a, const Version& b) {
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  // Together these steps give 1.2.0-rc.1 < 1.2.0-rc.2 < 1.2.0.
  if (int c = compare_idents(a.pre, b.pre)) return c;
  // Semantic versioning leaves build metadata out of precedence, but here it breaks the tie:
  // 1.2.0+2 counts as newer than 1.2.0+1, and both as newer than plain 1.2.0.
  return compare_idents(a.build, b.build);
}

// ---------------------------------------------------------------------------
// Base64 and minisign

std::optional<std::string> base64_decode(std::string_view text) {
  // Surrounding white space (a trailing newline) is not part of the value.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  // Four characters carry three bytes; the 3 extra leave room for a last group that is not full.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given a place to store the end, libsodium stops at the first character it does not know and
  // still reports success. Comparing that end with the end of the text is what refuses "QUJD*",
  // whose first four characters decode well.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : split(text, '\n')) {
    // Files with Windows line ends are read too. For the signed comment this matters beyond looks,
    // since a carriage return left on the line would become part of the checked text.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(std::move(l));
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
[[noreturn]] void bad_encoding() { fail("Invalid encoding in minisign data"); }

struct PublicKey {
  unsigned char key_id[8];
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
};

// Accepts the bare key line or the two-line key file with its comment. The decoded key is 42
// bytes: the letters "Ed", 8 bytes of key id and the 32-byte Ed25519 key.
PublicKey parse_public_key(const std::string& text) {
  auto lines = lines_of(text);
  std::string key_line;
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].rfind(kUntrusted, 0) == 0) {
    key_line = lines[1];
  } else {
    bad_encoding();
  }
  auto raw = base64_decode(key_line);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    bad_encoding();
  PublicKey k;
  std::memcpy(k.key_id, raw->data() + 2, 8);
  std::memcpy(k.pk, raw->data() + 10, sizeof k.pk);
  return k;
}

}  // namespace

int compare_versions(const std::string& a, const std::string& b) { return compare(parse_version(a), parse_version(b)); }

// Returns only when both the signature of the data and that of the trusted comment match the key;
// every other outcome throws. The data must be the whole package.
void verify_minisign(std::string_view data, const std::string& signature_text, const std::string& pubkey_text) {
  if (!ensure_sodium()) fail("the signature verifier could not be started");
  PublicKey key = parse_public_key(pubkey_text);

  auto lines = lines_of(signature_text);
  // The four lines are the untrusted comment, the file's signature, the trusted comment and the
  // global signature. The first is covered by neither signature, so nothing may be concluded from
  // its text.
  if (lines.size() != 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0) bad_encoding();
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    bad_encoding();

  // "Ed" signs the file itself; "ED" signs its BLAKE2b-512 hash.
  bool prehashed;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
    prehashed = false;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
    prehashed = true;
  else
    fail("Unexpected signature algorithm");

  // The id is not secret and is not proof of anything; comparing it first gives a clearer message
  // when the wrong key is configured. The checks below decide.
  if (std::memcmp(sig->data() + 2, key.key_id, 8) != 0)
    fail("The signature was created with a different key than the one provided");

  // Skips the 2 letters of the algorithm and the 8 bytes of the key id; the remaining 64 bytes are
  // the signature.
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int rc;
  if (prehashed) {
    // The largest generichash output is 64 bytes, which is the BLAKE2b-512 length minisign signs.
    // A shorter buffer would give a different hash, not a shortened one.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.pk);
  } else {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.pk);
  }
  if (rc != 0) fail("The signature verification failed");

  // The trusted comment is covered by the global signature over the file's
  // signature followed by the comment.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  // The prefix with its space is left out, because minisign signs only the text that follows it.
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.pk) != 0)
    fail("The signature verification failed");
}

namespace {

// ---------------------------------------------------------------------------
// HTTPS

const char* reason_phrase(long code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return nullptr;
  }
}

// 404 gives "404 Not Found"; a code without a known phrase, such as 418, gives the number alone.
std::string status_text(long code) {
  const char* r = reason_phrase(code);
  return r ? std::to_string(code) + " " + r : std::to_string(code);
}

// The scheme is compared without regard to case, as URLs allow. Text shorter than the eight
// characters of the prefix is refused before it is indexed.
bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  for (size_t i = 0; i < 8; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != "https://"[i]) return false;
  return true;
}

// Sorts curl's many codes into four kinds of message; a code not listed counts as a failure to
// send the request.
std::string http_failure(CURLcode rc, const std::string& url) {
  std::string kind;
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      kind = "builder error";
      break;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_HTTP2_STREAM:
      kind = "request or response body error";
      break;
    case CURLE_BAD_CONTENT_ENCODING:
      kind = "error decoding response body";
      break;
    default:
      // No connection, a name that does not resolve, a failed or untrusted
      // TLS handshake, a time-out.
      kind = "error sending request";
      break;
  }
  return kind + " for url (" + url + ")";
}

struct Response {
  // 0 means that the status has not been read yet; on_write and perform both test for it.
  long status = 0;
  std::optional<int64_t> content_length;
  std::string body;
};

struct Request {
  std::string url;
  std::string accept;
  std::string user_agent;
  long total_timeout_s = 30;
  // Called with each piece of a 2xx body, in order, before it is kept.
  std::function<void(const Response&, size_t)> on_piece;
  // Where the pieces go; without it they are kept in the response's body.
  std::function<void(const char*, size_t)> sink;
};

// What on_write needs from perform, passed through curl as a plain pointer. `error` carries an
// exception across curl's C code, which an exception must not pass through.
struct Transfer {
  CURL* curl;
  Response* resp;
  const Request* req;
  std::exception_ptr error;
};

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // The first piece of the body is the earliest moment on_write sees the status and length. curl
  // reports -1 for a length the server did not announce, and content_length then stays empty.
  if (t->resp->status == 0) {
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->resp->status);
    curl_off_t cl = -1;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
      t->resp->content_length = static_cast<int64_t>(cl);
  }
  // The body of a refused request is not wanted.
  if (t->resp->status < 200 || t->resp->status > 299) return 0;
  try {
    // on_piece runs before the piece is stored, so when it throws over the size limit, the piece
    // never reaches the disk.
    if (t->req->on_piece) t->req->on_piece(*t->resp, len);
    if (t->req->sink)
      t->req->sink(data, len);
    else
      t->resp->body.append(data, len);
  } catch (...) {
    t->error = std::current_exception();
    return 0;
  }
  return len;
}

Response perform(const Request& req) {
  // curl's global set-up runs once for the process, on the first request; the static's
  // initialisation also makes threads that arrive together wait for it.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) fail(http_failure(CURLE_FAILED_INIT, req.url));
  CURL* curl = curl_easy_init();
  if (!curl) fail(http_failure(CURLE_FAILED_INIT, req.url));
  // Frees the handle and the header list on every way out, including the throws below. curl does
  // not copy the list, so it has to outlive the transfer.
  struct Cleanup {
    CURL* c;
    curl_slist* h = nullptr;
    ~Cleanup() {
      curl_slist_free_all(h);
      curl_easy_cleanup(c);
    }
  } cleanup{curl};

  Response resp;
  Transfer t{curl, &resp, &req, nullptr};
  std::string accept = "Accept: " + req.accept;
  cleanup.h = curl_slist_append(nullptr, accept.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are not followed: a 302 comes back as a refused status, and the download then fails
  // with "302 Found". Package addresses must therefore be final ones.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Names the file of certificate authorities the server is checked against. The check of the
  // certificate and of the host name stays on.
  if (const char* ca = std::getenv("TAVREL_UPDATE_CA_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, req.total_timeout_s);
  // Keeps curl from using signals for its time-outs, which is needed in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cleanup.h);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, req.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(curl);
  // Comes before the look at `rc`: the same event also shows up as a write error, and its general
  // text would hide the real reason, such as a full disk or a package that is too large.
  if (t.error) std::rethrow_exception(t.error);
  // A response without a body, such as 204, never reaches on_write, so its status is read here.
  if (resp.status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  // A refused status stops the transfer on purpose; the status is the answer.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (resp.status < 200 || resp.status > 299)))
    fail(http_failure(rc, req.url));
  return resp;
}

std::string user_agent(const Config& c) { return "tavrel-updater/" + c.current_version; }

// ---------------------------------------------------------------------------
// The manifest

struct Pending {
  std::string version;
  std::string url;
  std::string signature;
};

std::mutex g_pending_mu;
// The updates that check has offered, by rid. Entries are not taken out when used, so a download
// that failed can be tried again with the same rid. g_pending_mu guards both the map and the next
// rid.
std::map<int64_t, Pending> g_pending;
int64_t g_next_rid = 1;
// True while an InstallSlot lives; one install at a time in the process.
std::atomic<bool> g_installing{false};

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a value that itself contains the placeholder
  // is not replaced again and the loop ends.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

bool two_digits(std::string_view s, size_t at, int lo, int hi) {
  if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1])))
    return false;
  int v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return v >= lo && v <= hi;
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM).
void check_rfc3339(const std::string& text) {
  auto bad = [&](const char* why) { fail(std::string("invalid value for `pub_date`: ") + why); };
  std::string_view s = text;
  // The shortest valid form, ending in Z, has 20 characters, so the fixed positions up to 18 can
  // be read below without further checks.
  if (s.size() < 20) bad("premature end of input");
  for (size_t i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) bad("invalid year");
  if (s[4] != '-' || s[7] != '-') bad("invalid date separator");
  if (!two_digits(s, 5, 1, 12)) bad("invalid month");
  int year = std::stoi(std::string(s.substr(0, 4)));
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  // The month was checked to be 1 to 12 before it is used as an index. February gets its 29th day
  // in 2024 and 2000 but not in 1900.
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max_day = days[month - 1] + (month == 2 && leap ? 1 : 0);
  if (!two_digits(s, 8, 1, max_day)) bad("invalid day");
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') bad("invalid date-time separator");
  // A second of 60 is allowed, for leap seconds.
  if (!two_digits(s, 11, 0, 23) || s[13] != ':' || !two_digits(s, 14, 0, 59) || s[16] != ':' ||
      !two_digits(s, 17, 0, 60))
    bad("invalid time");
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) bad("invalid fraction of a second");
  }
  if (i >= s.size()) bad("premature end of input");
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    if (!two_digits(s, i + 1, 0, 23) || i + 3 >= s.size() || s[i + 3] != ':' || !two_digits(s, i + 4, 0, 59))
      bad("invalid offset");
    // The sign, two digits, the colon and two digits make 6 characters; anything after them is
    // trailing input.
    i += 6;
  } else {
    bad("invalid offset");
  }
  if (i != s.size()) bad("trailing input");
}

// A missing key and an explicit null both count as not given; a value of any other type than
// string is an error.
std::optional<std::string> opt_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(std::string("invalid type for `") + key + "`: expected a string");
  return it->get<std::string>();
}

struct Release {
  std::string version;
  std::optional<std::string> notes, pub_date;
  std::optional<json> platforms;
  std::optional<std::string> url, signature;
};

// Checks the whole manifest before anything is offered. The result has either `platforms`, or both
// `url` and `signature`, which pick_platform relies on when it reads them without a test.
Release read_release(const json& doc) {
  if (!doc.is_object()) fail("invalid type: expected a release manifest object");
  Release r;
  auto v = opt_string(doc, "version");
  if (!v) fail("missing field `version`");
  // The result is dropped; the call is there to throw on a malformed version.
  parse_version(*v);
  r.version = *v;
  r.notes = opt_string(doc, "notes");
  r.pub_date = opt_string(doc, "pub_date");
  if (r.pub_date) check_rfc3339(*r.pub_date);
  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) fail("invalid type for `platforms`: expected an object");
    r.platforms = *it;
  } else {
    r.url = opt_string(doc, "url");
    if (!r.url) fail("the `url` field was not set on the updater response");
    r.signature = opt_string(doc, "signature");
    if (!r.signature) fail("the `signature` field was not set on the updater response");
  }
  return r;
}

// The address and signature for this platform: the first key that has both.
std::pair<std::string, std::string> pick_platform(const Release& r, const std::vector<std::string>& keys) {
  if (!r.platforms) return {*r.url, *r.signature};
  for (const auto& k : keys) {
    auto it = r.platforms->find(k);
    // An entry that is missing or incomplete is passed over, not refused, so a later key can still
    // match.
    if (it == r.platforms->end() || !it->is_object()) continue;
    auto u = it->find("url");
    auto s = it->find("signature");
    if (u != it->end() && u->is_string() && s != it->end() && s->is_string())
      return {u->get<std::string>(), s->get<std::string>()};
  }
  json tried = keys;
  fail("None of the fallback platforms `" + tried.dump() + "` were found in the response `platforms` object");
}

// ---------------------------------------------------------------------------
// Installing

std::string sys_error(const std::string& what, const fs::path& p, int err) {
  return what + " " + p.string() + ": " + std::strerror(err);
}

// The package as it arrives: a temporary file beside the program it is to
// replace, renamed over it once verified (so the program file is always
// either the old or the new one, whole) and removed in every other case.
class PackageFile {
 public:
  explicit PackageFile(const fs::path& configured) {
    std::error_code ec;
    // Symbolic links are resolved first, so the rename replaces the program itself and not a link
    // that points to it. The file must exist already.
    target_ = fs::canonical(configured, ec);
    if (ec) fail("cannot find the program file " + configured.string() + ": " + ec.message());
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) fail(sys_error("cannot read", target_, errno));
    mode_ = st.st_mode & 07777;
    // The temporary file lies in the program's own folder because rename is atomic only within one
    // file system. mkstemp fills in the X characters in place, which is why the text is kept in a
    // string that can be changed.
    std::string tmpl = (target_.parent_path() / ("." + target_.filename().string() + ".update-XXXXXX")).string();
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) fail(sys_error("failed to create a temporary file in", target_.parent_path(), errno));
    tmp_ = tmpl;
  }
  ~PackageFile() {
    // The mapping does not depend on the descriptor, so install can close the file while the
    // mapping still exists; it is released here.
    if (map_) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
    if (!installed_) ::unlink(tmp_.c_str());
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // write may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
  // interrupted by a signal is repeated. size_ counts the bytes really written. Nothing may be
  // appended after bytes(), because the mapping is released with the length in size_.
  void append(const char* data, size_t len) {
    while (len > 0) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(sys_error("cannot write", tmp_, errno));
      }
      data += n;
      len -= static_cast<size_t>(n);
      size_ += static_cast<size_t>(n);
    }
  }

  // The whole package, mapped from the file rather than read into memory.
  std::string_view bytes() {
    // mmap refuses a length of 0, so an empty package gives an empty view. Otherwise the view is
    // valid only as long as this object lives.
    if (size_ == 0) return {};
    if (!map_) {
      void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
      if (m == MAP_FAILED) fail(sys_error("cannot read", tmp_, errno));
      map_ = m;
    }
    return {static_cast<const char*>(map_), size_};
  }

  void install() {
    // mkstemp creates the file for its owner alone; the old program's mode, execute bits included,
    // is carried over before the file takes its place.
    if (::fchmod(fd_, mode_) != 0) fail(sys_error("cannot set the mode of", tmp_, errno));
    // The contents must be on the disk before the rename. In the other order a power failure could
    // leave the program's name on a file whose data was never written.
    if (::fsync(fd_) != 0) fail(sys_error("cannot write", tmp_, errno));
    int fd = fd_;
    // Cleared before the close, so that the destructor does not close the same number again when
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) fail(sys_error("cannot write", tmp_, errno));
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) fail(sys_error("cannot replace", target_, errno));
    // From here on the temporary name no longer exists and the destructor must not try to remove
    // it. A failure to sync the folder below is not reported, as the new program is already in
    // place.
    installed_ = true;
    // Make the rename itself durable.
    int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

 private:
  fs::path target_, tmp_;
  mode_t mode_ = 0;
  int fd_ = -1;
  size_t size_ = 0;
  void* map_ = nullptr;
  bool installed_ = false;
};

struct InstallSlot {
  InstallSlot() {
    bool expected = false;
    // Sets the flag only if it was clear. When this throws, the destructor does not run for the
    // object, so a refused second install leaves the flag of the first one alone.
    if (!g_installing.compare_exchange_strong(expected, true)) fail("An update is already being installed.");
  }
  ~InstallSlot() { g_installing = false; }
};

int64_t rid_of(const json& args) {
  const char* base = "invalid args `rid` for command `download_and_install`: ";
  if (!args.is_object() || !args.contains("rid")) fail(std::string(base) + "command download_and_install missing required key rid");
  const json& r = args["rid"];
  // A number with a fraction part, even 1.0, and a number given as text are refused.
  if (!r.is_number_integer()) fail(std::string(base) + "expected an integer");
  return r.get<int64_t>();
}

}  // namespace

// Returns null when there is nothing to install, otherwise a description with the rid that
// download_and_install takes. The package address and signature are also kept on this side, so the
// later call names an offer and cannot supply its own address.
json check(const Config& config, const json& args) {
  std::string url = config.endpoint;
  // At version 1.4.0 an endpoint ending in {{target}}/{{current_version}} asks for linux/1.4.0.
  // The scheme is checked after the replacements, on the address really used.
  url = replace_all(url, "{{current_version}}", config.current_version);
  url = replace_all(url, "{{target}}", "linux");
  url = replace_all(url, "{{arch}}", "x86_64");
  url = replace_all(url, "{{bundle_type}}", "");
  if (!is_https(url)) fail("The configured updater endpoint must use a secure protocol like `https`.");

  std::vector<std::string> keys{kTarget};
  bool allow_downgrades = false;
  if (args.is_object()) {
    // A target given by the caller replaces the default key; it is not tried in addition to it.
    if (auto it = args.find("target"); it != args.end() && it->is_string()) keys = {it->get<std::string>()};
    if (auto it = args.find("allowDowngrades"); it != args.end() && it->is_boolean()) allow_downgrades = *it;
  }

  Response resp = perform({url, "application/json", user_agent(config), 30, nullptr, nullptr});
  // The server's way of saying that there is no update; it has no body to parse.
  if (resp.status == 204) return nullptr;
  if (resp.status < 200 || resp.status > 299) fail("Could not fetch a valid release JSON from the remote");

  json doc;
  try {
    doc = json::parse(resp.body);
  } catch (const json::exception& e) {
    fail(e.what());
  }
  Release rel = read_release(doc);
  int order = compare_versions(rel.version, config.current_version);
  // At 1.4.0, an offer of 1.5.0 passes, 1.3.0 passes only with allowDowngrades, and 1.4.0 itself
  // never does.
  if (!(order > 0 || (allow_downgrades && order != 0))) return nullptr;

  // Throws when no key matches, so an update without a package for this platform is an error and
  // gets no rid.
  auto [pkg_url, signature] = pick_platform(rel, keys);
  int64_t rid;
  {
    std::lock_guard<std::mutex> l(g_pending_mu);
    rid = g_next_rid++;
    g_pending[rid] = {rel.version, pkg_url, signature};
  }
  json out = json::object();
  out["rid"] = rid;
  out["currentVersion"] = config.current_version;
  out["version"] = rel.version;
  out["date"] = rel.pub_date ? json(*rel.pub_date) : json(nullptr);
  out["body"] = rel.notes ? json(*rel.notes) : json(nullptr);
  out["rawJson"] = doc;
  return out;
}

// Works in a fixed order: look up the offer, take the install slot, download into the temporary
// file, verify, rename, restart. A throw before the rename leaves the installed program as it was.
void download_and_install(const Config& config, const json& args,
                          const std::function<void(const json&)>& send_progress) {
  int64_t rid = rid_of(args);
  Pending update;
  {
    // The entry is copied out so that the lock is not held during the download.
    std::lock_guard<std::mutex> l(g_pending_mu);
    auto it = g_pending.find(rid);
    if (it == g_pending.end()) fail("The update " + std::to_string(rid) + " is not known; check for updates again.");
    update = it->second;
  }
  InstallSlot slot;

  if (!is_https(update.url)) fail("The update package address must use a secure protocol like `https`.");

  PackageFile package(config.program_path);
  // The shift turns bytes into whole units of 1048576: a limit of 209715200 bytes reads as 200 MB.
  const std::string too_large =
      "The update package is larger than the " + std::to_string(config.max_package_bytes >> 20) + " MB allowed.";
  bool started = false;
  uint64_t received = 0;
  auto started_message = [&](const std::optional<int64_t>& length) {
    json data = json::object();
    data["contentLength"] = length ? json(*length) : json(nullptr);
    send_progress(json{{"event", "Started"}, {"data", data}});
    started = true;
  };
  Request req{update.url, "application/octet-stream", user_agent(config), 1800,
              [&](const Response& r, size_t len) {
                if (!started) {
                  // Refused as soon as the announced length is known.
                  if (r.content_length && static_cast<uint64_t>(*r.content_length) > config.max_package_bytes)
                    fail(too_large);
                  started_message(r.content_length);
                }
                received += len;
                // The announced length may be missing or wrong, so the bytes that really arrive
                // are counted as well. A package of exactly the limit is accepted.
                if (received > config.max_package_bytes) fail(too_large);
                send_progress(json{{"event", "Progress"}, {"data", {{"chunkLength", len}}}});
              },
              [&](const char* data, size_t len) { package.append(data, len); }};
  // total_timeout_s is 1800 for the package, half an hour for the whole transfer, against 30
  // seconds for the manifest.
  Response resp = perform(req);
  if (resp.status < 200 || resp.status > 299)
    fail("Download request failed with status: " + status_text(resp.status));
  // An empty body never calls on_piece, so Started is sent here and the receiver still gets it
  // before Finished.
  if (!started) started_message(resp.content_length);
  // Finished means only that the download is over; the verification and the replacement below can
  // still fail.
  send_progress(json{{"event", "Finished"}});

  // Nothing is installed before the package is known to be ours.
  auto sig_text = base64_decode(update.signature);
  // The manifest's signature and the configured key are each the base64 form of a whole minisign
  // text, whose key and signature lines are base64 again; this undoes the outer layer.
  if (!sig_text) fail("The update signature could not be decoded: it is not valid base64 text.");
  auto key_text = base64_decode(config.pubkey);
  if (!key_text) fail("Invalid encoding in minisign data");
  std::string_view bytes = package.bytes();
  verify_minisign(bytes, *sig_text, *key_text);

  // The package must be a bare ELF program, not an archive. The literal is split because E is a
  // hexadecimal digit and would otherwise be read as part of the \x7f escape.
  if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view("\x7f" "ELF", 4)) fail("invalid updater binary format");
  package.install();

  // Runs after the rename, so the program started from the path is the new one. The install slot
  // is still held during the call.
  if (config.restart) config.restart();
}

}  // namespace tavrel::updater
