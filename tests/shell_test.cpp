// The shell: request routing and argument decoding through the real command
// table, the permission table of the built-in commands, progress channels,
// the command thread, the embedded-file lookup, the browser host's request
// checks, the start-up commands and the platform layer.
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

// A bridge over a fresh database with recording stand-ins for the desktop.
struct ShellFixture {
  // The order of these fields matters at the end of a test. Members are destroyed in reverse, so
  // the bridge goes first, while the services it was built on and the recorders its callbacks
  // write to still exist.
  TestApp app;
  std::vector<std::string> opened, revealed;
  std::atomic<int> restarts{0};
  // Channel id and payload text of each progress post, in the order the bridge sent them. There is
  // no lock, so the tests read it after call() has returned.
  std::vector<std::pair<int64_t, std::string>> posted;
  // The body of the next update install. A test must assign it before it lets download_and_install
  // run, because calling an empty std::function throws std::bad_function_call.
  std::function<void(const json&, const std::function<void(const json&)>&)> install;
  std::unique_ptr<Bridge> bridge;

  // The callbacks capture this, so a fixture has to stay where it was built; a copied or moved one
  // would leave them writing to the old object.
  ShellFixture() {
    shell::Builtins b;
    b.open_url = [this](const std::string& u, std::string*) {
      opened.push_back(u);
      return true;
    };
    // One agreed path, /missing, plays the failing case, which lets a test follow the text in *err
    // back to the page.
    b.reveal = [this](const std::filesystem::path& p, std::string* err) {
      if (p == "/missing") {
        *err = "Path does not exist: /missing";
        return false;
      }
      revealed.push_back(p.string());
      return true;
    };
    b.restart = [this] { ++restarts; };
    b.updater_check = [](const json&) { return json(nullptr); };
    // Forwards through the member when the command runs instead of copying it now, so a test can
    // swap install between two calls on the same bridge.
    b.updater_install = [this](const json& a, const std::function<void(const json&)>& p) { install(a, p); };
    bridge = std::make_unique<Bridge>(app.services, shell::app_config(), shell::ShellAcl::standard(), b);
  }

  // Runs one request to its end on the calling thread. The default Caller is one the permission
  // table lets in; tests of refused callers pass their own.
  Reply call(std::string_view name, const json& args = json::object(), Caller caller = {}) {
    return bridge->handle(name, args, caller, [this](int64_t id, std::string p) { posted.emplace_back(id, p); });
  }
  // The error text of a refused call.
  std::string err(std::string_view name, const json& args = json::object(), Caller caller = {}) {
    // Besides the refusal itself this checks the form of the error: get<std::string>() throws if
    // the answer is not a JSON string. EXPECT is used because ASSERT cannot return from a function
    // with a result.
    auto r = call(name, args, caller);
    EXPECT_FALSE(r.ok) << name << " answered " << r.json;
    return json::parse(r.json).get<std::string>();
  }
  json ok(std::string_view name, const json& args = json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.json;
    return json::parse(r.json);
  }
};

// ------------------------------------------------------------------ routing

TEST(ShellRouting, UnknownNamesAreNotFoundExactlyAsSent) {
  ShellFixture f;
  // Near misses of real commands: a capital, a trailing space, a missing last letter, and the
  // empty name. The expected text repeats the name unchanged, so a lookup that trimmed or folded
  // case would fail here.
  for (std::string name : {"Search", "startup_timings ", "startup_timing", "STARTUP_TIMINGS", ""})
    EXPECT_EQ(f.err(name), "Command " + name + " not found");
  // A built-in that the table permits but this shell does not carry.
  EXPECT_EQ(f.err("plugin:event|listen"), "Command plugin:event|listen not found");
}

