#include "tree/mod/sort.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <limits>
#include <vector>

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
  std::u16string wide;
  wide.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unicode::Decoded d = unicode::decode_utf8(utf8, i);
    i += d.length;
    if (d.ch < 0x10000) {
      wide.push_back(static_cast<char16_t>(d.ch));
    } else {
      wide.push_back(static_cast<char16_t>(U16_LEAD(d.ch)));
      wide.push_back(static_cast<char16_t>(U16_TRAIL(d.ch)));
    }
  }
  std::u16string lowered(wide.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                                   reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                                   "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) {
      lowered = wide;  // cannot happen for well-formed input; keep the text
      break;
    }
    lowered.resize(static_cast<std::size_t>(n));
    break;
  }
  std::u32string out;
  out.reserve(lowered.size());
  for (int32_t i = 0, n = static_cast<int32_t>(lowered.size()); i < n;) {
    UChar32 c;
    U16_NEXT(lowered.data(), i, n, c);
    out.push_back(static_cast<char32_t>(c));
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
