// The browser host's request checks and its channel hand-over.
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
#include "support/shell_fixture.h"

namespace tavrel {
namespace {

using shell::Bridge;
using shell::Caller;
using shell::Reply;
using testing::TestApp;
using json = nlohmann::json;

using testing::ShellFixture;
// ------------------------------------------------------------ browser host

TEST(ShellHost, RequestChecks) {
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
  EXPECT_TRUE(hub.take(1, std::chrono::milliseconds(10)).empty());
  hub.post(1, R"({"index":0,"message":"a"})");
  hub.post(2, R"({"end":0})");
  hub.post(1, R"({"index":1,"message":"b"})");
  EXPECT_EQ(hub.take(1, std::chrono::milliseconds(0)),
            (std::vector<std::string>{R"({"index":0,"message":"a"})", R"({"index":1,"message":"b"})"}));
  EXPECT_TRUE(hub.take(1, std::chrono::milliseconds(0)).empty());  // taken once
  // A page already waiting gets a payload posted from another thread.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hub.post(1, R"({"end":2})");
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(hub.take(1, std::chrono::seconds(5)), std::vector<std::string>{R"({"end":2})"});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  later.join();
  EXPECT_EQ(hub.take(2, std::chrono::milliseconds(0)), std::vector<std::string>{R"({"end":0})"});
}

}  // namespace
}  // namespace tavrel
