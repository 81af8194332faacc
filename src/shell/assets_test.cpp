// The embedded-file lookup: order, fallbacks, decoding, content types and the
// program's own table with its script hashes.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "notify/notify.h"
#include "core/platform.h"
#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/navigation.h"
#include "shell/serve.h"
#include "shell/startup.h"
#include "support/support.h"

namespace tavrel {
namespace {

using shell::Bridge;
using shell::Caller;
using shell::Reply;
using testing::TestApp;
using json = nlohmann::json;

// ----------------------------------------------------------- embedded files

std::string brotli(const std::string& raw) {
  // The encoder gets a buffer sized for its worst case. n goes in as that capacity and comes back
  // as the compressed length, so the resize below cuts the string to the bytes written.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const uint8_t*>(raw.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// A small table: the entry page, a script, a page with a .html name, a
// folder with its own index, and a file whose name holds a space.
struct AssetFixture {
  // Keys and their plain text. The list is not in byte order as written: the accented name sorts
  // between /assets and /docs, so the constructor has to sort before it builds the table.
  std::vector<std::pair<std::string, std::string>> raw = {
      {"/a b.txt", "spaced"},
      {"/about.html", "<p>about</p>"},
      {"/assets/app-1.js", "console.log(1)"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/index.html", "<div id=root></div>"},
      {"/caf\xC3\xA9.css", "x{}"},
  };
  // Owns the compressed bytes that the entries in files point into, as raw owns their paths. A
  // short string keeps its bytes inside itself, so moving or growing either vector after
  // construction would leave the entries dangling.
  std::vector<std::string> packed;
  std::vector<shell::assets::File> files;
  shell::assets::Table table;
  AssetFixture() {
    std::sort(raw.begin(), raw.end());
    // All strings are packed before the next loop takes their addresses, because a push_back may
    // move the ones already there.
    for (auto& [k, v] : raw) packed.push_back(brotli(v));
    for (size_t i = 0; i < raw.size(); ++i)
      files.push_back({raw[i].first, reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size(),
                       raw[i].second.size()});
    table.files = files;
  }
  // Gives the key of the entry that answered rather than its contents, so a fallback can be told
  // from a direct hit.
  std::string served(std::string_view path) {
    auto r = shell::assets::answer(table, path);
    return r ? std::string(r->file->path) : "(none)";
  }
};

TEST(ShellAssets, LookupOrderAndFallbacks) {
  AssetFixture a;
  struct Case {
    const char* request;
    const char* key;
  };
  // For "/docs/" the slash goes first, then /docs and /docs.html miss and /docs/index.html
  // answers. "/%61bout" decodes to /about and matches with .html added. Keys are compared with
  // case, so "/About" ends at the entry page, as does "/%zz", whose bad escape stays as plain
  // text.
  for (auto c : std::vector<Case>{
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/settings", "/index.html"},  // settings, settings.html, settings/index.html: none
           {"/about", "/about.html"},
           {"/docs", "/docs/index.html"},
           {"/docs/", "/docs/index.html"},
           {"/assets/app-1.js", "/assets/app-1.js"},
           {"/assets/app-1.js/", "/assets/app-1.js"},  // one trailing slash is dropped
           {"/assets/app-1.js//", "/index.html"},      // only one
           {"/a%20b.txt", "/a b.txt"},
           {"/caf%C3%A9.css", "/caf\xC3\xA9.css"},
           {"/%61bout", "/about.html"},
           {"/About", "/index.html"},
           {"/assets/../index.html", "/index.html"},
           {"/%zz", "/index.html"},
       })
    EXPECT_EQ(a.served(c.request), c.key) << c.request;
  auto r = shell::assets::answer(a.table, "/a%20b.txt");
  ASSERT_TRUE(r);
  // The kept text is looked up by the entry's address, and both answers point at the same table
  // entry. References into a std::map survive later insertions, so comparing addresses shows that
  // the string itself was reused.
  shell::assets::RawFiles raw;
  const std::string& first = raw.get(*r->file);
  EXPECT_EQ(first, "spaced");
  // Decompressed once: a later request gets the same kept bytes.
  EXPECT_EQ(&raw.get(*shell::assets::answer(a.table, "/a%20b.txt")->file), &first);
}

TEST(ShellAssets, PercentDecodingReplacesInvalidUtf8) {
  using shell::assets::percent_decode;
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
  // The byte FF can't occur in UTF-8, and EF BF BD is U+FFFD in UTF-8. In the next case C3
  // announces a second byte that is not there.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("a%C3"), "a\xEF\xBF\xBD");
  // The three bytes would encode U+D800; together they become one replacement character, not
  // three.
  EXPECT_EQ(percent_decode("%ED%A0%80"), "\xEF\xBF\xBD");  // an encoded surrogate is not UTF-8
  // A percent sign without two hex digits after it stays as it is.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
}

TEST(ShellAssets, ContentTypesFollowTheExtension) {
  using shell::assets::content_type_for;
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-abc.css"), "text/css");
  EXPECT_EQ(content_type_for("/logo.svg"), "image/svg+xml");
  // The dot belongs to the folder name, so the file has no extension and gets the general binary
  // type.
  EXPECT_EQ(content_type_for("/x.v1/readme"), "application/octet-stream");
}

std::string sha256_b64(const std::string& raw) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(raw.data(), raw.size(), md, &len, EVP_sha256(), nullptr);
  // 32 bytes make 44 base64 characters, and EVP_EncodeBlock adds a closing NUL, which the
  // conversion to std::string relies on.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, md, 32);
  return reinterpret_cast<char*>(b64);
}

TEST(ShellAssets, TheProgramsTableDecompressesAndItsScriptHashesMatch) {
  const auto& t = shell::assets::embedded();
  ASSERT_NE(shell::assets::find(t, "/index.html"), nullptr) << "ui/dist holds no index.html";
  std::vector<std::pair<std::string, std::string>> scripts;
  for (size_t i = 0; i < t.files.size(); ++i) {
    const auto& f = t.files[i];
    // Strictly less, so a repeated path fails as well as a wrong order; the first entry has
    // nothing before it to compare with.
    if (i) {
      EXPECT_LT(t.files[i - 1].path, f.path);
    }
    std::string raw = shell::assets::decompress(f);
    EXPECT_EQ(raw.size(), f.raw_size);
    // Very short input can grow a little when compressed, hence the allowance of 16 bytes.
    EXPECT_LE(f.size, f.raw_size + 16) << f.path;
    // The table holds the build output as it is on disk when the program was built.
    std::string disk_path = TAVREL_SOURCE_DIR "/ui/dist";
    disk_path += f.path;
    std::ifstream disk(disk_path, std::ios::binary);
    if (disk) {
      std::string on_disk((std::istreambuf_iterator<char>(disk)), std::istreambuf_iterator<char>());
      // GTEST_SKIP returns from the test, so the hash comparison at the end isn't reached once a
      // file differs. A file that can't be opened just goes without this comparison.
      if (on_disk != raw) GTEST_SKIP() << "ui/dist changed since the program was built";
    }
    // The length test comes first because size() - 3 would wrap around for a shorter path and make
    // substr throw.
    if (f.path.size() > 3 && f.path.substr(f.path.size() - 3) == ".js") {
      std::string name(f.path.substr(f.path.rfind('/') + 1));
      // Lower case gives the table's order without regard to case. The cast is needed because
      // tolower is undefined for negative char values.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      scripts.emplace_back(name, "'sha256-" + sha256_b64(raw) + "'");
    }
  }
  // Stable, so scripts with equal names in different folders keep the path order in which they
  // were collected.
  std::stable_sort(scripts.begin(), scripts.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // Must hold before the loop below indexes both lists with one counter.
  ASSERT_EQ(t.script_hashes.size(), scripts.size());
  for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(t.script_hashes[i], scripts[i].second);
}

}  // namespace
}  // namespace tavrel
