#pragma once
// The version a shell and its programs see: the child environment and the
// terminal's version answer use this one text.

#include <string_view>

namespace zelta::terminal {

inline constexpr std::string_view zelta_version = "0.8.2";

}  // namespace zelta::terminal
