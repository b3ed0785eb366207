#pragma once
// Results of operating-system calls: a value, or the call that failed with
// its errno. Callers format the text they show; message() is the system's
// own description ("No such file or directory").

#include <string>

#include "base/result.hpp"

namespace os {

struct SysError {
  const char* op = "";  // the failing call, for logs: "openpty", "execve"
  int code = 0;         // errno

  std::string message() const;  // strerror text, thread-safe
};

// The errno of the last call, tagged with its name.
SysError last_error(const char* op);

template <class T>
using SysResult = base::Result<T, SysError>;

}  // namespace os
