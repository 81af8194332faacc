// The page set-up of a print from the window.
#include "shell/gtk/print_setup.h"

#include <fmt/format.h>

namespace tavrel::shell::gtk {

std::string paper_name(const PrintPaper& paper) {
  // {:g} drops trailing zeros: 62.0 by 40.0 gives "tavrel_62x40mm", while 57.15 keeps its
  // decimals.
  return fmt::format("tavrel_{:g}x{:g}mm", paper.width_mm, paper.height_mm);
}

GtkPageSetup* page_setup_for(const PrintPaper& paper) {
  const std::string name = paper_name(paper);
  const std::string shown = fmt::format("{:g} × {:g} mm", paper.width_mm, paper.height_mm);
  GtkPaperSize* size =
      gtk_paper_size_new_custom(name.c_str(), shown.c_str(), paper.width_mm, paper.height_mm, GTK_UNIT_MM);
  GtkPageSetup* setup = gtk_page_setup_new();
  // Portrait keeps width and height as given, even for a 50 by 25 label; landscape would swap
  // them.
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, size);
  // A new set-up starts with GTK's default margins, which would shrink the page.
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
  // The set-up holds its own copy of the size.
  gtk_paper_size_free(size);
  return setup;
}

}  // namespace tavrel::shell::gtk
