#pragma once
// What a window title may be, on every back end: a program in a pane
// chooses it.

#include <cstddef>
#include <string_view>

#include "unicode/utf8.hpp"

namespace ui {

// Far more than a title bar or a task bar shows. A Wayland request must fit
// the 4096-byte message buffer (libwayland drops the connection over a
// longer one), and on X11 a megabyte title is a megabyte property that every
// window list reads.
inline constexpr std::size_t max_title_bytes = 2048;

// The title up to a NUL (it is a C string to the window system) and at most
// max_title_bytes, cut where a UTF-8 character starts.
inline std::string_view cut_title(std::string_view title) {
  title = title.substr(0, title.find('\0'));
  return title.substr(0, unicode::whole_characters_prefix(title, max_title_bytes));
}

}  // namespace ui
