/*
 * Finds the home directory and derives the cache path from it; all the lookups end in home_from,
 * so they share one fallback rule.
 */
#include "os/cache_dir.hpp"

#include <cstdlib>
#include <string_view>

#include "os/user.hpp"

namespace os {

namespace {

std::optional<std::filesystem::path> home_from(std::optional<std::string_view> value) {
  // An empty HOME must not pass as a path: joined with ".cache", it would give a relative path
  // that depends on the working directory.
  if (value && !value->empty()) return std::filesystem::path(*value);
  if (auto user = os::current_user(); user && !user->home.empty()) return std::filesystem::path(user->home);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir(const Environment& env) { return home_from(env.get("HOME")); }

// Read straight from the environment: the status bar asks every frame.
std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  // A null pointer must not reach string_view, whose constructor would read through it.
  return home_from(home != nullptr ? std::optional<std::string_view>(home) : std::nullopt);
}

std::optional<std::filesystem::path> cache_dir(const Environment& env) {
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / ".cache" / "zelta";
}

std::optional<std::filesystem::path> cache_dir() { return cache_dir(os::Environment::current()); }

}  // namespace os
