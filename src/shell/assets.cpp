// Answers requests for the embedded front-end files.
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tavrel::shell::assets {

// Turns a request path into an embedded file with its content type, and unpacks file contents when
// they are asked for. answer decodes the path and tries several names through find, ending with
// the index page; the content type follows the file found, not the path requested. find is a
// binary search, so the table must stay sorted by path. RawFiles unpacks a file on its first use
// and keeps the result.
const File* find(const Table& t, std::string_view key) {
  auto it = std::lower_bound(t.files.begin(), t.files.end(), key,
                             [](const File& f, std::string_view k) { return f.path < k; });
  if (it == t.files.end() || it->path != key) return nullptr;
  return &*it;
}

// Only the part after the last slash is searched for a dot, so "/v1.2/readme" has no extension and
// gets the general binary type.
std::string content_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 can be.
  for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
static std::string sanitize_utf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size(), i = 0;
  // False past the end, so a sequence cut off there counts as broken and no byte beyond the text
  // is read.
  auto cont = [&](size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char c = s[i];
    // Stays 0 for a sequence that is not valid. Lead bytes C0 and C1 are left out below, as they
    // could only begin overlong forms.
    size_t len = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      unsigned char c1 = s[i + 1];
      // Rejects overlong forms after E0 and the surrogate range after ED.
      bool ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F);
      len = ok ? 3 : 0;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      unsigned char c1 = s[i + 1];
      // Rejects overlong forms after F0 and values above U+10FFFF after F4.
      bool ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
      len = ok ? 4 : 0;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      // A broken sequence's continuation bytes are one replacement together.
      while (i < n && (s[i] & 0xC0) == 0x80) ++i;
    } else {
      out.append(in, i, len);
      i += len;
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present and valid; otherwise the percent sign is kept as it stands, as
    // in "%4" or "%zz".
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = hexval(s[i + 1]), l = hexval(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  // Checked only after all escapes are decoded, because one character may span several, as
  // "%C3%A9" does.
  return sanitize_utf8(out);
}

std::string decompress(const File& f) {
  std::string out(f.raw_size, '\0');
  size_t out_size = f.raw_size;
  auto rc = BrotliDecoderDecompress(f.size, f.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // Output longer than raw_size makes the decoder fail; shorter output succeeds there and is
  // caught by the size comparison.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != f.raw_size)
    throw std::runtime_error("embedded file " + std::string(f.path) + " is damaged");
  return out;
}

// Entries are keyed by the File's address, so the table must not move while this object is in use.
// The lock is held while unpacking, so threads asking for the same file don't unpack it twice.
const std::string& RawFiles::get(const File& f) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = kept_.find(&f);
  if (it == kept_.end()) it = kept_.emplace(&f, decompress(f)).first;
  return it->second;
}

std::optional<Response> answer(const Table& t, std::string_view request_path) {
  std::string_view p = request_path;
  // Removes one slash, and before decoding, so an escaped "%2F" at the end is kept. The path "/"
  // becomes empty and leads to index.html.
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string decoded = percent_decode(p);
  std::string name;
  if (decoded.empty())
    name = "index.html";
  else
    name = decoded[0] == '/' ? decoded.substr(1) : decoded;
  // For "/about" the order is "/about", "/about.html", "/about/index.html", then "/index.html". An
  // unknown path therefore gets the index page, and nullopt is returned only when the table lacks
  // that page as well.
  const File* f = find(t, "/" + name);
  if (!f) f = find(t, "/" + name + ".html");
  if (!f) f = find(t, "/" + name + "/index.html");
  if (!f) f = find(t, "/index.html");
  if (!f) return std::nullopt;
  return Response{f, content_type_for(f->path)};
}

}  // namespace tavrel::shell::assets
