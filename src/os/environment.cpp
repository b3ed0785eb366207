#include "os/environment.hpp"

#include <algorithm>

extern char** environ;

namespace os {
namespace {

bool has_name(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
         entry[name.size()] == '=';
}

}  // namespace

Environment::Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}

Environment Environment::current() {
  std::vector<std::string> entries;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) entries.emplace_back(*p);
  return Environment(std::move(entries));
}

std::optional<std::string_view> Environment::get(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (has_name(entry, name)) return std::string_view(entry).substr(name.size() + 1);
  }
  return std::nullopt;
}

bool Environment::set(std::string_view name, std::string_view value) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos ||
      value.find('\0') != std::string_view::npos)
    return false;
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  auto first = std::find_if(entries_.begin(), entries_.end(),
                            [&](const std::string& e) { return has_name(e, name); });
  if (first == entries_.end()) {
    entries_.push_back(std::move(entry));
    return true;
  }
  *first = std::move(entry);
  entries_.erase(std::remove_if(first + 1, entries_.end(),
                                [&](const std::string& e) { return has_name(e, name); }),
                 entries_.end());
  return true;
}

void Environment::unset(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& e) { return has_name(e, name); });
}

}  // namespace os
