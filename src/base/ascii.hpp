#pragma once
// Character classes of ASCII text, without a locale: the <cctype> functions
// take an int and read the process's locale, which a parser must not.

namespace base {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The white space of the C locale.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace base
