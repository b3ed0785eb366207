#pragma once
// What the fuzz targets share: the property check that makes a failure a
// crash the fuzzer saves, and views of the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "unicode/utf8.hpp"

namespace fuzz {

// A property of the code under test failed: say which, and abort so that
// libFuzzer saves the input.
inline void expect(bool cond, const char* what, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE()) {
  if (cond) [[likely]]
    return;
  std::fprintf(stderr, "fuzz: property failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Strict UTF-8: what the user is shown must be text.
inline bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unicode::Decoded d = unicode::decode_utf8(s, i);
    if (d.ch == 0xFFFD && d.length != 3) return false;
    i += d.length;
  }
  return true;
}

// The next field of a NUL-separated input; the rest when there is no NUL.
inline std::string_view next_field(std::string_view& rest) {
  const std::size_t nul = rest.find('\0');
  const std::string_view field = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
  return field;
}

}  // namespace fuzz
