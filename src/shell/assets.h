// The front end's files embedded in the program (brotli-compressed, built by
// tools/embed_assets from ui/dist) and how a requested path is answered.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrel::shell::assets {

struct File {
  std::string_view path;      // "/index.html", "/assets/index-1a2b3c4d.js"
  const unsigned char* data;  // brotli-compressed bytes
  size_t size;                // compressed size
  size_t raw_size;            // size once decompressed
};

// Files sorted by path (byte order), and the "'sha256-...'" hash of every
// script, in file-name order compared without regard to case.
struct Table {
  std::span<const File> files;
  std::span<const std::string_view> script_hashes;
};

// The table compiled into the program.
const Table& embedded();

// The content-security policy sent with every page.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'";

struct Response {
  const File* file;          // the table entry that answered
  std::string content_type;  // from the key's extension
};

// Answers a request path (without its query): drops one trailing "/",
// percent-decodes, then tries NAME, NAME.html, NAME/index.html and finally
// index.html. None only when the table has no index.html.
std::optional<Response> answer(const Table& t, std::string_view request_path);

// The stored (brotli) bytes, for a client that accepts them as they are.
inline std::string_view stored(const File& f) { return {reinterpret_cast<const char*>(f.data), f.size}; }
// The files' bytes, each decompressed on its first request and kept (the
// table is read-only), so a file is never decompressed twice.
class RawFiles {
 public:
  // Throws std::runtime_error when the stored bytes are damaged.
  const std::string& get(const File& f);

 private:
  std::mutex mu_;
  std::map<const File*, std::string> kept_;
};

// The table entry for an exact key, or null.
const File* find(const Table& t, std::string_view key);
// text/html, text/javascript, text/css, image/svg+xml, ...
std::string content_type_for(std::string_view path);
// Percent-decoding; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view s);
// The stored bytes, decompressed; throws std::runtime_error when damaged.
std::string decompress(const File& f);

}  // namespace tavrel::shell::assets
