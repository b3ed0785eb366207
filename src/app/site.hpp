#pragma once
// The product's web site: the About panel's link and the help and
// report-an-issue actions open it.

#include <string_view>

namespace zelta::app {

inline constexpr std::string_view site_url = "https://zelta.dev";

}  // namespace zelta::app
