#pragma once
// The records of the file tree: what it knows of one path, and one visible
// row of the drawer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelta::tree {

struct TreeEntry {
  std::string name;  // the last component, decoded leniently; "/" for the root "/"
  // Absent: never listed. Present: the child paths in listing order.
  std::optional<std::vector<std::string>> children;
  std::uint64_t truncated = 0;  // children the last listing dropped at its cap
  bool is_dir = false;          // a symbolic link never is: links are not followed
  bool expanded = false;
  bool hidden = false;   // the name starts with "."
  bool ignored = false;  // excluded by the ignore rules, or below an ignored directory
  // The errno of the last listing when it could not read the directory;
  // `children` then still names what the last readable listing found, so
  // folders open below it come back open when it can be read again.
  int read_error = 0;

  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

enum class TreeRowKind : std::uint8_t { Entry, Loading, More, Unreadable };

struct TreeRow {
  TreeRowKind kind = TreeRowKind::Entry;
  // Entry: the entry's path; Loading: the directory being listed; More: the
  // directory joined with "…"; Unreadable: the directory that could not be
  // read.
  std::string path;
  std::uint32_t depth = 0;  // 0 for the root's children
  bool is_dir = false;      // Entry rows only
  bool expanded = false;    // Entry rows only
  std::uint64_t more = 0;   // More rows: the dropped count

  friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

}  // namespace zelta::tree
