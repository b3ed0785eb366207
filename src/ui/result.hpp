#pragma once
// A value or a message for the user. Failures that are not bugs travel as
// values; the message is shown as it is.

#include <optional>
#include <string>
#include <utility>

#include "base/check.hpp"

namespace ui {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  static Result failure(std::string message) { return Result(std::move(message), 0); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() {
    base::check(ok(), "value of a failed result");
    return *value_;
  }
  const std::string& error() const { return error_; }

 private:
  Result(std::string message, int) : error_(std::move(message)) {}
  std::optional<T> value_;
  std::string error_;
};

}  // namespace ui