TEST(ShellRouting, ArgumentRefusalsComeBeforeTheGuardAndNameTheFirstBadKey) {
  ShellFixture f;  // nobody signed in: the guards would refuse every one of these
  struct Case {
    const char* cmd;
    json args;
    std::string text;
  };
  // The row with id "x" and active 1 has two bad values and expects id to be named. A json object
  // iterates its keys sorted, active before id, so the order must come from the command's
  // parameters and not from the request. The {"FirstRenderMs", 5} row shows that keys are matched
  // by exact case: the wrong spelling counts as missing.
  const std::vector<Case> cases = {
      {"delete_employee", json::object(),
       "invalid args `id` for command `delete_employee`: command delete_employee missing required key id"},
      {"delete_employee", json::array({7}),
       "invalid args `id` for command `delete_employee`: command delete_employee missing required key id"},
      {"delete_employee", {{"id", 2.5}},
       "invalid args `id` for command `delete_employee`: invalid type: floating point `2.5`, expected i64"},
      {"delete_employee", {{"id", "3"}},
       "invalid args `id` for command `delete_employee`: invalid type: string \"3\", expected i64"},
      {"set_employee_active", {{"id", 1}, {"active", 1}},
       "invalid args `active` for command `set_employee_active`: invalid type: integer `1`, expected a boolean"},
      {"set_employee_active", {{"id", "x"}, {"active", 1}},
       "invalid args `id` for command `set_employee_active`: invalid type: string \"x\", expected i64"},
      {"set_employee_password", {{"id", 1}, {"password", false}},
       "invalid args `password` for command `set_employee_password`: invalid type: boolean `false`, expected a "
       "string"},
      {"list_audit", {{"limit", true}},
       "invalid args `limit` for command `list_audit`: invalid type: boolean `true`, expected i64"},
      {"record_first_render", {{"firstRenderMs", -1}},
       "invalid args `firstRenderMs` for command `record_first_render`: invalid value: integer `-1`, expected u64"},
      {"record_first_render", {{"FirstRenderMs", 5}},
       "invalid args `firstRenderMs` for command `record_first_render`: command record_first_render missing "
       "required key firstRenderMs"},
      {"create_employee", {{"input", "Ann"}},
       "invalid args `input` for command `create_employee`: invalid type: string \"Ann\", expected struct "
       "NewEmployee"},
      {"set_employee_permissions", {{"id", 1}},
       "invalid args `permissions` for command `set_employee_permissions`: command set_employee_permissions missing "
       "required key permissions"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.err(c.cmd, c.args), c.text) << c.cmd << " " << c.args.dump();
}

// The array form gives the field values by position: name, role, password. The closing checks
// compare the raw answer text, because parsing would lose what they test: a parsed json object
// sorts its keys and would put backend_ready_ms before db_open_ms.
TEST(ShellRouting, RecordsReadFromObjectAndArrayFormsAndResultsKeepTheirForm) {
  ShellFixture f;
  // First run: the first owner is created from the array form.
  json id1 = f.ok("create_employee", {{"input", json::array({"Ann", "owner", "123456"})}});
  // Stops the test here if the answer is not a number, as the conversion to int64_t on the next
  // line would throw on a string.
  ASSERT_TRUE(id1.is_number_integer());
  // The first employee could be created with nobody signed in. From here on the test acts as that
  // owner.
  f.app.sign_in_as(id1.get<int64_t>(), "owner");
  // Keys in any order, unknown keys ignored.
  json id2 = f.ok("create_employee", {{"input", {{"role", "technician"}, {"name", "Bob"}, {"extra", 1}}}});
  ASSERT_TRUE(id2.is_number_integer());
  json list = f.ok("list_employees");
  // Must be fatal: the next line indexes entries 0 and 1.
  ASSERT_EQ(list.size(), 2u);
  // Sorted before the comparison, so the test does not depend on the order in which list_employees
  // returns its rows.
  std::vector<std::string> names{list[0]["name"], list[1]["name"]};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob"}));
  // A command without a result answers null, never an empty object.
  EXPECT_EQ(f.call("sign_out").json, "null");
  // Results are written in declared key order.
  EXPECT_EQ(f.call("startup_timings").json, R"({"db_open_ms":12,"backend_ready_ms":34})");
}

TEST(ShellRouting, ErrorsReachThePageAsOneText) {
  ShellFixture f;
  // This creates the owner but does not sign her in, which is why list_audit is still refused
  // below.
  f.ok("create_employee", {{"input", {{"name", "Ann"}, {"role", "owner"}, {"password", "123456"}}}});
  // A message error is the text alone.
  EXPECT_EQ(f.err("list_audit"), "This action requires an Owner sign-in.");
  EXPECT_EQ(f.err("native_print"), "native_print is only implemented on macOS");
  // A database error carries its prefix; the answer is one JSON string.
  auto r = f.call("sign_in_employee", {{"id", 9999}, {"password", "123456"}});
  // Uses call() and not err(), since err() would parse the answer and drop the quotes. The raw
  // text has to be a single quoted JSON string.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, R"("database error: Query returned no rows")");
}

TEST(ShellRouting, ForeignPagesAreRefusedForEveryCommand) {
  ShellFixture f;
  // The window label is the accepted one, so the false flag alone must cause the refusal.
  Caller foreign{"main", false};
  // The unknown no_such_command gets the permission text and not "not found", so the caller is
  // judged before the name is looked up. Otherwise a foreign page could learn which commands
  // exist.
  for (std::string name : {"app_bootstrap", "startup_timings", "no_such_command", "plugin:app|version",
                           "plugin:opener|open_url"})
    EXPECT_EQ(f.err(name, json::object(), foreign), "Command " + name + " not allowed by ACL");
  EXPECT_TRUE(f.opened.empty());
}

// -------------------------------------------------------- permission table

TEST(ShellAcl, EachSetHasItsPermittedAndRefusedCommands) {
  const auto& acl = shell::ShellAcl::standard();
  // Pins the size of the table. Adding or removing a permitted command must change this number
  // too, so that a wider table is noticed even when the new name has no row below.
  EXPECT_EQ(acl.allowed_count(), 100u);
  const Caller main{"main", true};
  struct Case {
    const char* name;
    bool allowed;
  };
  // The rows pair permitted names with refused ones from the same plugin, so a rule that let in a
  // whole plugin by its prefix would fail. The last four rows vary case, spacing and prefix of the
  // permitted plugin:window|title, and each must be refused.
  const std::vector<Case> cases = {
      {"plugin:app|version", true},          {"plugin:app|app_hide", false},
      {"plugin:event|listen", true},         {"plugin:event|destroy", false},
      {"plugin:image|size", true},           {"plugin:image|save", false},
      {"plugin:menu|popup", true},           {"plugin:menu|destroy", false},
      {"plugin:opener|open_url", true},      {"plugin:opener|open_path", false},
      {"plugin:opener|reveal_item_in_dir", true},
      {"plugin:path|join", true},            {"plugin:path|remove", false},
      {"plugin:process|restart", true},      {"plugin:process|kill", false},
      {"plugin:resources|close", true},      {"plugin:resources|open", false},
      {"plugin:tray|set_tooltip", true},     {"plugin:tray|destroy", false},
      {"plugin:updater|check", true},        {"plugin:updater|download_and_install", true},
      {"plugin:updater|rollback", false},
      {"plugin:webview|webview_size", true}, {"plugin:webview|print", false},
      {"plugin:window|title", true},         {"plugin:window|set_title", false},
      {"plugin:window|close", false},        {"plugin:window|start_dragging", false},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:Window|title", false},        {"plugin:window|Title", false},
      {"plugin:window|title ", false},       {"window|title", false},
  };
  // Each name is tried with three callers. A permitted one passes for window main on the program's
  // own page and fails as soon as either the page flag or the window label differs.
  for (const auto& c : cases) {
    EXPECT_EQ(acl.permits(c.name, main), c.allowed) << c.name;
    EXPECT_FALSE(acl.permits(c.name, Caller{"main", false})) << c.name << " from a foreign page";
    EXPECT_FALSE(acl.permits(c.name, Caller{"other", true})) << c.name << " from another window";
  }
}

TEST(ShellAcl, RefusalsNameTheWholeCommandAndRunNothing) {
  ShellFixture f;
  // The path argument belongs to no check here: the refusal depends on the name and repeats it
  // whole, including the plugin: prefix.
  for (std::string name : {"plugin:window|set_title", "plugin:webview|print", "plugin:opener|open_path",
                           "plugin:Window|title"})
    EXPECT_EQ(f.err(name, {{"path", "/etc"}}), "Command " + name + " not allowed by ACL");
  EXPECT_TRUE(f.opened.empty());
  // The same bridge still answers a permitted plugin command after the refusals. The literal has
  // to change together with the version the shell reports.
  EXPECT_EQ(f.ok("plugin:app|version"), json("0.1.11"));
}

TEST(ShellAcl, OpenerScopeAdmitsOnlyTheFourSchemesInLowerCase) {
  ShellFixture f;
  // Each accepted URL must reach the callback unchanged and in order, which the comparison with
  // opened checks afterwards.
  for (std::string url : {"https://pay.example/session/1", "http://x", "mailto:a@b.c", "tel:+15551234"})
    EXPECT_EQ(f.ok("plugin:opener|open_url", {{"url", url}}), json(nullptr)) << url;
  EXPECT_EQ(f.opened, (std::vector<std::string>{"https://pay.example/session/1", "http://x", "mailto:a@b.c",
                                                "tel:+15551234"}));
  // Emptied so that the check after the refusals counts just the URLs below.
  f.opened.clear();
  for (std::string url : {"file:///etc/passwd", "sms:123", "HTTPS://pay.example", "javascript:alert(1)", " https://x"})
    EXPECT_EQ(f.err("plugin:opener|open_url", {{"url", url}}), "Not allowed to open url " + url);
  // An admitted scheme is not enough once the page names the program to open it with; the refusal
  // then mentions that program.
  EXPECT_EQ(f.err("plugin:opener|open_url", {{"url", "https://x"}, {"with", "firefox"}}),
            "Not allowed to open url https://x with firefox");
  EXPECT_TRUE(f.opened.empty());
  // A missing url is an argument error, not a scope error, and its text uses the short name
  // open_url without the plugin prefix.
  EXPECT_EQ(f.err("plugin:opener|open_url", json::object()),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
}

TEST(ShellAcl, RevealAndRestart) {
  ShellFixture f;
  EXPECT_EQ(f.ok("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/a.db"}}}), json(nullptr));
  EXPECT_EQ(f.revealed, std::vector<std::string>{"/tmp/a.db"});
  EXPECT_EQ(f.err("plugin:opener|reveal_item_in_dir", {{"paths", {"/missing"}}}), "Path does not exist: /missing");
  EXPECT_EQ(f.ok("plugin:process|restart"), json(nullptr));
  // Read straight after the call, so the restart callback must have run exactly once before the
  // answer came back.
  EXPECT_EQ(f.restarts.load(), 1);
}

