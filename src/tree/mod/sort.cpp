#include "tree/mod/sort.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <limits>

#include "unicode/utf8.hpp"

namespace zelta::tree {
namespace {

using u128 = unsigned __int128;

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Reads the digit run at `i`, moving `i` past it.
u128 digit_run_value(const std::u32string& s, std::size_t& i) {
  constexpr u128 max = std::numeric_limits<u128>::max();
  u128 value = 0;
  for (; i < s.size() && is_ascii_digit(s[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(s[i] - U'0');
    value = value > (max - digit) / 10 ? max : value * 10 + digit;
  }
  return value;
}

}  // namespace

std::u32string lower_code_points(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unicode::Decoded d = unicode::decode_utf8(utf8, i);
    i += d.length;
    if (d.ch < 0x80) {
      out.push_back(d.ch >= U'A' && d.ch <= U'Z' ? d.ch + (U'a' - U'A') : d.ch);
      continue;
    }
    // One character at a time: over the whole text ICU would apply the
    // context rules (a word-final capital sigma becomes the final form), so
    // one name would lower-case differently depending on its neighbours.
    UChar one[U16_MAX_LENGTH];
    int32_t one_length = 0;
    U16_APPEND_UNSAFE(one, one_length, static_cast<UChar32>(d.ch));
    // No full lower-case mapping is longer than three characters.
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(lowered, 8, one, one_length, "", &status);
    if (U_FAILURE(status)) {
      out.push_back(d.ch);  // cannot happen for one well-formed character; keep it
      continue;
    }
    for (int32_t k = 0; k < n;) {
      UChar32 c;
      U16_NEXT(lowered, k, n, c);
      out.push_back(static_cast<char32_t>(c));
    }
  }
  return out;
}

std::string lower_utf8(std::string_view utf8) {
  std::string out;
  for (char32_t c : lower_code_points(utf8)) unicode::append_utf8(out, c);
  return out;
}

int compare_names(const std::u32string& la, std::string_view a, const std::u32string& lb, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < la.size() && j < lb.size()) {
    if (is_ascii_digit(la[i]) && is_ascii_digit(lb[j])) {
      const u128 x = digit_run_value(la, i);
      const u128 y = digit_run_value(lb, j);
      if (x != y) return x < y ? -1 : 1;
      continue;
    }
    if (la[i] != lb[j]) return la[i] < lb[j] ? -1 : 1;
    ++i, ++j;
  }
  if (i < la.size()) return 1;
  if (j < lb.size()) return -1;
  const int raw = a.compare(b);
  return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}

int compare_names(std::string_view a, std::string_view b) {
  return compare_names(lower_code_points(a), a, lower_code_points(b), b);
}

}  // namespace zelta::tree
