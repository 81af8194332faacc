// The permission table of the built-in commands and the opener scope.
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
#include "staff/employees.h"
#include "core/platform.h"
#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/navigation.h"
#include "shell/serve.h"
#include "shell/startup.h"
#include "support/support.h"
#include "support/shell_fixture.h"

namespace tavrel {
namespace {

using shell::Bridge;
using shell::Caller;
using shell::Reply;
using testing::TestApp;
using json = nlohmann::json;

using testing::ShellFixture;
// -------------------------------------------------------- permission table

TEST(ShellAcl, EachSetHasItsPermittedAndRefusedCommands) {
  const auto& acl = shell::ShellAcl::standard();
  // Counts distinct full names over all the sets, so adding or removing a grant has to change this
  // number too.
  EXPECT_EQ(acl.allowed_count(), 101u);
  const Caller main{"main", true};
  struct Case {
    const char* name;
    bool allowed;
  };
  // Besides granted and ungranted commands, the last rows are near misses: other letter case in
  // the set or the command, a trailing space and a missing prefix. Each is refused because names
  // are looked up exactly.
  const std::vector<Case> cases = {
      {"plugin:app|version", true},
      {"plugin:app|app_hide", false},
      {"plugin:event|listen", true},
      {"plugin:event|destroy", false},
      {"plugin:image|size", true},
      {"plugin:image|save", false},
      {"plugin:menu|popup", true},
      {"plugin:menu|destroy", false},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", false},
      {"plugin:opener|open_url", true},
      {"plugin:opener|open_path", false},
      {"plugin:opener|reveal_item_in_dir", true},
      {"plugin:path|join", true},
      {"plugin:path|remove", false},
      {"plugin:process|restart", true},
      {"plugin:process|kill", false},
      {"plugin:resources|close", true},
      {"plugin:resources|open", false},
      {"plugin:tray|set_tooltip", true},
      {"plugin:tray|destroy", false},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:updater|rollback", false},
      {"plugin:webview|webview_size", true},
      {"plugin:webview|print", false},
      {"plugin:window|title", true},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:window|start_dragging", false},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:Window|title", false},
      {"plugin:window|Title", false},
      {"plugin:window|title ", false},
      {"window|title", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acl.permits(c.name, main), c.allowed) << c.name;
    // These two checks expect a refusal even for names whose allowed column is true, since a grant
    // is tied to both the page kind and the window.
    EXPECT_FALSE(acl.permits(c.name, Caller{"main", false})) << c.name << " from a foreign page";
    EXPECT_FALSE(acl.permits(c.name, Caller{"other", true})) << c.name << " from another window";
  }
}

TEST(ShellAcl, RefusalsNameTheWholeCommandAndRunNothing) {
  ShellFixture f;
  for (std::string name :
       {"plugin:window|set_title", "plugin:webview|print", "plugin:opener|open_path", "plugin:Window|title"})
    EXPECT_EQ(f.err(name, {{"path", "/etc"}}), "Command " + name + " not allowed by ACL");
  // The open_path request above must be stopped before anything reaches the opener.
  EXPECT_TRUE(f.opened.empty());
  // A permitted command still answers, so the refusals are not the sign of a bridge that refuses
  // everything.
  EXPECT_EQ(f.ok("plugin:app|version"), json(TAVREL_VERSION));
}

TEST(ShellAcl, OpenerScopeAdmitsOnlyTheFourSchemesInLowerCase) {
  ShellFixture f;
  for (std::string url : {"https://pay.example/session/1", "http://x", "mailto:a@b.c", "tel:+15551234"})
    EXPECT_EQ(f.ok("plugin:opener|open_url", {{"url", url}}), json(nullptr)) << url;
  EXPECT_EQ(f.opened,
            (std::vector<std::string>{"https://pay.example/session/1", "http://x", "mailto:a@b.c", "tel:+15551234"}));
  // Emptied so that the later check sees only what the refused requests might have opened.
  f.opened.clear();
  // The upper-case scheme and the leading space fail because a pattern is compared from the first
  // character and with case.
  for (std::string url : {"file:///etc/passwd", "sms:123", "HTTPS://pay.example", "javascript:alert(1)", " https://x"})
    EXPECT_EQ(f.err("plugin:opener|open_url", {{"url", url}}), "Not allowed to open url " + url);
  // The address alone would be allowed; naming a program is what refuses it, and the message then
  // includes that name.
  EXPECT_EQ(f.err("plugin:opener|open_url", {{"url", "https://x"}, {"with", "firefox"}}),
            "Not allowed to open url https://x with firefox");
  EXPECT_TRUE(f.opened.empty());
  // The command itself is permitted, so the missing address is reported as an argument error,
  // under the short command name.
  EXPECT_EQ(f.err("plugin:opener|open_url", json::object()),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
}

TEST(ShellAcl, RevealAndRestart) {
  ShellFixture f;
  EXPECT_EQ(f.ok("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/a.db"}}}), json(nullptr));
  EXPECT_EQ(f.revealed, std::vector<std::string>{"/tmp/a.db"});
  EXPECT_EQ(f.err("plugin:opener|reveal_item_in_dir", {{"paths", {"/missing"}}}), "Path does not exist: /missing");
  EXPECT_EQ(f.ok("plugin:process|restart"), json(nullptr));
  EXPECT_EQ(f.restarts.load(), 1);
}

