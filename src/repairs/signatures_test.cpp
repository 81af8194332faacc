// Signatures of repairs: the command's checks and their order, one signature
// per kind with replacement in one transaction, deletion, and the terms with
// their built-in fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repairs/signatures.h"
#include "repairs/tickets.h"
#include "settings/settings.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::TestApp;

// Each test builds its own Counter and mostly works through the commands, so guards and argument
// checks run before the signatures functions. Direct calls are used where a command hides the
// result, such as the false of delete_signature, or to put text in the settings that the save
// command would refuse. Counts read straight from the tables show that refused calls left nothing
// behind. The picture is accepted for its data:image/ prefix.
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";

// Employees and customer are created before the ticket, which refers to them. The owner is signed
// in at the end so that the guards let calls through; tests of a refusal change the session
// themselves.
struct Counter : testing::AppFixture {
  int64_t owner = 0, manager = 0, ticket = 0;
  Counter() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    manager = employees::create_employee(*app.db, NewEmployee{"Max", "manager", std::nullopt});
    int64_t customer = insert("INSERT INTO customers (name) VALUES ('Ann Archer')");
    // The five empty braces skip the optional fields between customer_id and created_by, so the
    // owner lands in the last one.
    ticket = tickets::create_ticket(*app.db, NewTicket{customer, {}, {}, {}, {}, {}, owner});
    app.sign_in_as(owner, "owner");
  }
  // Builds the arguments of add_signature. The ticket is an optional parameter because a default
  // argument cannot name a non-static member; none means the fixture's ticket.
  json sign(const std::string& kind, const std::string& name, const std::string& image = kPng,
            std::optional<int64_t> on = std::nullopt) {
    return {{"ticketId", on.value_or(ticket)}, {"kind", kind}, {"signerName", name}, {"terms", "T"}, {"image", image}};
  }
};

TEST(SignatureCommand, ChecksKindThenNameThenImageAndWritesNothingOnRefusal) {
  Counter s;
  struct Case {
    std::string kind, name, image, error;  // error "" = accepted
  };
  // Some cases carry several faults to pin the order: "signature" with no name and no image
  // reports the kind, and a blank name with no image reports the name. The two accepted cases
  // differ in kind, so the second does not replace the first.
  const std::vector<Case> cases = {
      {"Intake", "Ann", kPng, "Unknown signature type."},
      {" pickup", "Ann", kPng, "Unknown signature type."},
      {"signature", "", "", "Unknown signature type."},
      {"intake", "", kPng, "A name is required."},
      {"intake", " \t\n", "", "A name is required."},
      {"intake", "\xE3\x80\x80\xC2\xA0\xE2\x80\xA8", kPng, "A name is required."},  // U+3000, U+00A0, U+2028
      {"intake", "Ann", "", "No signature was drawn."},
      {"intake", "Ann", "data:image", "No signature was drawn."},
      {"intake", "Ann", "data:text/plain;base64,SGk=", "No signature was drawn."},
      {"intake", "Ann", "DATA:IMAGE/png;base64,xx", "No signature was drawn."},
      {"intake", "Ann", "data:image/", ""},
      {"pickup",
       "\xE2\x80\x83"
       "Ann"
       "\xE2\x80\x83",
       kPng, ""},
  };
  for (const auto& c : cases) {
    auto a = s.app.call("add_signature", s.sign(c.kind, c.name, c.image));
    if (c.error.empty())
      EXPECT_TRUE(a.ok) << c.kind << "/" << c.name << "/" << c.image << ": " << a.error();
    else
      EXPECT_EQ(a.error(), c.error) << c.kind << "/" << c.name << "/" << c.image;
  }
  // Ten of the twelve cases are refused, which leaves one intake and one pickup row.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM signatures"), 2);

  // The area check comes before any of them.
  s.app.sign_in_as(s.manager, "manager", {{"repairs", false}});
  // These arguments would fail all three checks of the handler, yet the area message is the one
  // reported.
  EXPECT_EQ(s.app.err("add_signature", s.sign("x", "", "")), "You don't have access to repairs.");
}

TEST(Signatures, OnePerKindReplacedWithANewIdAndTheNameTrimmed) {
  Counter s;
  int64_t first = s.app.ok("add_signature", s.sign("intake", "  Ann  "));
  int64_t pickup = s.app.ok("add_signature", s.sign("pickup", "Ann\xE3\x80\x80"));
  int64_t second = s.app.ok("add_signature", s.sign("intake", "Ann Archer"));
  // The replacement has the highest id, so in the list below the pickup signature comes first
  // although intake was signed first.
  EXPECT_GT(second, pickup);
  EXPECT_GT(pickup, first);

  json list = s.app.ok("list_signatures", {{"ticketId", s.ticket}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], pickup);
  EXPECT_EQ(list[0]["signer_name"], "Ann");
  EXPECT_EQ(list[1]["id"], second);
  EXPECT_EQ(list[1]["kind"], "intake");
  EXPECT_EQ(list[1]["signer_name"], "Ann Archer");
  EXPECT_EQ(list[1]["terms"], "T");
  EXPECT_EQ(list[1]["image"], kPng);

  EXPECT_EQ(s.app.ok("list_signatures", {{"ticketId", 9999}}), json::array());
}

