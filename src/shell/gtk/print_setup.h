// The page set-up of a print from the window: the paper the page asks for
// (a label's own size), since the web view takes no page size from the page.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "commands/registry.h"

namespace tavrel::shell::gtk {

// The name of a paper of this size, one per size ("tavrel_50x25mm").
std::string paper_name(const PrintPaper& paper);

// A new page set-up (the caller unrefs it): the paper exactly the given size,
// upright, with no margins, as the page itself has none.
GtkPageSetup* page_setup_for(const PrintPaper& paper);

}  // namespace tavrel::shell::gtk