// The window's file chooser for a backup to restore: the owner's alone, as the
// backup commands are; opened in the backups folder; the file chosen, or null
// when none was; a shell without a window (the browser host) says what works.
TEST(ShellAcl, TheBackupFileChooserIsTheOwnersAndOpensInTheBackupsFolder) {
  ShellFixture f;
  std::vector<std::filesystem::path> asked;
  // The chooser below captures this by reference, so changing it later changes what the next call
  // returns.
  std::optional<std::string> answer = "/media/usb/tavrel-backup-2026-03-01_101500.db";
  shell::Builtins with_window;
  with_window.choose_backup = [&](const std::filesystem::path& folder) {
    asked.push_back(folder);
    return answer;
  };
  // Both bridges use the same services and therefore share the sign-in; they differ only in
  // whether a chooser is supplied.
  Bridge window(f.app.services, shell::app_config(), shell::ShellAcl::standard(), with_window);
  Bridge host(f.app.services, shell::app_config(), shell::ShellAcl::standard(), shell::Builtins{});
  // Calls the bridge as the program's own page in the window "main", the defaults of Caller.
  auto call = [](Bridge& b) { return b.handle(shell::kChooseBackup, json::object(), Caller{}, {}); };
  const json owner_only = "This action requires an Owner sign-in.";

  EXPECT_EQ(json::parse(call(window).json), owner_only);
  int64_t owner = employees::create_employee(*f.app.db, NewEmployee{"Olive", "owner", std::nullopt});
  int64_t manager = employees::create_employee(*f.app.db, NewEmployee{"Max", "manager", std::nullopt});
  f.app.sign_in_as(manager, "manager");
  EXPECT_EQ(json::parse(call(window).json), owner_only);
  // The role check has to come before the chooser, so refused calls must not have opened it.
  EXPECT_TRUE(asked.empty());

  f.app.sign_in_as(owner, "owner");
  Reply chosen = call(window);
  EXPECT_TRUE(chosen.ok);
  EXPECT_EQ(json::parse(chosen.json), *answer);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], app_path_resolver(*f.app.services.app) / "backups");
  // An empty choice stands for a closed dialog, which is answered with null and not with an error.
  answer.reset();
  EXPECT_EQ(json::parse(call(window).json), json(nullptr));

  // The owner is still signed in here, so this failure is due to the absent chooser and not to the
  // role.
  Reply none = call(host);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(json::parse(none.json), shell::kNoFileChooser);
}

TEST(ShellAcl, GlobPatterns) {
  struct Case {
    const char* p;
    const char* t;
    bool m;
  };
  // The rows cover a star standing for nothing, for a run with slashes in it and for an empty
  // text. In "a*b*c" against "aXXbYY" the text runs out with c still unmatched, so the match
  // fails.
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

}  // namespace
}  // namespace tavrel
