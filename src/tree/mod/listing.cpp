#include "tree/mod/listing.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "tree/mod/sort.hpp"
#include "tree/mod/walk_level.hpp"
#include "unicode/utf8.hpp"

namespace zelta::tree {

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool never_listed(std::string_view name) { return !unicode::valid_utf8(name) || name == ".DS_Store"; }

bool entry_less(const ListedEntry& a, const ListedEntry& b) {
  if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
  return compare_names(a.second.name, b.second.name) < 0;
}

namespace {

// An entry that may make the cut, with its lower-cased name computed once.
struct Candidate {
  std::string path;
  TreeEntry entry;
  std::u32string lowered;
};

// entry_less, on the precomputed lower-cased names.
bool sorts_before(bool a_dir, const std::u32string& a_lowered, std::string_view a_name, const Candidate& b) {
  if (a_dir != b.entry.is_dir) return a_dir;
  return compare_names(a_lowered, a_name, b.lowered, b.entry.name) < 0;
}

bool candidate_less(const Candidate& a, const Candidate& b) {
  return sorts_before(a.entry.is_dir, a.lowered, a.entry.name, b);
}

}  // namespace

DirListing list_dir(const std::string& dir, bool respect_gitignore) {
  // With the git rules on, a first walk says what they keep; whatever the
  // second (plain) walk finds beyond that is ignored. Both walks give names
  // in byte order, so the kept names are one string of NUL-ended names
  // (NUL is in no name), read alongside the second walk with a cursor:
  // a few bytes per entry instead of a set of paths.
  std::string kept_names;
  if (respect_gitignore) {
    walk_level(dir, LevelRules{true}, [&](const LevelItem& item) {
      kept_names.append(item.name);
      kept_names.push_back('\0');
    });
  }
  std::size_t cursor = 0;
  auto kept = [&](std::string_view name) {
    while (cursor < kept_names.size()) {
      const std::size_t end = kept_names.find('\0', cursor);
      const std::string_view next(kept_names.data() + cursor, end - cursor);
      if (next >= name) return next == name;
      cursor = end + 1;
    }
    return false;
  };

  // Only the best max_listing entries are held while walking (a heap with
  // the worst on top); the rest are only counted, so a directory of millions
  // of entries adds the cap's worth of entries (and the kept names above)
  // to what the walker itself reads.
  std::vector<Candidate> best;
  std::uint64_t found = 0;
  const int error = walk_level(dir, LevelRules{false}, [&](const LevelItem& item) {
    if (item.path == dir) return;
    const std::string_view name = item.name;
    if (name.empty() || name == "/" || never_listed(name)) return;
    const bool ignored = respect_gitignore && !kept(name);
    ++found;
    std::u32string lowered = lower_code_points(name);
    if (best.size() == max_listing) {
      if (!sorts_before(item.is_dir, lowered, name, best.front())) return;
      std::pop_heap(best.begin(), best.end(), candidate_less);
      best.pop_back();
    }
    Candidate c;
    c.path = std::string(item.path);
    c.entry.name = std::string(name);
    c.entry.is_dir = item.is_dir;
    c.entry.hidden = name.starts_with('.');
    c.entry.ignored = ignored;
    c.lowered = std::move(lowered);
    best.push_back(std::move(c));
    std::push_heap(best.begin(), best.end(), candidate_less);
  });
  // No two names of one directory compare equal, so this is the order a
  // full sort of every entry would give.
  std::sort_heap(best.begin(), best.end(), candidate_less);
  DirListing listing;
  listing.pairs.reserve(best.size());
  for (Candidate& c : best) listing.pairs.emplace_back(std::move(c.path), std::move(c.entry));
  listing.truncated = found - best.size();
  if (listing.pairs.empty()) {
    struct stat st {};
    const bool found = ::stat(dir.c_str(), &st) == 0;
    listing.missing = found ? !S_ISDIR(st.st_mode) : errno == ENOENT || errno == ENOTDIR;
  }
  // A folder that lost its permissions read as an empty one.
  if (!listing.missing) listing.error = error;
  return listing;
}

}  // namespace zelta::tree
