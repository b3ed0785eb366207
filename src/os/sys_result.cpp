#include "os/sys_result.hpp"

#include <cerrno>
#include <cstring>

namespace os {

std::string SysError::message() const {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be the buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

SysError last_error(const char* op) { return SysError{op, errno}; }

}  // namespace os
