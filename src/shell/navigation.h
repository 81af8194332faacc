// What the window does with a navigation: the window never leaves the
// program's own origin; an http, https, mailto or tel link the user clicked
// goes to the opener instead; a file the page itself offers as a download
// (a blob: address of the program's own origin, such as an exported CSV
// file) is saved as a download, never shown; everything else is cancelled.
#pragma once

#include <string_view>

namespace tavrel::shell {

enum class Navigation { Use, Opener, Download, Cancel };

// True for the origin itself and every address under it ("tavrel://localhost/...").
bool is_own_page(std::string_view uri, std::string_view origin);

// `new_window`: the page asked for another window (a link with target
// "_blank", a modifier-click, window.open). `clicked`: the user started it.
Navigation decide_navigation(std::string_view uri, std::string_view origin, bool new_window, bool clicked);

}  // namespace tavrel::shell