TEST(Signatures, AFailedReplacementKeepsTheOldSignature) {
  Counter s;
  int64_t old = s.app.ok("add_signature", s.sign("intake", "Ann"));
  // The trigger aborts the INSERT, by which time the DELETE before it has already run; the old row
  // can only survive if the transaction is rolled back.
  s.exec("CREATE TEMP TRIGGER fail_sig BEFORE INSERT ON signatures BEGIN SELECT RAISE(ABORT, 'injected'); END");
  EXPECT_EQ(s.app.err("add_signature", s.sign("intake", "Someone else")), "database error: injected");
  // Dropped so that the later call for ticket 9999 reaches the foreign key check instead of this
  // trigger.
  s.exec("DROP TRIGGER temp.fail_sig");

  auto list = signatures::list_signatures(*s.app.db, s.ticket);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, old);
  EXPECT_EQ(list[0].signer_name, "Ann");

  // A repair that does not exist is refused by its reference, and nothing is written.
  EXPECT_EQ(s.app.err("add_signature", s.sign("intake", "Ann", kPng, 9999)).rfind("database error: FOREIGN KEY", 0),
            0u);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM signatures"), 1);
}

TEST(Signatures, DeleteRemovesForGoodAndAnUnknownIdSucceeds) {
  Counter s;
  int64_t id = s.app.ok("add_signature", s.sign("pickup", "Ann"));
  EXPECT_EQ(s.app.ok("delete_signature", {{"id", id}}), json());
  EXPECT_EQ(s.app.ok("delete_signature", {{"id", id}}), json());
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM signatures"), 0);
  // The command answers null for a known and an unknown id alike; only the direct call shows that
  // no row matched.
  EXPECT_FALSE(signatures::delete_signature(*s.app.db, id));
}

TEST(SignatureTerms, StoredTermsOrBothBuiltInTexts) {
  Counter s;
  const SignatureTerms builtin = signatures::default_terms();
  EXPECT_EQ(builtin.intake.rfind("I authorise {shop} to carry out the repair described above.", 0), 0u);
  EXPECT_EQ(builtin.pickup,
            "I confirm I have collected my device from {shop} and am satisfied with the repair carried out.");
  struct Case {
    std::optional<std::string> stored;
    std::string intake, pickup;
  };
  // The stored record counts as a whole: a missing, mistyped or repeated key discards the good
  // text beside it as well. An extra key is ignored, and empty strings are real terms that do not
  // bring back the built-in ones.
  const std::vector<Case> cases = {
      {std::nullopt, builtin.intake, builtin.pickup},
      {R"({"intake":"Only drop-off"})", builtin.intake, builtin.pickup},
      {R"({"intake":"A","pickup":5})", builtin.intake, builtin.pickup},
      {"{not json", builtin.intake, builtin.pickup},
      {R"({"intake":"A","pickup":"B","intake":"C"})", builtin.intake, builtin.pickup},
      {R"({"pickup":"B","intake":"A","extra":1})", "A", "B"},
      {R"({"intake":"","pickup":""})", "", ""},
  };
  for (const auto& c : cases) {
    // Clears the previous case's value; without this the case with nothing stored would read old
    // terms.
    s.exec("DELETE FROM settings WHERE key = 'sign.terms'");
    if (c.stored)
      s.app.db->with_conn([&](sql::Connection& conn) { settings::set_setting(conn, "sign.terms", *c.stored); });
    s.app.session.set(std::nullopt);  // anyone may read them
    json got = s.app.ok("get_signature_terms");
    EXPECT_EQ(got, (json{{"intake", c.intake}, {"pickup", c.pickup}})) << c.stored.value_or("none");
  }
  // A read that fails gives the built-in texts too.
  s.exec("ALTER TABLE settings RENAME TO settings_old");
  // With the table renamed the query itself fails, a different path from finding no stored value.
  EXPECT_EQ(signatures::get_signature_terms(*s.app.db).intake, builtin.intake);
}

TEST(SignatureTerms, OnlyAnOwnerSavesAndAMalformedRecordIsAnArgumentError) {
  Counter s;
  const json terms = {{"pickup", " {shop} thanks "}, {"intake", ""}};
  s.app.sign_in_as(s.manager, "manager");
  EXPECT_EQ(s.app.err("save_signature_terms", {{"terms", terms}}), "This action requires an Owner sign-in.");
  // With nobody signed in the argument error is still the answer, so the arguments are read before
  // the guard is asked.
  s.app.session.set(std::nullopt);
  EXPECT_EQ(s.app.err("save_signature_terms", {{"terms", {{"intake", "A"}}}}),
            "invalid args `terms` for command `save_signature_terms`: missing field `pickup`");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM settings WHERE key = 'sign.terms'"), 0);

  s.app.sign_in_as(s.owner, "owner");
  EXPECT_EQ(s.app.ok("save_signature_terms", {{"terms", terms}}), json());
  EXPECT_EQ(s.app.ok("get_signature_terms"), (json{{"intake", ""}, {"pickup", " {shop} thanks "}}));
  auto stored = s.app.db->with_conn([](sql::Connection& c) { return settings::get_setting(c, "sign.terms"); });
  // The caller sent pickup first, but the stored text has intake first, and the spaces around the
  // text are kept.
  EXPECT_EQ(stored, R"({"intake":"","pickup":" {shop} thanks "})");
}

}  // namespace
}  // namespace tavrel
