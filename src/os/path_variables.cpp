/*
 * Works in two steps: path_variable_changes only lists what should change, and
 * settle_path_variables then applies that list in order, setting the entries that carry a value
 * and unsetting the others.
 */
#include "os/path_variables.hpp"

#include <stdlib.h>

#include <algorithm>
#include <system_error>

namespace os {

namespace {

std::string absolute_from(const std::filesystem::path& cwd, std::string_view value) {
  std::filesystem::path joined = cwd;
  for (const std::filesystem::path& part : std::filesystem::path(value)) {
    // A trailing '/' yields an empty last part, which would leave a '/' on the result: "./a/../b/"
    // under /home/u becomes /home/u/a/../b, and "." alone gives /home/u.
    if (part.empty() || part == ".") continue;
    joined /= part;
  }
  return joined.string();
}

}  // namespace

std::vector<VariableChange> path_variable_changes(const Environment& env, const std::filesystem::path& cwd,
                                                  std::span<const std::string_view> absolute) {
  std::vector<VariableChange> changes;
  if (!cwd.is_absolute()) return changes;
  auto relative = [&](std::string_view name) -> std::optional<std::string_view> {
    const std::optional<std::string_view> value = env.get(name);
    if (!value || value->empty() || value->front() == '/') return std::nullopt;
    return value;
  };
  for (const std::string_view name : absolute) {
    if (const auto value = relative(name)) changes.push_back({std::string(name), absolute_from(cwd, *value)});
  }
  for (const std::string_view name : base_directory_variables) {
    // A variable named in both lists already has its joined value in the changes; a second entry
    // without a value would be applied later and unset it.
    const bool made_absolute = std::find(absolute.begin(), absolute.end(), name) != absolute.end();
    if (!made_absolute && relative(name)) changes.push_back({std::string(name), std::nullopt});
  }
  return changes;
}

void settle_path_variables(std::span<const std::string_view> absolute) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // With no working directory there is nothing to join to, so the environment stays untouched.
  if (ec) return;
  for (const VariableChange& change : path_variable_changes(Environment::current(), cwd, absolute)) {
    if (change.value) {
      ::setenv(change.name.c_str(), change.value->c_str(), 1);
    } else {
      ::unsetenv(change.name.c_str());
    }
  }
}

}  // namespace os
