/*
 * Each constant is a complete sequence, so codes can simply be joined one after another; `reset`
 * ends all attributes at once, so code that closes one style has to write the others that are
 * still open again.
 */
#pragma once
// The SGR sequences the renderer writes.

#include <string_view>

namespace markdown::sgr {

inline constexpr std::string_view reset = "\x1b[0m";
inline constexpr std::string_view bold = "\x1b[1m";
inline constexpr std::string_view dim = "\x1b[2m";
inline constexpr std::string_view italic = "\x1b[3m";
inline constexpr std::string_view underline = "\x1b[4m";
inline constexpr std::string_view strike = "\x1b[9m";
inline constexpr std::string_view red = "\x1b[31m";
inline constexpr std::string_view green = "\x1b[32m";
inline constexpr std::string_view yellow = "\x1b[33m";
inline constexpr std::string_view blue = "\x1b[34m";
inline constexpr std::string_view magenta = "\x1b[35m";
inline constexpr std::string_view cyan = "\x1b[36m";

}  // namespace markdown::sgr
