// Job templates: writes and reads. A template and its lines are written
// together or not at all; its lines are always read by their position, then
// by entry.
#include "documents/templates.h"

#include "core/money.h"

namespace tavrel::templates {

namespace {

// One prepared statement serves all the lines, and a line's index in the vector becomes its
// sort_order, counted from 0. This opens no transaction of its own: both callers run it inside
// theirs, so a line that fails takes the template's row back with it. An empty list inserts
// nothing.
void insert_lines(sql::Connection& c, int64_t template_id, const std::vector<TemplateItem>& items) {
  sql::Stmt ins(c,
                "INSERT INTO job_template_items (template_id, product_id, description, kind, qty, unit_price,\n"
                "                                taxable, sort_order)\n"
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    ins.bind_all(template_id, it.product_id, it.description, it.kind, it.qty, it.unit_price, it.taxable,
                 static_cast<int64_t>(i));
    ins.run();
    // SQLite takes new bindings only on a statement that was reset after its last step, so the
    // next turn of the loop needs this.
    ins.reset();
  }
}

// Needs no connection, so both writers call it before with_conn and refused input never starts a
// transaction.
void check_lines(const NewTemplate& input) {
  check_line_count("template", input.items.size());
  for (const auto& it : input.items) check_line_figures(it.qty, it.unit_price);
}

}  // namespace

int64_t create_template(DbState& db, const NewTemplate& input) {
  check_lines(input);
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      sql::exec(c, "INSERT INTO job_templates (name, note) VALUES (?1, ?2)", input.name, input.note);
      // Read before the lines go in, because each line's insert changes the connection's last row
      // id.
      int64_t id = c.last_insert_rowid();
      insert_lines(c, id, input.items);
      return id;
    });
  });
}

void update_template(DbState& db, int64_t id, const NewTemplate& input) {
  check_lines(input);
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      // The row is matched by id alone, so a soft-deleted template is rewritten too and stays
      // deleted.
      sql::exec(c, "UPDATE job_templates SET name = ?2, note = ?3, updated_at = datetime('now') WHERE id = ?1", id,
                input.name, input.note);
      // The old lines go first, so the new ones can number their positions from 0 again. Every
      // update therefore gives the lines new ids, even those whose content is the same.
      sql::exec(c, "DELETE FROM job_template_items WHERE template_id = ?1", id);
      insert_lines(c, id, input.items);
    });
  });
}

void delete_template(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE job_templates SET deleted_at = datetime('now') WHERE id = ?1", id);
  });
}

std::optional<TemplateDetail> get_template(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) -> std::optional<TemplateDetail> {
    // Only deleted_at decides here; the active flag, which list_templates also asks for, is not
    // looked at.
    auto t = sql::one<TemplateDetail>(
        c, "SELECT id, name, note FROM job_templates WHERE id = ?1 AND deleted_at IS NULL", id);
    if (!t) return std::nullopt;
    t->items = sql::collect<TemplateItem>(c,
                                          "SELECT product_id, description, kind, qty, unit_price, taxable\n"
                                          "  FROM job_template_items WHERE template_id = ?1\n"
                                          " ORDER BY sort_order, id",
                                          id);
    return t;
  });
}

std::vector<TemplateSummary> list_templates(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    // The LEFT JOIN keeps a template without lines: COUNT(i.id) skips its one NULL row and gives
    // 0, and COALESCE turns its NULL sum into 0.0. Lines of 1 x 89 and 1 x 40 give a count of 2
    // and a total of 129.
    return sql::collect<TemplateSummary>(
        c,
        "SELECT t.id AS id, t.name AS name, t.note AS note, COUNT(i.id) AS item_count,\n"
        "       COALESCE(SUM(i.qty * i.unit_price), 0.0) AS total\n"
        "  FROM job_templates t\n"
        "  LEFT JOIN job_template_items i ON i.template_id = t.id\n"
        " WHERE t.deleted_at IS NULL AND t.active = 1\n"
        " GROUP BY t.id\n"
        " ORDER BY t.name, t.id");
  });
}

}  // namespace tavrel::templates
