// The browser host running in the test process over a ShellFixture's bridge,
// on a free port of 127.0.0.1, with an HTTP client to talk to it.
//
//   testing::RunningHost h;
//   auto r = h.client().Post("/invoke", h.bearer(), R"({"cmd":"plugin:app|version","args":{}})", "application/json");
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/serve.h"
#include "support/shell_fixture.h"

namespace tavrel::testing {

struct RunningHost {
  std::string token;
  ShellFixture f;
  shell::Host host;
  int port = 0;
  std::thread thread;

  explicit RunningHost(std::string bearer_token = std::string(64, 'a'))
      : token(std::move(bearer_token)), host(*f.bridge, token) {
    port = host.bind(0);
    EXPECT_GT(port, 0);
    thread = std::thread([this] { host.run(); });
    while (!host.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RunningHost() {
    host.stop();
    thread.join();
  }
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  std::string host_header() const { return "127.0.0.1:" + std::to_string(port); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_decompress(false);  // tests look at the bytes as sent
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers bearer() const { return {{"Authorization", "Bearer " + token}}; }
};

}  // namespace tavrel::testing
