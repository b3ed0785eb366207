/*
 * Holds an environment as a list of "NAME=value" strings, searched linearly by name, so order and
 * duplicates survive a snapshot. Edits change only the copy. The exception is
 * set_for_this_process, which writes the real environment and records the name that current() then
 * leaves out.
 */
#include "os/environment.hpp"

#include <stdlib.h>

#include <algorithm>

extern char** environ;

namespace os {
namespace {

// The "=" must follow at once, so "PATHEXT=x" does not match PATH; the size test keeps that index
// in range.
bool has_name(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
         entry[name.size()] == '=';
}

// Written only before other threads start (set_for_this_process), read after.
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

Environment::Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}

Environment Environment::current() {
  std::vector<std::string> entries;
  const std::vector<std::string>& own = own_names();
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    const std::string_view entry = *p;
    if (std::none_of(own.begin(), own.end(), [&](const std::string& name) { return has_name(entry, name); }))
      entries.emplace_back(entry);
  }
  return Environment(std::move(entries));
}

std::optional<std::string_view> Environment::get(std::string_view name) const {
  for (const auto& entry : entries_) {
    // The view points into entries_, so a later set or unset can leave it dangling.
    if (has_name(entry, name)) return std::string_view(entry).substr(name.size() + 1);
  }
  return std::nullopt;
}

bool Environment::set(std::string_view name, std::string_view value) {
  // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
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
  // Later duplicates go too: setting A to 9 in A=1, B=2, A=3 leaves A=9, B=2.
  entries_.erase(std::remove_if(first + 1, entries_.end(),
                                [&](const std::string& e) { return has_name(e, name); }),
                 entries_.end());
  return true;
}

void Environment::unset(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& e) { return has_name(e, name); });
}

void set_for_this_process(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<std::string>& own = own_names();
  if (std::find(own.begin(), own.end(), name) == own.end()) own.push_back(name);
}

}  // namespace os
