// The dispatcher's opt-in trace: one line per command with its name, time and outcome, and
// nothing of what went in or came out.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/env_guard.h"
#include "support/support.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::EnvGuard;
using testing::TestApp;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs a first employee's creation, a listing and a refused sign-in with TAVREL_TRACE set to
// `value`; answers what reached standard error.
std::string traced_session(const char* value) {
  EnvGuard env;
  env.set("TAVREL_TRACE", value ? std::optional<std::string>(value) : std::nullopt);
  TestApp app;
  ::testing::internal::CaptureStderr();
  auto id = app.ok("create_employee",
                   {{"input", {{"name", "Quilla Marsh"}, {"role", "owner"}, {"password", "horse-staple-91"}}}});
  auto list = app.ok("list_employees");
  auto refused = app.err("sign_in_employee", {{"id", id}, {"password", "wrong-battery-42"}});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(list.dump().find("Quilla Marsh"), std::string::npos);
  EXPECT_FALSE(refused.empty());
  return err;
}

TEST(CommandTrace, OneLinePerCommandWithNameTimeAndOutcomeOnly) {
  std::string err = traced_session("1");
  auto lines = lines_of(err);
  ASSERT_EQ(lines.size(), 3u) << err;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"create_employee", "ok"}, {"list_employees", "ok"}, {"sign_in_employee", "error"}};
  const std::regex form(R"(\[command\] ([a-z_]+) (\d+\.\d\d)ms (ok|error))");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
    EXPECT_EQ(m[1], expected[i].first);
    EXPECT_EQ(m[3], expected[i].second);
  }
  // Neither the passwords and name sent nor the employee listed back.
  for (const char* secret : {"horse-staple-91", "wrong-battery-42", "Quilla", "Marsh"})
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
}

TEST(CommandTrace, SilentUnlessSetToOne) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes"})
    EXPECT_EQ(traced_session(value), "") << (value ? value : "(unset)");
}

}  // namespace
}  // namespace tavrel
