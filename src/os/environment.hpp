#pragma once
// A private copy of an environment, edited without touching the process's
// own: setenv/putenv while other threads may call getenv is a data race, so
// children get their variables from a copy like this one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::vector<std::string> entries);  // "NAME=value" each

  // A snapshot of this process's environment, in its order.
  static Environment current();

  // The value of the first entry named `name`; an empty value is present.
  std::optional<std::string_view> get(std::string_view name) const;
  // Replaces every entry of that name by one in the first one's place, or
  // appends. A name with "=" or NUL, or a value with NUL, is refused (false).
  bool set(std::string_view name, std::string_view value);
  void unset(std::string_view name);

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

}  // namespace os
