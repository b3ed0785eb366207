/*
 * Joins each colon-separated entry of the search path with the name and asks stat, stopping at the
 * first regular file; the one-argument form passes in PATH.
 */
#include "os/path_search.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace os {

bool find_in_path(std::string_view name, std::optional<std::string_view> path) {
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return false;
  std::string_view rest = *path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate(dir);
      candidate.append("/").append(name);
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    // The last entry has no colon and was tried whole; going on, npos + 1 would wrap to 0 and loop
    // for ever.
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

bool find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_in_path(name, path ? std::optional<std::string_view>(path) : std::nullopt);
}

}  // namespace os
