// The window's navigation rule: the own origin stays, clicked links go to the opener.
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

// ------------------------------------------------------------ the window

TEST(ShellWindow, NavigationStaysOnTheOwnOriginAndClickedLinksGoToTheOpener) {
  using shell::Navigation;
  const std::string o = "tavrel://localhost";
  struct Case {
    const char* uri;
    bool new_window, clicked;
    Navigation want;
  };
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

}  // namespace
}  // namespace tavrel
