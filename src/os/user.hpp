#pragma once
// The current user's entry in the user database, and the host name: what a
// child's environment falls back to when USER, HOME or SHELL are unset.

#include <string>

#include "os/sys_result.hpp"

namespace os {

struct UserEntry {
  std::string name;
  std::string home;
  std::string shell;  // may be empty: the database leaves it to the system default
};

// Looks up the real user id on every call (the database may change).
// ENOENT when the database has no entry for it.
SysResult<UserEntry> current_user();

SysResult<std::string> host_name();

}  // namespace os
