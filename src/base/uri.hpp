#pragma once
// Paths in URIs (file:// links, the trash's info files).

#include <string>
#include <string_view>

namespace base {

// `path` with every byte but the unreserved characters and "/" written as
// %XX: spaces, control characters and bytes that are not UTF-8 survive a
// line-based text format and a URI parser alike.
inline std::string percent_encode_path(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace base
