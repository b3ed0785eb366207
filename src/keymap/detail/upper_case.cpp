// The one file that includes ICU: its case mapping knows the special cases
// (one character to several) that a per-character table would miss.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "keymap/detail/text.hpp"

namespace zelta::keymap::detail {

std::string to_upper(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace zelta::keymap::detail
