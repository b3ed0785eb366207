#pragma once
// Handing URLs and paths to the desktop: xdg-open, and the file manager's
// D-Bus interface for revealing a file. Programs are started from an
// argument vector, never through a shell, and reaped off the UI thread.

#include <optional>
#include <string>
#include <string_view>

namespace ui::x11 {

// Why the URL could not be handed over ("xdg-open not found"), or nothing
// when the opener started; what the opener does after that is its own.
std::optional<std::string> open_url_with_desktop(std::string_view url);
void reveal_path_with_desktop(std::string_view path);

// Leaves the variable `name` out of the environment of the programs these
// start: for a variable the program set for itself alone (a setting of a
// library it loads), which the desktop's programs must not inherit. Call
// before other threads start.
void keep_out_of_opened_programs(std::string name);

// A file: URI for an absolute path, every byte outside the unreserved set
// and '/' percent-encoded.
std::string file_uri(std::string_view absolute_path);

}  // namespace ui::x11
