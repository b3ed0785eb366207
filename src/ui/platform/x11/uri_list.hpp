#pragma once
// text/uri-list as file managers send it in a drop: one URI per line, lines
// starting with '#' are comments. Only file: URIs naming this machine
// become paths; anything else is skipped. Pure, no server needed.

#include <string>
#include <string_view>
#include <vector>

namespace ui::x11 {

std::vector<std::string> paths_from_uri_list(std::string_view list, std::string_view hostname);

// This machine's name as URIs name it; empty when it cannot be read.
std::string local_hostname();

}  // namespace ui::x11
