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

  // A snapshot of this process's environment, in its order, less the
  // variables set with set_for_this_process.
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

// Sets a variable in this process's own environment, for a library that
// reads its options there (a driver), and keeps it out of
// Environment::current(), so children started from those snapshots do not
// inherit it. Only before any other thread starts: setenv races with getenv.
void set_for_this_process(const std::string& name, const std::string& value);

}  // namespace os
