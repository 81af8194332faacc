// Job templates: saved whole with their lines in order, listed by name in
// byte order with their line count and unrounded total, soft-deleted; a
// save that fails part-way leaves the template as it was.
#include <gtest/gtest.h>

#include "documents/documents_test_shop.h"
#include "documents/templates.h"

namespace tavrel {
namespace {

using testing::DocumentShop;

TemplateItem item(std::string description, double qty, double price, std::string kind = "service") {
  return testing::line<TemplateItem>(std::move(description), qty, price, true, std::move(kind));
}

// Without a third argument the note is empty, which the first test uses to see an update clear a
// stored note.
NewTemplate job(std::string name, std::vector<TemplateItem> items, std::optional<std::string> note = {}) {
  return NewTemplate{std::move(name), std::move(note), std::move(items)};
}

std::vector<std::string> descriptions(const TemplateDetail& t) {
  std::vector<std::string> out;
  for (const auto& i : t.items) out.push_back(i.description);
  return out;
}

TEST(JobTemplates, SavedWithTheirLinesInOrderAndReplacedWhole) {
  DocumentShop s;
  auto part = item("Screen", 1, 89, "part");
  // One line names a real product and the other none, so the optional reference is written both
  // ways.
  part.product_id = s.product;
  int64_t id =
      templates::create_template(*s.app.db, job("Screen replacement", {part, item("Labour", 1, 40)}, "30 min"));

  auto list = templates::list_templates(*s.app.db);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Screen replacement");
  EXPECT_EQ(list[0].note, "30 min");
  EXPECT_EQ(list[0].item_count, 2);
  EXPECT_DOUBLE_EQ(list[0].total, 129.0);
  auto detail = templates::get_template(*s.app.db, id);
  ASSERT_TRUE(detail);
  EXPECT_EQ(descriptions(*detail), (std::vector<std::string>{"Screen", "Labour"}));
  EXPECT_EQ(detail->items[0].product_id, s.product);
  // get_template returns the lines sorted but not their positions, so the stored numbers are read
  // from the table itself.
  auto orders = s.app.db->with_conn([](sql::Connection& c) {
    return sql::one<std::string>(c, "SELECT group_concat(sort_order, ',') FROM job_template_items").value();
  });
  EXPECT_EQ(orders, "0,1");

  // The same two lines in reverse order and no note: the new order must be the one read back, and
  // the old note must go.
  templates::update_template(*s.app.db, id, job("Screen replacement", {item("Labour", 1, 40), part}));
  EXPECT_EQ(descriptions(*templates::get_template(*s.app.db, id)), (std::vector<std::string>{"Labour", "Screen"}));
  EXPECT_FALSE(templates::get_template(*s.app.db, id)->note);
  // Two rows and not four: the update removed the earlier lines before it wrote its own.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM job_template_items"), 2);
}

// Four templates are made and two are expected back. In byte order a capital comes before every
// small letter, so "Beta" (B is 0x42) is listed ahead of "alpha" (a is 0x61), although it was made
// later.
TEST(JobTemplates, ListedByNameInByteOrderWithoutDeletedOrInactiveOnes) {
  DocumentShop s;
  templates::create_template(*s.app.db, job("alpha", {item("A", 3, 0.1)}));
  templates::create_template(*s.app.db, job("Beta", {}));
  int64_t gone = templates::create_template(*s.app.db, job("Gamma", {item("G", 1, 1)}));
  int64_t idle = templates::create_template(*s.app.db, job("Delta", {}));
  // create_template writes no active value, so the flag is cleared straight in the table.
  s.exec("UPDATE job_templates SET active = 0 WHERE id = " + std::to_string(idle));
  templates::delete_template(*s.app.db, gone);
  // An id that no template has must pass without an error.
  templates::delete_template(*s.app.db, 999);

  auto list = templates::list_templates(*s.app.db);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Beta");
  // A template without lines must still be listed, with zeros.
  EXPECT_EQ(list[0].item_count, 0);
  EXPECT_DOUBLE_EQ(list[0].total, 0);
  EXPECT_EQ(list[1].name, "alpha");
  EXPECT_DOUBLE_EQ(list[1].total, 3 * 0.1);  // not taken to the cent
  EXPECT_FALSE(templates::get_template(*s.app.db, gone));
  EXPECT_FALSE(templates::get_template(*s.app.db, 999));
  // Inactive ones still read; a deleted one's lines stay in their table.
  EXPECT_TRUE(templates::get_template(*s.app.db, idle));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM job_template_items WHERE template_id = " + std::to_string(gone)), 1);
}

TEST(JobTemplates, ASaveThatFailsPartWayLeavesNothingOfIt) {
  DocumentShop s;
  int64_t id = templates::create_template(*s.app.db, job("Battery", {item("Cell", 1, 30), item("Labour", 1, 20)}));
  // Both tables as they stand with one saved template of two lines; each failing save below must
  // leave them equal to this.
  const std::string heads = s.dump("job_templates"), lines = s.dump("job_template_items");

  auto three = job("Changed", {item("X", 1, 1), item("Y", 1, 1), item("Z", 1, 1)});
  // The failure comes after the template's row and two lines are written, so there is something
  // for the rollback to undo. In the update, the old lines are already deleted by then and must
  // come back.
  s.fail_insert_after("job_template_items", 2, "template_id = NEW.template_id");  // the third line
  EXPECT_EQ(DocumentShop::outcome([&] { templates::create_template(*s.app.db, three); }),
            "database error: injected failure");
  EXPECT_EQ(DocumentShop::outcome([&] { templates::update_template(*s.app.db, id, three); }),
            "database error: injected failure");
  // Lifted here so that the errors below come from the foreign keys and not from the injected
  // failure.
  s.stop_failing("job_template_items");
  // A line naming no product, and an id naming no template.
  auto unknown = item("Ghost", 1, 1);
  unknown.product_id = 999;
  // The template exists, so its name is changed and its old lines are deleted before the unknown
  // product stops the insert; the rollback has to restore both.
  EXPECT_EQ(DocumentShop::outcome([&] { templates::update_template(*s.app.db, id, job("Changed", {unknown})); }),
            "database error: FOREIGN KEY constraint failed");
  // Here the UPDATE and the DELETE match no row, and the first of the three lines fails on its
  // template_id.
  EXPECT_EQ(DocumentShop::outcome([&] { templates::update_template(*s.app.db, 999, three); }),
            "database error: FOREIGN KEY constraint failed");
  // Without lines nothing is inserted, so no foreign key is checked and the call ends normally,
  // having changed no row.
  EXPECT_EQ(DocumentShop::outcome([&] { templates::update_template(*s.app.db, 999, job("Nothing", {})); }), "ok");

  // Compared once, after all five calls, so a trace left by any of them would show here. The
  // template "Changed" must not appear, and "Battery" must still have its two lines.
  EXPECT_EQ(s.dump("job_templates"), heads);
  EXPECT_EQ(s.dump("job_template_items"), lines);
}

}  // namespace
}  // namespace tavrel
