// Fuzzes the text/uri-list a drop from another program brings: only absolute
// local paths come out, without NUL bytes, at most one per line.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "ui/platform/x11/uri_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view list = fuzz::text(data, size);
  const auto paths = ui::x11::paths_from_uri_list(list, "here");
  fuzz::expect(paths.size() <= static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')) + 1,
               "at most one path per line");
  for (const auto& path : paths) {
    fuzz::expect(!path.empty() && path.front() == '/', "a path is absolute");
    fuzz::expect(path.find('\0') == std::string::npos, "a path holds no NUL");
  }
  return 0;
}
