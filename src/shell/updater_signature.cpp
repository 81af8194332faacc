// The updater's signature check: minisign signatures (Ed25519, plain "Ed"
// or BLAKE2b-prehashed "ED"), their key id and trusted comment.
#include <sodium.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sodium.h"
#include "shell/updater_parts.h"

namespace tavrel::updater {

using detail::base64_decode;
using detail::fail;
using detail::split;

namespace detail {

// Decides whether a package was signed with the configured key, and decodes the base64 text this
// needs. `verify_minisign` reads the key and the four-line signature text, compares their key ids,
// then verifies two signatures: one over the package, or its hash, and one that ties the trusted
// comment to the first. A normal return means both held; a refusal is thrown through `fail`.
// libsodium must be started before the verification, which `ensure_sodium` sees to.
std::optional<std::string> base64_decode(std::string_view text) {
  // Surrounding white space (a trailing newline) is not part of the value.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  // Four characters carry three bytes; the extra three cover a length that is not a multiple of
  // four. Eight characters get room for nine bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an `end` pointer, libsodium stops at the first foreign character without reporting an
  // error, so the end has to be compared as well.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace detail

namespace {

// Accepts CRLF line ends and drops empty lines at the end, so the line counts tested by the
// callers do not depend on a final newline. An empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : split(text, '\n')) {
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

PublicKey parse_public_key(const std::string& text) {
  auto lines = lines_of(text);
  std::string key_line;
  // The key may come as its bare base64 line or as the whole file with the comment line above it.
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].rfind(kUntrusted, 0) == 0) {
    key_line = lines[1];
  } else {
    bad_encoding();
  }
  auto raw = base64_decode(key_line);
  // The layout is two algorithm bytes, eight of key id and 32 of key, 42 in total. The size is
  // tested first because the bytes are indexed right after.
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd') bad_encoding();
  PublicKey k;
  std::memcpy(k.key_id, raw->data() + 2, 8);
  std::memcpy(k.pk, raw->data() + 10, sizeof k.pk);
  return k;
}

}  // namespace

void verify_minisign(std::string_view data, const std::string& signature_text, const std::string& pubkey_text) {
  if (!ensure_sodium()) fail("the signature verifier could not be started");
  PublicKey key = parse_public_key(pubkey_text);

  auto lines = lines_of(signature_text);
  if (lines.size() != 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0) bad_encoding();
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The signature line holds 2 + 8 + 64 = 74 bytes, the global one 64 without a header. The fixed
  // offsets below rely on these sizes.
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

  // The id is just a label that allows a clearer message; the proof is in the verifications below.
  if (std::memcmp(sig->data() + 2, key.key_id, 8) != 0)
    fail("The signature was created with a different key than the one provided");

  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int rc;
  if (prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.pk);
  } else {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.pk);
  }
  if (rc != 0) fail("The signature verification failed");

  // The trusted comment is covered by the global signature over the file's
  // signature followed by the comment.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  // The prefix is not part of the signed text. Altering the comment therefore fails here, although
  // the package's own signature still holds.
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.pk) != 0)
    fail("The signature verification failed");
}

}  // namespace tavrel::updater
