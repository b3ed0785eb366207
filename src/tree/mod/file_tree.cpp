#include "tree/mod/file_tree.hpp"

#include <filesystem>
#include <system_error>

namespace zelta::tree {

bool FileTree::set_root(const std::string& path) {
  std::error_code ec;
  if (path.empty() || path == root || !std::filesystem::is_directory(path, ec)) return false;
  root = path;
  return true;
}

void FileTree::reveal_path(const std::string&) {}

}  // namespace zelta::tree
