#pragma once
// Standard-alphabet Base64 for OSC 52 (clipboard text in and out).

#include <optional>
#include <string>
#include <string_view>

#include "codec/base64.hpp"

namespace vt::detail {

std::string base64_encode(std::string_view data);
// Padding optional; whitespace is not allowed. nullopt on any other byte.
using codec::base64_decode;

}  // namespace vt::detail
