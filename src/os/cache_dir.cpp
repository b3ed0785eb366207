#include "os/cache_dir.hpp"

#include "os/user.hpp"

namespace os {

std::optional<std::filesystem::path> cache_dir(const Environment& env) {
  std::filesystem::path home;
  if (const auto value = env.get("HOME"); value && !value->empty()) {
    home = std::filesystem::path(*value);
  } else if (auto user = os::current_user(); user && !user->home.empty()) {
    home = std::filesystem::path(user->home);
  } else {
    return std::nullopt;
  }
  return home / ".cache" / "zelta";
}

std::optional<std::filesystem::path> cache_dir() { return cache_dir(os::Environment::current()); }

}  // namespace os