TEST(ShellAcl, GlobPatterns) {
  struct Case {
    const char* p;
    const char* t;
    bool m;
  };
  for (auto c : std::vector<Case>{{"https://*", "https://", true},
                                  {"https://*", "https://a/b/c", true},
                                  {"https://*", "http://a", false},
                                  {"main", "main", true},
                                  {"main", "main2", false},
                                  {"a*b*c", "aXXbYYc", true},
                                  {"a*b*c", "aXXbYY", false},
                                  {"*", "", true}})
    EXPECT_EQ(shell::glob_match(c.p, c.t), c.m) << c.p << " ~ " << c.t;
}

// --------------------------------------------------------- progress channels

TEST(ShellChannel, MessagesAreNumberedFromZeroAndEndOnceEvenOnFailure) {
  ShellFixture f;
  // Plays an updater that reports three steps. It also checks that rid reaches the installer along
  // with the progress callback.
  f.install = [](const json& args, const std::function<void(const json&)>& progress) {
    EXPECT_EQ(args["rid"], 3);
    progress({{"event", "Started"}, {"data", {{"contentLength", 10}}}});
    progress({{"event", "Progress"}, {"data", {{"chunkLength", 10}}}});
    progress({{"event", "Finished"}});
  };
  // The page passes its channel as an object under onEvent, here with id 42. Three messages get
  // the indexes 0, 1 and 2, and the fourth post is {"end":3}, where 3 is the number of messages
  // sent, so a receiver can tell whether it has them all.
  EXPECT_EQ(f.ok("plugin:updater|download_and_install", {{"onEvent", {{"$channel", 42}}}, {"rid", 3}}), json(nullptr));
  // Fatal, because the lines below index up to posted[3].
  ASSERT_EQ(f.posted.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.posted[i].first, 42);
    EXPECT_EQ(json::parse(f.posted[i].second)["index"], i);
  }
  EXPECT_EQ(json::parse(f.posted[1].second)["message"]["data"]["chunkLength"], 10);
  EXPECT_EQ(f.posted[3].second, R"({"end":3})");

  f.posted.clear();
  // One message goes out and then the install throws. The channel must still be closed, with
  // {"end":1}, or the page would wait for more; the exception text becomes the error of the
  // command.
  f.install = [](const json&, const std::function<void(const json&)>& progress) {
    progress({{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
    throw std::runtime_error("The signature verification failed");
  };
  EXPECT_EQ(f.err("plugin:updater|download_and_install", {{"onEvent", {{"$channel", 7}}}, {"rid", 1}}),
            "The signature verification failed");
  ASSERT_EQ(f.posted.size(), 2u);
  EXPECT_EQ(f.posted[1].second, R"({"end":1})");

  // Without onEvent the request is refused while arguments are read. The installer set above would
  // have thrown its own text, so this different message shows that it was not run.
  EXPECT_EQ(f.err("plugin:updater|download_and_install", {{"rid", 1}}),
            "invalid args `onEvent` for command `download_and_install`: expected a progress channel");
}

TEST(ShellChannel, ChannelIdsAreReadOnlyFromTheirOwnForm) {
  // Accepted is an object whose single key is $channel with an integer value. A string "5", a
  // second key beside it, or a bare number gives nullopt, so ordinary arguments are not mistaken
  // for a channel.
  EXPECT_EQ(shell::channel_id(json{{"$channel", 5}}), 5);
  EXPECT_EQ(shell::channel_id(json{{"$channel", "5"}}), std::nullopt);
  EXPECT_EQ(shell::channel_id(json{{"$channel", 5}, {"x", 1}}), std::nullopt);
  EXPECT_EQ(shell::channel_id(json(5)), std::nullopt);
}

// ----------------------------------------------------------- command thread

TEST(ShellCommandThread, RequestsRunOneAtATimeInArrivalOrderOffTheCallersThread) {
  ShellFixture f;
  // Guards order and threads, which the reply callbacks write. The main thread reads them once the
  // promise is set.
  std::mutex mu;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  // A callback raises running on entry and lowers it before leaving. If two ran together, the
  // second would find running at 2 and raise overlap.
  std::atomic<int> running{0}, overlap{0};
  std::promise<void> all;
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    // Two different commands alternate, so the order must hold across commands and not just within
    // one. The progress callback is nullptr because neither command reports progress.
    f.bridge->submit(i % 2 ? "startup_timings" : "plugin:app|version", json::object(), Caller{}, nullptr,
                     [&, i](Reply r) {
                       // Counted before the mutex is taken. Inside the lock the callbacks would be
                       // kept apart by the test itself, and overlap could not show.
                       if (++running > 1) ++overlap;
                       EXPECT_TRUE(r.ok);
                       std::lock_guard<std::mutex> l(mu);
                       order.push_back(i);
                       threads.insert(std::this_thread::get_id());
                       --running;
                       // The last callback to finish releases the main thread. A promise can be
                       // set once, so the test relies on exactly n replies.
                       if (static_cast<int>(order.size()) == n) all.set_value();
                     });
  }
  // The limit turns a lost request into a failure instead of a test that hangs.
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<int> expected(n);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(threads.size(), 1u);
  // The submitting thread must not appear among the threads that ran the callbacks; together with
  // the count of 1 this means one separate worker.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(overlap.load(), 0);
}

// ----------------------------------------------------------- embedded files

std::string brotli(const std::string& raw) {
  // Room for the worst case, since short input can grow when compressed.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  // Passed in as the capacity of out; the encoder replaces it with the number of bytes written, to
  // which out is then cut.
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const uint8_t*>(raw.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// A small table: the entry page, a script, a page with a .html name, a
// folder with its own index, and a file whose name holds a space.
struct AssetFixture {
  std::vector<std::pair<std::string, std::string>> raw = {
      {"/a b.txt", "spaced"},           {"/about.html", "<p>about</p>"}, {"/assets/app-1.js", "console.log(1)"},
      {"/docs/index.html", "<p>docs</p>"}, {"/index.html", "<div id=root></div>"}, {"/caf\xC3\xA9.css", "x{}"},
  };
  // Owns the compressed bytes that the entries in files point to, so it must stay unchanged for as
  // long as the table is used.
  std::vector<std::string> packed;
  std::vector<shell::assets::File> files;
  shell::assets::Table table;
  AssetFixture() {
    // The table is kept in ascending path order, the same order that the test of the program's own
    // table checks.
    std::sort(raw.begin(), raw.end());
    for (auto& [k, v] : raw) packed.push_back(brotli(v));
    // A second loop on purpose: the pointers are taken once packed has stopped growing. Growth
    // would move the strings, and short ones hold their bytes inside the object, so earlier
    // pointers would be left dangling.
    for (size_t i = 0; i < raw.size(); ++i)
      files.push_back({raw[i].first, reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size(),
                       raw[i].second.size()});
    table.files = files;
  }
  std::string served(std::string_view path) {
    // Returns the path of the entry that was chosen, not the requested one, so a test can see
    // which fallback applied.
    auto r = shell::assets::answer(table, path);
    return r ? r->path : "(none)";
  }
};

TEST(ShellAssets, LookupOrderAndFallbacks) {
  AssetFixture a;
  struct Case {
    const char* request;
    const char* key;
  };
  // A path is decoded first and then tried as it is, with .html added, and as a folder with
  // index.html; if nothing fits, the entry page answers. For example /%61bout decodes to /about,
  // which has no entry of its own, and ends at /about.html. Names keep their case, so /About falls
  // through to the entry page, as does the malformed escape /%zz.
  for (auto c : std::vector<Case>{
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/settings", "/index.html"},          // settings, settings.html, settings/index.html: none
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
  // The body is the original text, so answer() has decompressed the stored bytes.
  EXPECT_EQ(r->body, "spaced");
}

TEST(ShellAssets, PercentDecodingReplacesInvalidUtf8) {
  using shell::assets::percent_decode;
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
  // A lone FF byte cannot occur in UTF-8 and becomes U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  // C3 opens a two-byte sequence that the text ends before completing; the valid part in front of
  // it is kept.
  EXPECT_EQ(percent_decode("a%C3"), "a\xEF\xBF\xBD");
  // The three bytes give one replacement character, not three.
  EXPECT_EQ(percent_decode("%ED%A0%80"), "\xEF\xBF\xBD");  // an encoded surrogate is not UTF-8
  // A percent sign without two hex digits after it is not an escape and stays in the text.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
}

TEST(ShellAssets, ContentTypesFollowTheExtension) {
  using shell::assets::content_type_for;
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-abc.css"), "text/css");
  EXPECT_EQ(content_type_for("/logo.svg"), "image/svg+xml");
  // The dot belongs to the folder x.v1 and not to the file name, so there is no extension and the
  // general binary type applies.
  EXPECT_EQ(content_type_for("/x.v1/readme"), "application/octet-stream");
}

std::string sha256_b64(const std::string& raw) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(raw.data(), raw.size(), md, &len, EVP_sha256(), nullptr);
  // 32 digest bytes become 44 base64 characters, and EVP_EncodeBlock adds a closing zero, so 45 of
  // the 64 bytes are used and the result can be read as a C string.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, md, 32);
  return reinterpret_cast<char*>(b64);
}

TEST(ShellAssets, TheProgramsTableDecompressesAndItsScriptHashesMatch) {
  const auto& t = shell::assets::embedded();
  // Fatal, with a hint: without an entry page the rest of the table is not worth checking.
  ASSERT_NE(shell::assets::find(t, "/index.html"), nullptr) << "ui/dist holds no index.html";
  std::vector<std::pair<std::string, std::string>> scripts;
  for (size_t i = 0; i < t.files.size(); ++i) {
    const auto& f = t.files[i];
    if (i) {
      // Strictly ascending, which rules out duplicate paths as well as wrong order. The first
      // entry has nothing before it to compare with.
      EXPECT_LT(t.files[i - 1].path, f.path);
    }
    std::string raw = shell::assets::decompress(f);
    EXPECT_EQ(raw.size(), f.raw_size);
    // Allows a few bytes of overhead for files that do not compress: a file of 100 bytes may take
    // up to 116.
    EXPECT_LE(f.size, f.raw_size + 16) << f.path;
    // The table holds the build output as it is on disk when the program was built.
    std::ifstream disk(std::string(TAVREL_SOURCE_DIR) + "/ui/dist" + std::string(f.path), std::ios::binary);
    // A file that is not on disk is passed over, so the test also runs where the build output has
    // been removed.
    if (disk) {
      std::string on_disk((std::istreambuf_iterator<char>(disk)), std::istreambuf_iterator<char>());
      // GTEST_SKIP leaves the whole test here, since a ui/dist that differs from the table says
      // nothing about the program. Failures recorded before this point still count.
      if (on_disk != raw) GTEST_SKIP() << "ui/dist changed since the program was built";
    }
    if (f.path.size() > 3 && f.path.substr(f.path.size() - 3) == ".js") {
      std::string name(f.path.substr(f.path.rfind('/') + 1));
      // tolower is undefined for negative values, which a plain char holding a non-ASCII byte may
      // have; hence the cast to unsigned char.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The quoted 'sha256-…' form is how a Content-Security-Policy names a script by its hash.
      // The hash is taken over the decompressed bytes, which are what the browser sees.
      scripts.emplace_back(name, "'sha256-" + sha256_b64(raw) + "'");
    }
  }
  // Hashes are ordered by lower-case file name without the folder. The stable sort leaves scripts
  // of the same name in path order, so the expected list is the same each time.
  std::stable_sort(scripts.begin(), scripts.end(), [](auto& a, auto& b) { return a.first < b.first; });
  ASSERT_EQ(t.script_hashes.size(), scripts.size());
  for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(t.script_hashes[i], scripts[i].second);
}

// ------------------------------------------------------------ the window

TEST(ShellWindow, NavigationStaysOnTheOwnOriginAndClickedLinksGoToTheOpener) {
  using shell::Navigation;
  const std::string o = "tavrel://localhost";
  struct Case {
    const char* uri;
    bool new_window, clicked;
    Navigation want;
  };
  // The origin has to match as a whole: localhostx and localhost.evil share its beginning and are
  // still cancelled. A foreign link goes to the opener when the user clicked it, in a new window
  // or not; the same address without a click is cancelled. A blob address needs the own origin and
  // something after it, and is then downloaded whatever the two flags say.
  for (auto c : std::vector<Case>{
           {"tavrel://localhost/", false, false, Navigation::Use},
           {"tavrel://localhost", false, false, Navigation::Use},
           {"tavrel://localhost/#/tickets/4", false, true, Navigation::Use},
           {"tavrel://localhost/", true, true, Navigation::Cancel},  // one window only
           {"tavrel://localhost.evil/", false, false, Navigation::Cancel},
           {"tavrel://localhostx", false, false, Navigation::Cancel},
           {"https://pay.example/c/1", false, true, Navigation::Opener},
           {"https://pay.example/c/1", true, true, Navigation::Opener},
           {"mailto:a@b.c", false, true, Navigation::Opener},
           {"tel:+1555", true, true, Navigation::Opener},
           {"https://pay.example/c/1", false, false, Navigation::Cancel},  // a script, not the user
           {"sms:+1555", false, true, Navigation::Cancel},
           {"file:///etc/passwd", false, true, Navigation::Cancel},  // a dropped or linked file
           {"HTTPS://pay.example", false, true, Navigation::Cancel},
           {"about:blank", false, false, Navigation::Cancel},
           // A file the page offers from its own data (an exported CSV) is
           // downloaded, never shown in place of the page.
           {"blob:tavrel://localhost/6f1c2a9e-3b7d-4e0a-9c55-0d8e2f1b7a44", false, true, Navigation::Download},
           {"blob:tavrel://localhost/6f1c2a9e", true, false, Navigation::Download},
           {"blob:tavrel://localhost", false, true, Navigation::Cancel},
           {"blob:tavrel://localhost.evil/1", false, true, Navigation::Cancel},
           {"blob:https://pay.example/1", false, true, Navigation::Cancel},
           {"blob:null/1", false, true, Navigation::Cancel},
       })
    EXPECT_EQ(shell::decide_navigation(c.uri, o, c.new_window, c.clicked), c.want) << c.uri;
}

// ------------------------------------------------------------ browser host

TEST(ShellHost, RequestChecks) {
  // Checks for port 4321 and the token s3cret. Status 0 lets a request go on, 401 means that the
  // token is absent or wrong, and 403 that the host or origin is not the program's own.
  shell::HostCheck h{4321, "s3cret"};
  struct Case {
    const char* host;
    const char* origin;
    const char* cookie;
    const char* auth;
    int status;
  };
  for (auto c : std::vector<Case>{
           {"127.0.0.1:4321", "", "tavrel_token=s3cret", "", 0},
           {"localhost:4321", "", "a=1; tavrel_token=s3cret; b=2", "", 0},
           {"127.0.0.1:4321", "http://127.0.0.1:4321", "", "Bearer s3cret", 0},
           {"127.0.0.1:4321", "http://localhost:4321", "tavrel_token=s3cret", "", 0},
           {"127.0.0.1:4321", "", "", "", 401},
           {"127.0.0.1:4321", "", "tavrel_token=s3cre", "", 401},
           {"127.0.0.1:4321", "", "tavrel_token=", "Bearer ", 401},
           {"127.0.0.1:4321", "", "other_token=s3cret", "Basic s3cret", 401},
           {"127.0.0.1:4322", "", "tavrel_token=s3cret", "", 403},
           {"evil.example:4321", "", "tavrel_token=s3cret", "", 403},
           {"127.0.0.1", "", "tavrel_token=s3cret", "", 403},
           {"127.0.0.1:4321", "http://evil.example", "tavrel_token=s3cret", "", 403},
           {"127.0.0.1:4321", "null", "tavrel_token=s3cret", "", 403},
           {"evil.example", "", "", "", 403},
       })
    EXPECT_EQ(h.status(c.host, c.origin, c.cookie, c.auth), c.status)
        << c.host << " | " << c.origin << " | " << c.cookie << " | " << c.auth;
}

TEST(ShellHost, ChannelPayloadsWaitForThePageInOrder) {
  shell::ChannelHub hub;
  // Nothing has been posted yet, so take() waits out its 10 ms and returns an empty list.
  EXPECT_TRUE(hub.take(1, std::chrono::milliseconds(10)).empty());
  hub.post(1, R"({"index":0,"message":"a"})");
  // Posted between the two payloads of channel 1 to show that channels do not mix. It is collected
  // at the very end, untouched by the takes on channel 1.
  hub.post(2, R"({"end":0})");
  hub.post(1, R"({"index":1,"message":"b"})");
  EXPECT_EQ(hub.take(1, std::chrono::milliseconds(0)),
            (std::vector<std::string>{R"({"index":0,"message":"a"})", R"({"index":1,"message":"b"})"}));
  EXPECT_TRUE(hub.take(1, std::chrono::milliseconds(0)).empty());  // taken once
  // A page already waiting gets a payload posted from another thread.
  std::thread later([&] {
    // Gives the main thread time to start waiting in take(), so that the post arrives while it
    // waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hub.post(1, R"({"end":2})");
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(hub.take(1, std::chrono::seconds(5)), std::vector<std::string>{R"({"end":2})"});
  // Well under the 5 second limit, so take() was woken by the post and did not just find the
  // payload when its time ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  // The thread uses hub by reference and must end before hub does; destroying a thread that was
  // not joined would also end the program.
  later.join();
  EXPECT_EQ(hub.take(2, std::chrono::milliseconds(0)), std::vector<std::string>{R"({"end":0})"});
}

// --------------------------------------------------------- start-up commands

TEST(ShellStartupCommands, FirstRenderIsLoggedOnePerLine) {
  TestApp app;
  EXPECT_EQ(app.ok("record_first_render", {{"firstRenderMs", 321}}), json(nullptr));
  EXPECT_EQ(app.ok("record_first_render", {{"firstRenderMs", 0}}), json(nullptr));
  std::ifstream log(app.dir.path / "startup.log");
  std::string l1, l2, l3;
  std::getline(log, l1);
  std::getline(log, l2);
  // A third read must fail: two calls leave exactly two lines, so the second appended to the log
  // and did not replace it.
  EXPECT_FALSE(std::getline(log, l3));
  // The 12 and 34 are the fixed timings of the test app, the same that startup_timings returns.
  // regex_match needs the whole line to fit, so extra text at either end would fail.
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d db_open=12ms backend_ready=34ms first_render=(\d+)ms)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l1, m, line)) << l1;
  EXPECT_EQ(m[1], "321");
  ASSERT_TRUE(std::regex_match(l2, m, line)) << l2;
  EXPECT_EQ(m[1], "0");
}

TEST(ShellStartupCommands, FirstRenderWithoutADataFolderOrAWritableLog) {
  TestApp app;
  // With no data folder there is no place for the log, and the command reports that as an error,
  // unlike the unwritable log below.
  app.app.data_dir.reset();
  EXPECT_EQ(app.err("record_first_render", {{"firstRenderMs", 5}}), "unknown path");
  // A log that cannot be opened is ignored.
  app.app.data_dir = app.dir.path / "no" / "such" / "folder";
  // Opening a file for writing does not create missing folders, so the open fails; the page still
  // gets the same null as after a logged call.
  EXPECT_EQ(app.ok("record_first_render", {{"firstRenderMs", 5}}), json(nullptr));
}

// ------------------------------------------------------- start-up timings

TEST(ShellStartup, TimingsAreWholeMillisecondsWithTheFractionDropped) {
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  struct Case {
    nanoseconds elapsed;
    int64_t ms;
  };
  // 999'900'000 ns is 999.9 ms and must give 999; rounding would give 1000. Likewise 999'999 ns,
  // just short of one millisecond, gives 0.
  for (auto c : std::vector<Case>{{nanoseconds(999'900'000), 999},
                                  {nanoseconds(999'999), 0},
                                  {nanoseconds(0), 0},
                                  {nanoseconds(1'000'000), 1},
                                  {nanoseconds(2'000'000'001), 2000},
                                  {nanoseconds(61'234'567'890), 61234}})
    EXPECT_EQ(shell::elapsed_ms(t0, t0 + c.elapsed), c.ms) << c.elapsed.count() << " ns";
}

// -------------------------------------------------------- interrupted sends

TEST(ShellStartup, InterruptedSendsAreFailedAndNeverResent) {
  TestApp app;
  // Two messages were left in sending, one without an earlier error and one with; the queued and
  // the sent one are there to show that other states are not touched.
  app.db->with_conn([](sql::Connection& c) {
    c.exec(
        "INSERT INTO messages (id, channel, recipient, body, status, error, attempts) VALUES "
        "(1, 'sms', '+1', 'a', 'sending', NULL, 1),"
        "(2, 'email', 'x@y', 'b', 'sending', 'timeout', 2),"
        "(3, 'sms', '+1', 'c', 'queued', NULL, 0),"
        "(4, 'sms', '+1', 'd', 'sent', NULL, 1)");
  });
  notify::fail_interrupted_sends(*app.db);
  // The leading space separates the note from an earlier error, so 'timeout' becomes "timeout
  // [interrupted …]". With no earlier error the note stands alone and keeps its space.
  const std::string note = " [interrupted before send could be confirmed \u2014 not resent]";
  app.db->with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "SELECT id, status, error, attempts FROM messages ORDER BY id");
    std::vector<std::tuple<int64_t, std::string, std::optional<std::string>, int64_t>> rows;
    while (s.step()) rows.emplace_back(s.int64(0), s.text(1), s.opt_text(2), s.int64(3));
    ASSERT_EQ(rows.size(), 4u);
    // Attempts stays at 1: marking the message as failed does not count as another try.
    EXPECT_EQ(rows[0], std::make_tuple(int64_t{1}, std::string("failed"), std::optional<std::string>(note), int64_t{1}));
    EXPECT_EQ(rows[1], std::make_tuple(int64_t{2}, std::string("failed"),
                                       std::optional<std::string>("timeout" + note), int64_t{2}));
    // Still queued and without an error, as this message had not begun to be sent.
    EXPECT_EQ(std::get<1>(rows[2]), "queued");
    EXPECT_EQ(std::get<2>(rows[2]), std::nullopt);
    EXPECT_EQ(std::get<1>(rows[3]), "sent");
  });
}

// ------------------------------------------------------------------ platform

// Sets environment variables for one test and puts them back afterwards.
struct EnvGuard {
  // One entry for each set(), in call order, with the value found before it. nullopt means the
  // variable was not set, which is kept apart from an empty value.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const std::string& k, const std::optional<std::string>& v) {
    // The old value is copied before the change, because setenv and unsetenv may make the pointer
    // from getenv invalid.
    const char* old = std::getenv(k.c_str());
    saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
  ~EnvGuard() {
    // Newest first, so that a variable set twice ends with its first value. TAVREL_DATA_DIR below
    // is set and then removed: undoing that puts back /data/tavrel, and then the value from before
    // the test.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
};

TEST(ShellPlatform, DataFolderAndKeyContextFollowTheEnvironment) {
  EnvGuard env;
  env.set("TAVREL_DATA_DIR", "/data/tavrel");
  env.set("XDG_DATA_HOME", "/xdg");
  env.set("HOME", "/home/ann");
  // With all three variables set, TAVREL_DATA_DIR wins and is used as it is, with no application
  // folder added.
  EXPECT_EQ(platform::app_data_dir(), std::filesystem::path("/data/tavrel"));
  env.set("TAVREL_DATA_DIR", std::nullopt);
  EXPECT_EQ(platform::app_data_dir(), std::filesystem::path("/xdg/com.tavrel.app"));
  // An empty XDG_DATA_HOME counts as not set, so the path under HOME is used and not a relative or
  // root-level one.
  env.set("XDG_DATA_HOME", "");
  EXPECT_EQ(platform::app_data_dir(), std::filesystem::path("/home/ann/.local/share/com.tavrel.app"));
  env.set("HOME", std::nullopt);
  // With no variable left to build on, the result is nullopt and not a guessed folder.
  EXPECT_EQ(platform::app_data_dir(), std::nullopt);

  env.set("TAVREL_DB_KEY_CONTEXT", std::nullopt);
  // Checks the length of the built-in context without repeating its text; the variable replaces it
  // completely, as the next lines show.
  EXPECT_EQ(platform::db_key_context().size(), 26u);
  env.set("TAVREL_DB_KEY_CONTEXT", "other-context");
  EXPECT_EQ(platform::db_key_context(), "other-context");
}

TEST(ShellPlatform, PrivateFolders) {
  testing::TempDir tmp;
  auto dir = tmp.path / "a" / "b";
  // Neither a nor b exists yet, so the call has to create the missing parent as well.
  platform::create_private_dir(dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also holds. What remains must be 0700: access
  // for the owner and for nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  platform::create_private_dir(dir);  // already there: fine
  std::ofstream(tmp.path / "file") << "x";
  // The temporary stream above was closed at the end of its statement, so a plain file is in the
  // way. That must raise an error, unlike a folder that already exists.
  EXPECT_THROW(platform::create_private_dir(tmp.path / "file"), AppError);
}

TEST(ShellPlatform, RevealRefusesAMissingItem) {
  std::string err;
  // The path is absent, so this must return before any file manager is asked to show it, with the
  // reason in err.
  EXPECT_FALSE(platform::reveal_item("/no/such/file.db", &err));
  EXPECT_EQ(err, "Path does not exist: /no/such/file.db");
}

}  // namespace
}  // namespace tavrel

// A restart after an update must start the new program file, not the old
// image that /proc/<pid>/exe still points at once the file was replaced.
TEST(ShellPlatform, RestartFindsTheProgramFileThatReplacedTheRunningOne) {
  tavrel::testing::TempDir dir;
  auto prog = dir.path / "prog";
  // A private copy, so the test can replace the program file while it runs without touching the
  // system's own.
  std::filesystem::copy_file("/bin/sleep", prog);
  pid_t pid = fork();
  if (pid == 0) {
    execl(prog.c_str(), "prog", "30", static_cast<char*>(nullptr));
    // Reached when execl fails. _exit ends the child at once, so it does not go on as a second
    // copy of the test run or flush the parent's buffered output.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // Until the child has run execl, its exe link still names the test program. The loop waits for
  // the change for up to 200 times 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && tavrel::platform::program_path_of(link) != prog.string(); ++i) usleep(10000);
  EXPECT_EQ(tavrel::platform::program_path_of(link), prog.string());
  // Replace the file the way the updater does: a new file renamed over it.
  auto fresh = dir.path / "prog.new";
  std::filesystem::copy_file("/bin/sleep", fresh);
  // The rename gives the name prog to the new file, while the child keeps running from the old
  // one. Linux then shows the link target with " (deleted)" at its end, and the path that comes
  // back must be the plain one.
  std::filesystem::rename(fresh, prog);
  EXPECT_EQ(tavrel::platform::program_path_of(link), prog.string());
  kill(pid, SIGKILL);
  // Collects the killed child so that no zombie process is left behind.
  waitpid(pid, nullptr, 0);
  // A link that cannot be read gives nullopt, not an empty path.
  EXPECT_EQ(tavrel::platform::program_path_of(dir.path / "missing"), std::nullopt);
}
