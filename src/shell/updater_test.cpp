// The updater against a loopback HTTPS update server: a throw-away
// certificate authority that only these tests trust, packages signed with a
// throw-away minisign key, and a temporary program file in place of the real one.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "shell/updater.h"
#include "support/env_guard.h"
#include "support/support.h"
#include "support/test_ca.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tavrel::testing::TempDir;
namespace updater = tavrel::updater;

// Runs the updater end to end: manifests and packages come from a local HTTPS server, are signed
// with the real minisign tool, and are installed over a file in a temporary directory. The suite
// starts one server and makes its keys once, while each test gets a new directory, program file
// and configuration. A test sets what the server answers, calls `check` for a rid and passes that
// rid to `download_and_install`. The server's answers are shared with its handler threads, so they
// are set under its mutex. The last tests call the signature check and the version order directly.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// Goes through the shell, so paths have to be quoted by the caller. The output is dropped, and a
// failed command stops the test with an exception naming it.
void run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  if (rc != 0) throw std::runtime_error("command failed: " + cmd);
}

std::string b64(const std::string& s) {
  // The encoded length counts the terminating zero byte, which the resize below cuts off again.
  std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The decoder's result is not looked at, so this is for text known to be valid. The output is
// never longer than the input, so the input's size is room enough.
std::string unb64(const std::string& s) {
  std::string out(s.size(), '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

// What the update server answers; tests change it between calls.
struct Server {
  // Guards the answers and the slow package's flags, which the test's thread and the handlers both
  // use. `cv` waits on it too.
  std::mutex mu;
  int manifest_status = 200;
  std::string manifest;
  // Lets a test show that a refused address was not requested at all.
  int manifest_hits = 0;
  std::map<std::string, std::string> packages;  // path -> bytes
  // The slow package: one piece, then waits until released.
  std::string slow_package;
  // The two flags form a handshake: the handler sets `slow_started` after its first piece, then
  // waits until the test sets `slow_released`.
  bool slow_released = false;
  bool slow_started = false;
  std::condition_variable cv;

  std::unique_ptr<httplib::SSLServer> https;
  std::thread thread;
  int port = 0;

  void start(const fs::path& cert, const fs::path& key) {
    https = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    https->Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> l(mu);
      ++manifest_hits;
      res.status = manifest_status;
      // A 204 answer has no body by definition, so none is set.
      if (manifest_status != 204) res.set_content(manifest, "application/json");
    });
    https->Get("/redirect.json", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/updates/latest.json");
    });
    // The pattern takes letters, digits and underscores, so a package name with a dash or a dot
    // would not reach this handler.
    https->Get(R"(/pkg/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> l(mu);
      auto it = packages.find(req.matches[1]);
      if (it == packages.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // A package sent in pieces without a Content-Length.
    https->Get(R"(/chunked/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> l(mu);
      auto it = packages.find(req.matches[1]);
      if (it == packages.end()) {
        res.status = 404;
        return;
      }
      // The provider runs after this handler has returned and given up the lock, so it needs its
      // own copy and not a reference into the map.
      std::string bytes = it->second;
      res.set_chunked_content_provider("application/octet-stream", [bytes](size_t offset, httplib::DataSink& sink) {
        if (offset < bytes.size()) {
          // A package of 5000 bytes goes out in five pieces; the call at offset 5000 then ends the
          // body.
          sink.write(bytes.data() + offset, std::min<size_t>(1000, bytes.size() - offset));
          return true;
        }
        sink.done();
        return true;
      });
    });
    // Sent in chunks, so without a Content-Length.
    https->Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        std::unique_lock<std::mutex> l(mu);
        if (offset == 0) {
          // The first piece is fixed at 100 bytes, so `slow_package` has to be set beforehand and
          // be longer than that.
          sink.write(slow_package.data(), 100);
          slow_started = true;
          cv.notify_all();
          return true;
        }
        // Waiting gives up the mutex, which the test needs in order to set the flag. A release
        // that came earlier is seen through the predicate and does not block.
        cv.wait(l, [this] { return slow_released; });
        sink.write(slow_package.data() + 100, slow_package.size() - 100);
        sink.done();
        return true;
      });
    });
    // The system picks a free port, so parallel runs do not collide. Binding happens before the
    // thread starts, so `port` is known when this method returns.
    port = https->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { https->listen_after_bind(); });
    // stop() does nothing to a server that is not running yet: a suite that ends before the
    // thread starts listening would wait for it forever.
    while (!https->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The slow handler is released first; one still waiting on `cv` would keep the server's thread
  // from ending, and the join would hang.
  void stop() {
    {
      std::lock_guard<std::mutex> l(mu);
      slow_released = true;
      cv.notify_all();
    }
    if (https) https->stop();
    if (thread.joinable()) thread.join();
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
};

// The static members live for the whole suite, because making keys and starting a server for each
// test would be slow. The others are new for each test, so an installed program does not carry
// over to the next one.
class UpdaterTest : public ::testing::Test {
 protected:
  static inline TempDir* keys = nullptr;
  static inline tavrel::testing::TestCa* ca = nullptr;
  static inline Server* server = nullptr;

  static void SetUpTestSuite() {
    // libsodium returns 1 when it was already started, which is fine here; only a negative result
    // is a failure.
    ASSERT_GE(sodium_init(), 0);
    keys = new TempDir;
    const fs::path& d = keys->path;
    // Puts the path in single quotes for the shell commands below.
    auto q = [&](const char* name) { return "'" + (d / name).string() + "'"; };
    // A certificate authority and a server certificate for 127.0.0.1 only.
    ca = new tavrel::testing::TestCa;
    auto cert = ca->server_cert("127.0.0.1");
    // The release key and an unrelated one.
    run("minisign -G -W -p " + q("release.pub") + " -s " + q("release.key"));
    // Both keys are made with -W, without a password, so that signing never stops to ask for one.
    // This second key is well formed but is not the configured one.
    run("minisign -G -W -p " + q("other.pub") + " -s " + q("other.key"));

    server = new Server;
    server->start(cert.cert, cert.key);
    ASSERT_GT(server->port, 0);
  }
  static void TearDownTestSuite() {
    // The server goes first: its thread must have ended before the object it uses is deleted.
    server->stop();
    delete server;
    delete keys;
    delete ca;
  }

  tavrel::testing::EnvGuard env;
  TempDir dir;
  fs::path real_program;
  updater::Config config;
  // Counts the calls of the restart callback, which stands in for a real restart: one is expected
  // after an install, none after a refusal.
  int restarts = 0;
  // The literal is split after \x7f because the E of ELF is a hex digit and would be read as part
  // of the escape.
  std::string old_program = std::string(
                                "\x7f"
                                "ELF",
                                4) +
                            " version 0.1.11";

  // Packages and the last manifest stay on the server between tests. A test therefore has to serve
  // its own manifest and use package names that do not clash.
  void SetUp() override {
    env.set("TAVREL_CA_FILE", ca->ca_file().string());
    fs::create_directories(dir.path / "bin");
    real_program = dir.path / "bin" / "tavrel";
    write_file(real_program, old_program);
    // An unusual mode, so that a test can tell whether the new program took over the old one's
    // permissions.
    fs::permissions(real_program, fs::perms(0750));
    // The configured path is a link to the program, as /proc/self/exe is.
    fs::create_symlink(real_program, dir.path / "tavrel-link");
    config.endpoint = server->base() + "/updates/latest.json";
    // The configuration carries the whole key file as base64, not the key line alone, so there are
    // two layers of base64 around the key.
    config.pubkey = b64(read_file(keys->path / "release.pub"));
    config.current_version = "0.1.11";
    config.program_path = dir.path / "tavrel-link";
    config.restart = [this] { ++restarts; };
    std::lock_guard<std::mutex> l(server->mu);
    server->manifest_status = 200;
    server->manifest_hits = 0;
    server->slow_released = false;
    server->slow_started = false;
  }

  // The text of the minisign signature of `data` made with key `key`.
  std::string sign(const std::string& data, const std::string& key = "release", bool legacy = false) {
    fs::path f = dir.path / "to-sign";
    // The same file is written again for each signature, which is why the signature's text is read
    // back at once and returned.
    write_file(f, data);
    // The trusted comment is fixed, which lets a test alter it and expect a failure. `legacy` adds
    // -l for the form that signs the data itself instead of its hash.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (keys->path / (key + ".key")).string() + "' -m '" +
        f.string() + "' -x '" + f.string() + ".minisig' -t 'tavrel test release'");
    return read_file(f.string() + ".minisig");
  }

  // The text starts with 20 bytes and is filled one letter at a time, so the result is exactly
  // `size` bytes long for any size from 20 up. The size cap test relies on that.
  static std::string new_program(size_t size = 200000) {
    std::string p = std::string(
                        "\x7f"
                        "ELF",
                        4) +
                    " version 0.1.12 ";
    while (p.size() < size) p += static_cast<char>('a' + p.size() % 26);
    return p;
  }

  void serve_package(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> l(server->mu);
    server->packages[name] = bytes;
  }

  // The signature goes in as given, so a broken one can be offered as easily as a good one.
  json manifest_for(const std::string& url, const std::string& signature_b64, const std::string& version = "0.1.12") {
    return {{"version", version},
            {"notes", "Fixes"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature_b64}}}}}};
  }

  void serve_manifest(const json& m, int status = 200) { serve_manifest_text(m.dump(), status); }
  void serve_manifest_text(const std::string& text, int status = 200) {
    std::lock_guard<std::mutex> l(server->mu);
    server->manifest = text;
    server->manifest_status = status;
  }

  // Offers `bytes` under the package name, signed by `signature` (base64 of its text).
  json offer(const std::string& name, const std::string& bytes, const std::string& signature_b64) {
    serve_package(name, bytes);
    serve_manifest(manifest_for(server->base() + "/pkg/" + name, signature_b64));
    json u = updater::check(config, json::object());
    // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(u.is_object()) << u.dump();
    return u;
  }

  // Turns a failure into its text so that tests can compare it. A success gives a text that
  // matches no expected message. Exceptions other than runtime_error pass through and fail the
  // test.
  std::string check_error(const json& args = json::object()) {
    try {
      json r = updater::check(config, args);
      return "no failure: " + r.dump();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

  // Messages are collected as they arrive, so those sent before a failure are kept and can be
  // examined afterwards.
  std::string install_error(int64_t rid, std::vector<json>* messages = nullptr) {
    try {
      updater::download_and_install(config, {{"rid", rid}}, [&](const json& m) {
        if (messages) messages->push_back(m);
      });
      return "no failure";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

  // The program file is untouched and nothing was left beside it.
  void expect_not_installed() {
    EXPECT_EQ(read_file(real_program), old_program);
    EXPECT_EQ(restarts, 0);
    size_t entries = 0;
    // The link lies one directory higher, so the program should be the single entry here; a second
    // one would be a leftover of the install.
    for (auto& e : fs::directory_iterator(real_program.parent_path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left next to the program";
  }
};

TEST_F(UpdaterTest, FindsDownloadsVerifiesAndReplacesTheProgram) {
  std::string pkg = new_program();
  json u = offer("good", pkg, b64(sign(pkg)));
  // Rids are counted from 1, so zero never stands for an update.
  EXPECT_GT(u["rid"].get<int64_t>(), 0);
  EXPECT_EQ(u["currentVersion"], "0.1.11");
  EXPECT_EQ(u["version"], "0.1.12");
  EXPECT_EQ(u["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(u["body"], "Fixes");
  EXPECT_EQ(u["rawJson"]["platforms"]["linux-x86_64"]["url"], server->base() + "/pkg/good");

  std::vector<json> messages;
  updater::download_and_install(config, {{"rid", u["rid"]}, {"onEvent", {{"$channel", 1}}}}, [&](const json& m) {
    // The program is still the old one while the package arrives.
    EXPECT_EQ(read_file(real_program), old_program);
    messages.push_back(m);
  });

  // At least Started, one Progress and Finished. The loop below leaves out the first and the last
  // of them.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), json({{"event", "Started"}, {"data", {{"contentLength", pkg.size()}}}}));
  EXPECT_EQ(messages.back(), json({{"event", "Finished"}}));
  size_t received = 0;
  // How the package is cut into pieces is up to the transport, so the sum is compared and not the
  // number of messages.
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i]["event"], "Progress") << messages[i].dump();
    received += messages[i]["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(received, pkg.size());

  EXPECT_EQ(read_file(real_program), pkg);
  // The new file must take over the mode of the old one, or it might not be runnable afterwards.
  EXPECT_EQ(fs::status(real_program).permissions() & fs::perms::mask, fs::perms(0750));
  EXPECT_TRUE(fs::is_symlink(dir.path / "tavrel-link")) << "the link itself must not be replaced";
  EXPECT_EQ(restarts, 1);
  size_t entries = 0;
  // Counts whatever is not the program itself, such as a temporary file left behind.
  for (auto& e : fs::directory_iterator(real_program.parent_path())) entries += e.path() == real_program ? 0 : 1;
  EXPECT_EQ(entries, 0u);
}

TEST_F(UpdaterTest, OneEntryManifestAndLegacySignature) {
  // A manifest without "platforms" names its package at the top; the
  // package is signed in minisign's legacy (not prehashed) form.
  std::string pkg = new_program(5000);
  serve_package("single", pkg);
  serve_manifest(
      {{"version", "1.0.0"}, {"url", server->base() + "/pkg/single"}, {"signature", b64(sign(pkg, "release", true))}});
  json u = updater::check(config, json::object());
  ASSERT_TRUE(u.is_object());
  // The manifest has neither `pub_date` nor `notes`; the answer still carries both keys, as null.
  EXPECT_TRUE(u["date"].is_null());
  EXPECT_TRUE(u["body"].is_null());
  EXPECT_EQ(install_error(u["rid"]), "no failure");
  EXPECT_EQ(read_file(real_program), pkg);
}

TEST_F(UpdaterTest, NoUpdate) {
  serve_manifest_text("", 204);
  EXPECT_TRUE(updater::check(config, json::object()).is_null());
  // The same version, a lower patch, a pre-release of the running version and a lower minor. The
  // signature "x" does no harm, because `check` hands signatures on without verifying them.
  for (const char* version : {"0.1.11", "0.1.10", "0.1.11-beta.1", "0.0.99"}) {
    serve_manifest(manifest_for(server->base() + "/pkg/none", "x", version));
    EXPECT_TRUE(updater::check(config, json::object()).is_null()) << version;
  }
  // A pre-release of a higher version is an update.
  serve_manifest(manifest_for(server->base() + "/pkg/none", "x", "0.1.12-beta.1"));
  EXPECT_TRUE(updater::check(config, json::object()).is_object());
}

TEST_F(UpdaterTest, CheckFailures) {
  const std::string fallback =
      "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object";
  // The comparison by prefix is for texts that end in details, such as the JSON parser's position
  // or the reason a date was refused.
  struct Case {
    int status;
    std::string body;
    std::string text;  // the whole text, or its start when `prefix`
    bool prefix = false;
  } cases[] = {
      {404, "missing", "Could not fetch a valid release JSON from the remote"},
      {500, "{}", "Could not fetch a valid release JSON from the remote"},
      {200, "{not json", "[json.exception.parse_error", true},
      {200, "[1,2]", "invalid type", true},
      {200, R"({"notes":"x"})", "missing field `version`"},
      {200, R"({"version":"one.two","platforms":{}})", "invalid version `one.two`", true},
      {200, R"({"version":"0.1.12","signature":"x"})", "the `url` field was not set on the updater response"},
      {200, R"({"version":"0.1.12","url":"https://x/p"})", "the `signature` field was not set on the updater response"},
      {200, R"({"version":"0.1.12","pub_date":"yesterday","url":"https://x/p","signature":"x"})",
       "invalid value for `pub_date`: ", true},
      {200, R"({"version":"0.1.12","pub_date":"2026-02-30T10:00:00Z","url":"https://x/p","signature":"x"})",
       "invalid value for `pub_date`: ", true},
      {200, R"({"version":"0.1.12","platforms":{"windows-x86_64":{"url":"https://x/p","signature":"x"}}})", fallback},
      {200, R"({"version":"0.1.12","platforms":{"linux-x86_64":{"url":"https://x/p"}}})", fallback},
  };
  for (const auto& c : cases) {
    // The 500 case has a body that would parse, which shows that the status is judged first. In
    // the date cases, "yesterday" falls short of 20 characters, while 2026-02-30 has the right
    // shape but passes February's 28 days.
    serve_manifest_text(c.body, c.status);
    std::string got = check_error();
    if (c.prefix)
      EXPECT_EQ(got.substr(0, c.text.size()), c.text) << c.body << " -> " << got;
    else
      EXPECT_EQ(got, c.text) << c.body;
  }
  // A redirect is not followed.
  config.endpoint = server->base() + "/redirect.json";
  // The server still holds the last case's manifest, so a followed redirect would have ended in
  // the fallback text instead of this one.
  EXPECT_EQ(check_error(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterTest, EndpointMustBeHttps) {
  serve_manifest(manifest_for(server->base() + "/pkg/none", "x"));
  // The address is otherwise right, and the check must stop before any request is sent; the hit
  // count below confirms that none arrived.
  for (std::string scheme : {"http://", "ftp://", "file://"}) {
    config.endpoint = scheme + "127.0.0.1:" + std::to_string(server->port) + "/updates/latest.json";
    EXPECT_EQ(check_error(), "The configured updater endpoint must use a secure protocol like `https`.") << scheme;
  }
  std::lock_guard<std::mutex> l(server->mu);
  EXPECT_EQ(server->manifest_hits, 0);
}

TEST_F(UpdaterTest, UntrustedServerIsRefused) {
  serve_manifest(manifest_for(server->base() + "/pkg/none", "x"));
  // The certificate names 127.0.0.1, not localhost.
  config.endpoint = "https://localhost:" + std::to_string(server->port) + "/updates/latest.json";
  // The handshake fails before there is an HTTP status, so the text is that of a transport
  // failure.
  EXPECT_EQ(check_error(), "error sending request for url (" + config.endpoint + ")");
  // Without the test's authority the server's certificate is not trusted.
  env.set("TAVREL_CA_FILE", std::nullopt);
  // The name matches the certificate again, so this time the missing authority alone causes the
  // refusal.
  config.endpoint = server->base() + "/updates/latest.json";
  EXPECT_EQ(check_error(), "error sending request for url (" + config.endpoint + ")");
}

TEST_F(UpdaterTest, InstallFailuresLeaveTheProgramAlone) {
  std::string pkg = new_program(3000);
  std::string not_elf = "#!/bin/sh\necho replaced\n";
  // In each case one thing is wrong. "notelf" is properly signed, which shows that a good
  // signature alone is not enough to be installed.
  struct Case {
    const char* name;
    std::string served;     // what the server sends
    std::string signature;  // base64 of the signature text, as in the manifest
    std::string text;
  } cases[] = {
      {"altered", pkg + "!", b64(sign(pkg)), "The signature verification failed"},
      {"otherkey", pkg, b64(sign(pkg, "other")),
       "The signature was created with a different key than the one provided"},
      {"notbase64", pkg, "***", "The update signature could not be decoded: it is not valid base64 text."},
      {"garbled", pkg, b64("untrusted comment: x\nnot a signature\n"), "Invalid encoding in minisign data"},
      {"notelf", not_elf, b64(sign(not_elf)), "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    // The check succeeds even with a broken signature; it is the install that has to refuse it.
    json u = offer(c.name, c.served, c.signature);
    std::vector<json> messages;
    EXPECT_EQ(install_error(u["rid"], &messages), c.text) << c.name;
    // The whole package arrived before it was judged.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), json({{"event", "Finished"}})) << c.name;
    expect_not_installed();
  }

  // A download the server refuses.
  serve_manifest(manifest_for(server->base() + "/pkg/gone", b64(sign(pkg))));
  json u = updater::check(config, json::object());
  std::vector<json> messages;
  EXPECT_EQ(install_error(u["rid"], &messages), "Download request failed with status: 404 Not Found");
  // Started is not sent for a refused download, so the user sees no progress that leads nowhere.
  EXPECT_TRUE(messages.empty());
  expect_not_installed();

  // A package address that is not HTTPS is never fetched.
  serve_manifest(manifest_for("http://127.0.0.1:" + std::to_string(server->port) + "/pkg/good", b64(sign(pkg))));
  // The check does not look at the scheme of the package's address, so it still gives a rid, and
  // the refusal comes from the install.
  u = updater::check(config, json::object());
  messages.clear();
  EXPECT_EQ(install_error(u["rid"], &messages), "The update package address must use a secure protocol like `https`.");
  EXPECT_TRUE(messages.empty());
  expect_not_installed();

  // An address that is not one the core ever handed out.
  EXPECT_EQ(install_error(987654321), "The update 987654321 is not known; check for updates again.");
}

TEST_F(UpdaterTest, PackagesOverTheSizeCapAreRefusedAndLeaveNothing) {
  // A cap this small is shown as 0 MB in the message, since it is far less than one megabyte.
  config.max_package_bytes = 4000;
  const std::string capped = "The update package is larger than the 0 MB allowed.";
  // The limit itself is allowed: 4000 bytes install and 4001 do not. Without an announced length
  // the size shows only while the data arrives, so some messages may come before the refusal.
  struct Case {
    const char* route;  // "pkg": with its length announced; "chunked": without
    size_t size;
    bool installs;
    bool any_message;  // whether anything was reported before the refusal
  } cases[] = {
      {"pkg", 4001, false, false},  // refused on the announced length, before any progress
      {"chunked", 5000, false, true},
      {"pkg", 4000, true, true},
      {"chunked", 4000, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string pkg = new_program(c.size);
    // A new name for each case keeps a package from being mistaken for an earlier one on the
    // shared server.
    std::string name = "cap" + std::to_string(n++);
    serve_package(name, pkg);
    serve_manifest(manifest_for(server->base() + "/" + c.route + "/" + name, b64(sign(pkg))));
    json u = updater::check(config, json::object());
    std::vector<json> messages;
    std::string got = install_error(u["rid"], &messages);
    if (c.installs) {
      EXPECT_EQ(got, "no failure") << c.route << " " << c.size;
      EXPECT_EQ(read_file(real_program), pkg);
      // Puts the starting state back, so that a refusal checked after this case would not find the
      // new program or its restart.
      write_file(real_program, old_program);
      restarts = 0;
      continue;
    }
    EXPECT_EQ(got, capped) << c.route << " " << c.size;
    EXPECT_EQ(messages.empty(), !c.any_message) << c.route << " " << c.size;
    // A download cut off at the cap must not be reported as complete.
    for (const auto& m : messages) EXPECT_NE(m["event"], "Finished");
    expect_not_installed();
  }
}

TEST_F(UpdaterTest, OneInstallAtATime) {
  std::string pkg = new_program(5000);
  {
    // The handler reads the package under the same mutex, so it is set under it before any request
    // can come.
    std::lock_guard<std::mutex> l(server->mu);
    server->slow_package = pkg;
  }
  serve_manifest(manifest_for(server->base() + "/slow", b64(sign(pkg))));
  json u = updater::check(config, json::object());
  ASSERT_TRUE(u.is_object());

  std::vector<json> messages;
  std::string first;
  // The thread writes to `first` and `messages` without a lock; they must not be read before the
  // join below.
  std::thread t([&] { first = install_error(u["rid"], &messages); });
  {
    std::unique_lock<std::mutex> l(server->mu);
    // Waits until the first install has surely begun its download. The predicate covers the case
    // where the handler was quicker than this wait.
    server->cv.wait(l, [] { return server->slow_started; });
  }
  // The first install cannot end while the server holds back the rest, so this one is bound to
  // meet it. It uses the same rid and is still refused.
  EXPECT_EQ(install_error(u["rid"]), "An update is already being installed.");
  {
    std::lock_guard<std::mutex> l(server->mu);
    server->slow_released = true;
    server->cv.notify_all();
  }
  t.join();
  EXPECT_EQ(first, "no failure");
  EXPECT_EQ(read_file(real_program), pkg);
  EXPECT_EQ(restarts, 1);
  // Sent in chunks: the size was not announced.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), json({{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));

  // Once it has ended, another install may run.
  json again = offer("again", pkg, b64(sign(pkg)));
  EXPECT_EQ(install_error(again["rid"]), "no failure");
}

TEST_F(UpdaterTest, MinisignForms) {
  const std::string data = "package bytes";
  const std::string pub = read_file(keys->path / "release.pub");
  std::string prehashed = sign(data);
  std::string legacy = sign(data, "release", true);
  // The 74 bytes of the signature line are 100 base64 characters, so the cut takes exactly that
  // line. Both forms are confirmed here, as the cases below would prove little if minisign had
  // made the same one twice.
  ASSERT_EQ(unb64(prehashed.substr(prehashed.find('\n') + 1, 100)).substr(0, 2), "ED");
  ASSERT_EQ(unb64(legacy.substr(legacy.find('\n') + 1, 100)).substr(0, 2), "Ed");

  EXPECT_NO_THROW(updater::verify_minisign(data, prehashed, pub));
  EXPECT_NO_THROW(updater::verify_minisign(data, legacy, pub));
  // The bare key line (without its comment) is the same key.
  EXPECT_NO_THROW(updater::verify_minisign(data, legacy, pub.substr(pub.find('\n') + 1)));

  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
  };
  auto join = [](const std::vector<std::string>& l) { return l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3] + "\n"; };
  // Changes the two algorithm bytes and leaves the key id and the signature alone, so the refusal
  // comes from the algorithm and not from the encoding.
  auto with_algorithm = [&](std::string sig_text, const char* alg) {
    auto l = lines(sig_text);
    std::string raw = unb64(l[1]);
    raw.replace(0, 2, alg);
    l[1] = b64(raw);
    return join(l);
  };
  // The global signature stays that of the old comment and so no longer fits.
  auto with_comment = [&](std::string sig_text, const std::string& comment) {
    auto l = lines(sig_text);
    l[2] = "trusted comment: " + comment;
    return join(l);
  };
  struct Case {
    const char* what;
    std::string data, sig;
    std::string text;
  } cases[] = {
      {"other data", data + ".", prehashed, "The signature verification failed"},
      {"other data, legacy", data + ".", legacy, "The signature verification failed"},
      {"trusted comment changed", data, with_comment(prehashed, "tavrel test release 2"),
       "The signature verification failed"},
      // The same signature claimed as the other form does not verify.
      {"form swapped", data, with_algorithm(prehashed, "Ed"), "The signature verification failed"},
      {"unknown algorithm", data, with_algorithm(prehashed, "Ex"), "Unexpected signature algorithm"},
      {"three lines", data, prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2)),
       "Invalid encoding in minisign data"},
      {"empty", data, "", "Invalid encoding in minisign data"},
  };
  // In "three lines" the search for a newline starts before the final one, so the cut removes the
  // whole global signature line.
  for (const auto& c : cases) {
    try {
      updater::verify_minisign(c.data, c.sig, pub);
      ADD_FAILURE() << c.what << ": verified";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.text) << c.what;
    }
  }
  // "AAAA" is valid base64 but decodes to three bytes, far from the 42 a key needs.
  EXPECT_THROW(updater::verify_minisign(data, prehashed, "untrusted comment: x\nAAAA\n"), std::runtime_error);
}

TEST(UpdaterVersions, SemanticVersionPrecedence) {
  // Each list is in ascending order.
  const std::vector<std::string> ascending = {
      "0.1.10",        "0.1.11-alpha",   "0.1.11-alpha.1", "0.1.11-alpha.beta",
      "0.1.11-beta",   "0.1.11-beta.2",  "0.1.11-beta.11", "0.1.11-rc.1",
      "0.1.11",        "0.1.11+build.1", "0.1.11+build.2", "0.1.11+build.010",
      "0.1.12-beta.1", "0.1.12",         "0.2.0",          "0.10.0",
      "1.0.0",
  };
  // The 17 entries give 136 pairs, each compared both ways. Among them, beta.2 stands before
  // beta.11 and 0.2.0 before 0.10.0, which a comparison as text would get wrong.
  for (size_t i = 0; i < ascending.size(); ++i) {
    EXPECT_EQ(updater::compare_versions(ascending[i], ascending[i]), 0) << ascending[i];
    for (size_t j = i + 1; j < ascending.size(); ++j) {
      // Build metadata counts as well: 0.1.11+build.1 is above 0.1.11, so a check would offer it
      // as an update. build.2 comes before build.010, as the digits are compared as numbers.
      EXPECT_EQ(updater::compare_versions(ascending[i], ascending[j]), -1) << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(updater::compare_versions(ascending[j], ascending[i]), 1) << ascending[j] << " > " << ascending[i];
    }
  }
  // Leading zeros are refused in the core and in a numeric pre-release part, unlike in build
  // metadata, where the list above has build.010. Empty parts and characters outside ASCII are
  // refused too.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.x",
                          "1.2.3-a..b", "1.2.3-é"})
    EXPECT_THROW(updater::compare_versions(bad, "1.2.3"), std::runtime_error) << bad;
}

}  // namespace
