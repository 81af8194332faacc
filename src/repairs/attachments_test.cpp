// Attachments: stored as given, listed per entity type and id oldest first,
// soft-deleted; the commands need a sign-in and, to remove, the delete action.
#include "repairs/attachments.h"

#include "support/support.h"

namespace tavrel::testing {

// The first test calls the attachment functions directly on the database of a TestApp; the second
// goes through the commands, where session and permissions come in. Here five rows are spread over
// three keys, ("ticket", 7), ("asset", 7) and ("ticket", 8), so a lookup that ignored the type or
// the id would return a neighbour's row. Of the three rows under ("ticket", 7) one is deleted,
// which leaves two to list.
TEST(Attachments, ListsAreSeparatePerEntityTypeAndIdAndSkipDeletedRows) {
  TestApp t;
  int64_t first = attachments::add_attachment(*t.db, "ticket", 7, "data:image/jpeg;base64,AAA", "front");
  int64_t other_type = attachments::add_attachment(*t.db, "asset", 7, "plain text, not a data URL", std::nullopt);
  int64_t second = attachments::add_attachment(*t.db, "ticket", 7, "", std::nullopt);
  int64_t gone = attachments::add_attachment(*t.db, "ticket", 7, "data:x", "gone");
  attachments::add_attachment(*t.db, "ticket", 8, "data:y", std::nullopt);
  attachments::delete_attachment(*t.db, gone);
  attachments::delete_attachment(*t.db, gone);  // again: renews the time
  attachments::delete_attachment(*t.db, 9999);  // unknown: nothing to do

  // Reduces a listing to its ids, so one comparison checks both which rows come back and their
  // order.
  auto ids = [&](const std::string& type, int64_t id) {
    std::vector<int64_t> out;
    for (const auto& a : attachments::list_attachments(*t.db, type, id)) out.push_back(a.id);
    return out;
  };
  EXPECT_EQ(ids("ticket", 7), (std::vector<int64_t>{first, second}));
  EXPECT_EQ(ids("asset", 7), std::vector<int64_t>{other_type});
  // The type is matched with its case: nothing is found under "Ticket" although "ticket" has rows.
  EXPECT_EQ(ids("Ticket", 7), std::vector<int64_t>{});
  EXPECT_EQ(ids("ticket", 8).size(), 1u);

  auto a = attachments::list_attachments(*t.db, "asset", 7).at(0);
  EXPECT_EQ(a.data, "plain text, not a data URL");
  EXPECT_FALSE(a.caption);
  EXPECT_EQ(a.created_at.size(), 19u);  // "YYYY-MM-DD HH:MM:SS", UTC from the database
}

TEST(AttachmentCommands, SignInThenDeleteActionAndTheRecordAtTheBoundary) {
  TestApp t;
  const json add = {{"entityType", "ticket"}, {"entityId", 3}, {"data", "data:image/png;base64,iVBO"}};
  EXPECT_EQ(t.err("add_attachment", add), "Not signed in.");
  t.sign_in_as(2, "technician", {{"repairs", false}, {"action.delete", false}});
  int64_t id = t.ok("add_attachment", add).get<int64_t>();
  json with_caption = add;
  with_caption["caption"] = "back";
  t.ok("add_attachment", with_caption);
  auto list = t.ok("list_attachments", {{"entityType", "ticket"}, {"entityId", 3}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_TRUE(list[0]["caption"].is_null());
  EXPECT_EQ(list[1]["caption"], "back");
  // The order counts as well as the names, because read_row fills a record by column position.
  EXPECT_EQ(rec::field_keys<Attachment>(), (std::vector<std::string>{"id", "data", "caption", "created_at"}));

  EXPECT_EQ(t.err("delete_attachment", {{"id", id}}), "You're not allowed to do that \xE2\x80\x94 ask an owner.");
  EXPECT_EQ(t.ok("list_attachments", {{"entityType", "ticket"}, {"entityId", 3}}).size(), 2u);
  // Without the two overrides the same employee may delete, and the list drops from two rows to
  // one.
  t.sign_in_as(2, "technician");
  EXPECT_TRUE(t.ok("delete_attachment", {{"id", id}}).is_null());
  EXPECT_EQ(t.ok("list_attachments", {{"entityType", "ticket"}, {"entityId", 3}}).size(), 1u);
}

}  // namespace tavrel::testing
