// Stored pictures have a size limit: an attachment or a signature at most
// 10 MB of data URL text, a staff photo or the shop logo at most 2 MB. One
// byte over is refused with the limit named and nothing written; exactly the
// limit is stored.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "repairs/tickets.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

constexpr size_t kMb = 1024 * 1024;

// A data URL of exactly `bytes` bytes.
std::string picture(size_t bytes) {
  std::string url = "data:image/png;base64,";
  url.resize(bytes, 'A');
  return url;
}

struct Shop : testing::AppFixture {
  int64_t owner = 0, ticket = 0;
  Shop() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    int64_t customer = insert("INSERT INTO customers (name) VALUES ('Ann Archer')");
    ticket = tickets::create_ticket(*app.db, NewTicket{customer, {}, {}, {}, {}, {}, owner});
    app.sign_in_as(owner, "owner");
  }
  // Bytes of pictures stored: attachments, signatures, photos and the logo.
  int64_t stored() {
    return count(
        "SELECT (SELECT COALESCE(SUM(length(data)), 0) FROM attachments)"
        "     + (SELECT COALESCE(SUM(length(image)), 0) FROM signatures)"
        "     + (SELECT COALESCE(SUM(length(avatar)), 0) FROM employees)"
        "     + (SELECT COALESCE(SUM(length(value)), 0) FROM settings WHERE key = 'shop.logo')");
  }
};

json shop_settings(const std::string& logo) {
  return {{"shop_name", "Shop"},    {"country", "US"}, {"currency", "USD"}, {"currency_symbol", "$"},
          {"tax_label", "Tax"},     {"tax_rate", 0},   {"locale", "en-US"}, {"trade_preset", "generic"},
          {"setup_complete", true}, {"logo", logo}};
}

TEST(PictureSizes, OneByteOverTheLimitIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* command;
    size_t limit_mb;
    std::function<json(const Shop&, const std::string&)> args;
  };
  const std::vector<Case> cases = {
      {"add_attachment", 10,
       [](const Shop& s, const std::string& p) {
         return json{{"entityType", "ticket"}, {"entityId", s.ticket}, {"data", p}};
       }},
      {"add_signature", 10,
       [](const Shop& s, const std::string& p) {
         return json{{"ticketId", s.ticket}, {"kind", "intake"}, {"signerName", "Ann"}, {"terms", "T"}, {"image", p}};
       }},
      {"set_employee_avatar", 2,
       [](const Shop& s, const std::string& p) {
         return json{{"id", s.owner}, {"avatar", p}};
       }},
      {"save_settings", 2,
       [](const Shop&, const std::string& p) {
         return json{{"settings", shop_settings(p)}};
       }},
  };
  for (const auto& c : cases) {
    Shop s;
    const size_t limit = c.limit_mb * kMb;
    const int64_t before = s.stored();
    EXPECT_EQ(s.app.err(c.command, c.args(s, picture(limit + 1))),
              "That picture is too large (over " + std::to_string(c.limit_mb) + " MB).")
        << c.command;
    EXPECT_EQ(s.stored(), before) << c.command;
    auto a = s.app.call(c.command, c.args(s, picture(limit)));
    EXPECT_TRUE(a.ok) << c.command << ": " << a.error();
    EXPECT_EQ(s.stored(), before + static_cast<int64_t>(limit)) << c.command;
  }
}

// A record holds at most 50 MB of attachments in all: five pictures at the
// 10 MB limit fill a repair; a sixth, of any size, is refused and nothing is
// written, while another record and a deleted picture's room stay usable.
TEST(PictureSizes, ARecordHoldsAtMostFiftyMegabytesOfAttachments) {
  Shop s;
  auto attach = [&](const std::string& type, int64_t id, size_t bytes) {
    return s.app.call("add_attachment", {{"entityType", type}, {"entityId", id}, {"data", picture(bytes)}});
  };
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i) {
    auto a = attach("ticket", s.ticket, 10 * kMb);
    ASSERT_TRUE(a.ok) << a.error();
    ids.push_back(a.value.get<int64_t>());
  }
  const int64_t before = s.stored();
  EXPECT_EQ(attach("ticket", s.ticket, 100).error(), "This record already holds 50 MB of attachments.");
  EXPECT_EQ(s.stored(), before);
  // The same id under another record type is another record.
  EXPECT_TRUE(attach("customer", s.ticket, 100).ok);
  s.app.ok("delete_attachment", {{"id", ids[0]}});
  EXPECT_TRUE(attach("ticket", s.ticket, 10 * kMb).ok);
  EXPECT_FALSE(attach("ticket", s.ticket, 1).ok);
}

}  // namespace
}  // namespace tavrel
