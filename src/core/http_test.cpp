// The outside-request client: which addresses it accepts, how forms and
// credentials travel, and the cap on an answer (against the loopback fake of
// the card service, which records what it receives).
#include "core/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/error.h"
#include "support/env_guard.h"
#include "support/peer.h"

namespace tavrel {
namespace {

// A GET by default; 4 << 20 is 4 MiB, the same cap as Request's own default.
http::Request to(const std::string& url, long connect_timeout_ms = 10'000, size_t max_body = 4 << 20) {
  http::Request r;
  r.url = url;
  r.connect_timeout_ms = connect_timeout_ms;
  r.max_body = max_body;
  return r;
}

// Folds success and failure into one comparable string. TransportError derives from AppError, so
// its text arrives here as well.
std::string outcome(const http::Request& r) {
  try {
    return "status " + std::to_string(http::send(r).status);
  } catch (const AppError& e) {
    return e.display();
  }
}

TEST(Http, OnlyHttpsOrPlainLoopbackAddressesAreUsed) {
  const std::string refused = "Only https:// addresses (or http:// to 127.0.0.1 or ::1) can be used.";
  // Must match the text in send() exactly, since the cases below tell a refused address from a
  // failed connection by this string alone.
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:9/v1", true},
      {"http://[::1]:9/v1", true},
      {"https://127.0.0.1:9/v1", true},
      {"http://localhost:9/v1", false},
      {"http://example.org/v1", false},
      {"http://127.0.0.1@example.org/v1", false},
      {"http://127.0.0.1.example.org/", false},
      {"ftp://127.0.0.1/", false},
      {"not a url", false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(http::is_loopback_url(k.url), k.loopback) << k.url;
    bool plain = std::string(k.url).rfind("http://", 0) == 0;
    // Addresses that are neither loopback nor https must be refused. Plain loopback ones only have
    // to get past that check, so any other outcome will do, a failed connection included. The
    // https loopback case is tested through is_loopback_url alone.
    if (!k.loopback && std::string(k.url).rfind("https://", 0) != 0) {
      EXPECT_EQ(outcome(to(k.url)), refused) << k.url;
    } else if (plain) {
      EXPECT_NE(outcome(to(k.url, 500)), refused) << k.url;
    }
  }
  testing::EnvGuard env;
  env.set("TAVREL_TEST_BASE", "http://example.org/v1");
  EXPECT_THROW(http::service_base("TAVREL_TEST_BASE", "https://a.example/v1"), AppError);
  // Both trailing slashes go, so a caller can append a path that begins with one.
  env.set("TAVREL_TEST_BASE", "http://127.0.0.1:5/v1//");
  EXPECT_EQ(http::service_base("TAVREL_TEST_BASE", "https://a.example/v1"), "http://127.0.0.1:5/v1");
  env.set("TAVREL_TEST_BASE", std::nullopt);
  EXPECT_EQ(http::service_base("TAVREL_TEST_BASE", "https://a.example/v1/"), "https://a.example/v1");
}

TEST(Http, FormsAndCredentialsTravelEncoded) {
  // Escaping works byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9. An empty value still
  // keeps its name and '='.
  EXPECT_EQ(http::form_encode({{"a", "1"}, {"line[0][name]", "x y&z=\xC3\xA9"}, {"empty", ""}}),
            "a=1&line%5B0%5D%5Bname%5D=x%20y%26z%3D%C3%A9&empty=");
  EXPECT_EQ(http::escape_segment("a/b?c"), "a%2Fb%3Fc");

  testing::Peer peer("card_service.py");
  http::Request post = to(peer.url("/v1/checkout/sessions"));
  post.method = http::Method::Post;
  // Out of alphabetical order on purpose of the check: the recorded body has to keep b before a.
  post.form = {{"b", "2"}, {"a", "x&y"}};
  // The colon in the password shows that only the first one separates: the header expected below
  // is the Base64 of "AC123:tok:en".
  post.basic = http::BasicAuth{"AC123", "tok:en"};
  EXPECT_EQ(outcome(post), "status 200");
  http::Request get = to(peer.url("/v1/balance"));
  get.bearer = "sk_1";
  EXPECT_EQ(outcome(get), "status 200");
  auto seen = peer.records();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Basic QUMxMjM6dG9rOmVu");
  EXPECT_EQ(seen[0]["body"], "b=2&a=x%26y");
  EXPECT_EQ(seen[1]["method"], "GET");
  EXPECT_EQ(seen[1]["headers"]["authorization"], "Bearer sk_1");
  EXPECT_EQ(seen[1]["body"], "");

  // A control character in a credential stops the request before it is built.
  for (const char* bad : {"sk\r\nX: 1", "sk\n", "sk\t", "sk\x7f"}) {
    http::Request r = to(peer.url("/v1/balance"));
    r.bearer = bad;
    EXPECT_NE(outcome(r).find("can't be sent"), std::string::npos);
    // Cleared so that the second refusal can only come from the basic credentials.
    r.bearer.reset();
    r.basic = http::BasicAuth{"u", bad};
    EXPECT_NE(outcome(r).find("can't be sent"), std::string::npos);
  }
  // Still the two earlier requests: none of the eight refused ones reached the peer.
  EXPECT_EQ(peer.records().size(), 2u);
}

TEST(Http, RedirectsAreAnsweredNotFollowedAndAnswersAreCapped) {
  testing::Peer peer("card_service.py");
  peer.set_control({{"mode", "redirect"}});
  EXPECT_EQ(outcome(to(peer.url("/v1/balance"))), "status 302");
  // A followed redirect back to this peer would have left a second record.
  EXPECT_EQ(peer.records().size(), 1u);
  peer.set_control({{"mode", "ok"}});
  EXPECT_EQ(outcome(to(peer.url("/v1/balance"), 10'000, 10)), "The service's answer is larger than 10 bytes.");
  EXPECT_EQ(outcome(to(peer.url("/v1/balance"), 10'000, 1000)), "status 200");
}

TEST(Http, ASinkTakesA2xxBodyAsItArrivesAndNothingElse) {
  testing::Peer peer("card_service.py");
  // Fetched without a sink first, as the reference for the streamed copy.
  const std::string whole = http::send(to(peer.url("/v1/balance"))).body;
  ASSERT_FALSE(whole.empty());

  http::Request r = to(peer.url("/v1/balance"));
  std::string streamed;
  long seen_status = 0;
  std::optional<int64_t> seen_length;
  r.sink = [&](const http::Response& head, std::string_view piece) {
    seen_status = head.status;
    seen_length = head.content_length;
    streamed += piece;
  };
  // With a kept body this cap would fail the request, so the 200 below shows that it is ignored
  // when a sink is set.
  r.max_body = 1;  // the sink keeps its own limit
  http::Response a = http::send(r);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(streamed, whole);
  EXPECT_EQ(seen_status, 200);
  EXPECT_EQ(seen_length, static_cast<int64_t>(whole.size()));

  // Any other status is answered without its body reaching the sink.
  peer.set_control({{"mode", "declined"}});
  // The lambda appends to this string, which still holds the body of the request before.
  streamed.clear();
  EXPECT_EQ(http::send(r).status, 402);
  EXPECT_EQ(streamed, "");

  // What the sink throws stops the transfer and comes out as it is.
  peer.set_control({{"mode", "ok"}});
  // Unrelated to AppError and std::exception, so catching it proves that the thrown type survives
  // the passage through libcurl.
  struct Enough {};
  r.sink = [](const http::Response&, std::string_view) { throw Enough{}; };
  EXPECT_THROW(http::send(r), Enough);
}

TEST(Http, TransportFailuresSayWhereTheyFailed) {
  // Gives nullopt when the request succeeds. An AppError that is not a TransportError, such as a
  // refused address, is not caught and fails the test.
  auto failure = [](const http::Request& r) -> std::optional<http::Failure> {
    try {
      http::send(r);
    } catch (const http::TransportError& e) {
      return e.failure();
    }
    return std::nullopt;
  };
  // Nothing listens on the discard port.
  EXPECT_EQ(failure(to("http://127.0.0.1:9/v1", 2000)), http::Failure::Connection);
  testing::Peer peer("card_service.py");
  // The peer does answer here, so going over the 10-byte cap has to count as a Body failure and
  // not as a Connection one.
  EXPECT_EQ(failure(to(peer.url("/v1/balance"), 10'000, 10)), http::Failure::Body);
}

}  // namespace
}  // namespace tavrel
