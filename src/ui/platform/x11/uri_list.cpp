/*
 * Splits a dropped URI list into lines, keeps the file: URIs that name this machine and decodes
 * their paths; a line that fails a test is skipped and the rest still count.
 */
#include "ui/platform/x11/uri_list.hpp"

#include <unistd.h>

#include <optional>

namespace ui::x11 {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// None when an escape is broken or the text holds a NUL, raw or escaped,
// which no path holds.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') return std::nullopt;
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist: "%4" at the end of the text fails here.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  // Only s is folded, so the prefix must be given in lower case; ':' already has the 0x20 bit set.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if ((s[i] | 0x20) != prefix[i]) return false;
  return true;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view list, std::string_view hostname) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const std::size_t nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list = nl == std::string_view::npos ? std::string_view{} : list.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || !starts_with_ci(line, "file:")) continue;
    std::string_view rest = line.substr(5);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view host = rest.substr(0, slash);
      if (!host.empty() && host != "localhost" && host != hostname) continue;
      rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') continue;
    // A query or fragment is not part of a file's path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Decoded only after the cut, so an escaped %23 stays in the path as '#'.
    if (auto path = percent_decode(rest)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::string local_hostname() {
  // The last byte is kept from gethostname, so the name ends in NUL even if it was cut short.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace ui::x11
