// The window's page set-up: the paper a print view asks for becomes the
// page's paper, exactly and without margins.
#include "shell/gtk/print_setup.h"

#include <gtest/gtest.h>

namespace tavrel::shell::gtk {

TEST(WindowPrintSetup, ThePageIsTheLabelsOwnPaper) {
  struct Case {
    PrintPaper paper;
    const char* name;
  };
  for (const auto& c : {Case{{57.15, 31.75}, "tavrel_57.15x31.75mm"}, Case{{62, 40}, "tavrel_62x40mm"},
                        Case{{50, 25}, "tavrel_50x25mm"}}) {
    GtkPageSetup* setup = page_setup_for(c.paper);
    EXPECT_NEAR(gtk_page_setup_get_paper_width(setup, GTK_UNIT_MM), c.paper.width_mm, 0.01) << c.name;
    EXPECT_NEAR(gtk_page_setup_get_paper_height(setup, GTK_UNIT_MM), c.paper.height_mm, 0.01) << c.name;
    // The page is as wide as the paper (upright), with nothing taken off any side.
    EXPECT_NEAR(gtk_page_setup_get_page_width(setup, GTK_UNIT_MM), c.paper.width_mm, 0.01) << c.name;
    EXPECT_NEAR(gtk_page_setup_get_page_height(setup, GTK_UNIT_MM), c.paper.height_mm, 0.01) << c.name;
    EXPECT_EQ(gtk_page_setup_get_top_margin(setup, GTK_UNIT_MM), 0) << c.name;
    EXPECT_EQ(gtk_page_setup_get_left_margin(setup, GTK_UNIT_MM), 0) << c.name;
    EXPECT_STREQ(gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)), c.name);
    g_object_unref(setup);
  }
}

}  // namespace tavrel::shell::gtk
