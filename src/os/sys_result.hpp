#pragma once
// Results of operating-system calls: a value, or the call that failed with
// its errno. Callers format the text they show; message() is the system's
// own description ("No such file or directory").

#include <string>
#include <utility>
#include <variant>

#include "base/check.hpp"

namespace os {

struct SysError {
  const char* op = "";  // the failing call, for logs: "openpty", "execve"
  int code = 0;         // errno

  std::string message() const;  // strerror text, thread-safe
};

// The errno of the last call, tagged with its name.
SysError last_error(const char* op);

template <class T>
class [[nodiscard]] SysResult {
 public:
  SysResult(T value) : v_(std::move(value)) {}
  SysResult(SysError error) : v_(error) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    base::check(ok(), "value() of a failed SysResult");
    return std::get<0>(v_);
  }
  const T& value() const& {
    base::check(ok(), "value() of a failed SysResult");
    return std::get<0>(v_);
  }
  T&& value() && {
    base::check(ok(), "value() of a failed SysResult");
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const SysError& error() const {
    base::check(!ok(), "error() of a successful SysResult");
    return std::get<1>(v_);
  }

 private:
  std::variant<T, SysError> v_;
};

template <>
class [[nodiscard]] SysResult<void> {
 public:
  SysResult() = default;
  SysResult(SysError error) : error_(error), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const SysError& error() const {
    base::check(failed_, "error() of a successful SysResult");
    return error_;
  }

 private:
  SysError error_;
  bool failed_ = false;
};

}  // namespace os
