/*
 * Builds the whole escaped line first, then hands it to standard error, going on after a partial
 * or interrupted write and giving up silently on any other failure.
 */
#include "tree/mod/error_line.hpp"

#include <unistd.h>

#include <cerrno>

#include "unicode/utf8.hpp"

namespace zelta::tree {

std::string escape_controls(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, pos);
    const char32_t ch = d.ch;
    // Tests the decoded character, not its bytes: U+009B is two bytes in UTF-8 and comes out as
    // \x9b.
    if (ch < 0x20 || (ch >= 0x7f && ch <= 0x9f)) {
      out += "\\x";
      out += hex[ch >> 4];
      out += hex[ch & 0xf];
    } else {
      unicode::append_utf8(out, ch);
    }
    pos += d.length;
  }
  return out;
}

void write_error_line(std::string_view line) {
  std::string out = escape_controls(line);
  // Added after escaping, which would turn it into \x0a.
  out += '\n';
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a failed report
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace zelta::tree
