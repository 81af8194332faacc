// What the window does with a navigation (see navigation.h).
#include "shell/navigation.h"

namespace tavrel::shell {

bool is_own_page(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

Navigation decide_navigation(std::string_view uri, std::string_view origin, bool new_window, bool clicked) {
  if (is_own_page(uri, origin)) return new_window ? Navigation::Cancel : Navigation::Use;
  // The page's own data: saved to the downloads folder, so the window never
  // leaves the program's page for it.
  constexpr std::string_view blob = "blob:";
  if (uri.substr(0, blob.size()) == blob && is_own_page(uri.substr(blob.size()), origin) &&
      uri.size() > blob.size() + origin.size())
    return Navigation::Download;
  if (clicked)
    for (std::string_view s : {"http:", "https:", "mailto:", "tel:"})
      if (uri.substr(0, s.size()) == s) return Navigation::Opener;
  return Navigation::Cancel;
}

}  // namespace tavrel::shell
