/*
 * Wraps the user database and host name calls, copying their results into owned strings.
 */
#include "os/user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace os {

SysResult<UserEntry> current_user() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  uid_t uid = ::getuid();
  while (true) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // Starting from 4096, eight doublings reach 1 MiB; a buffer that size or larger lets ERANGE
    // through as the error.
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0) return SysError{"getpwuid_r", rc};
    if (found == nullptr) return SysError{"getpwuid_r", ENOENT};
    // The entry's pointers lead into `buffer`, which dies on return, so the fields are copied;
    // null becomes empty.
    auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    return UserEntry{text(entry.pw_name), text(entry.pw_dir), text(entry.pw_shell)};
  }
}

SysResult<std::string> host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The spared last byte stays zero and terminates a truncated name.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return last_error("gethostname");
  return std::string(buffer);
}

}  // namespace os
