#include "tree/mod/walk_level.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "tree/mod/git_status.hpp"

namespace zelta::tree {

// Until the walker with ignore rules exists this reads the directory as it
// is: no rule leaves anything out.
std::vector<LevelItem> walk_level(const std::string& dir, LevelRules) {
  std::vector<LevelItem> items;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return items;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    LevelItem item{join_path(dir, e->d_name), e->d_type == DT_DIR};
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      item.is_dir = ::lstat(item.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    items.push_back(std::move(item));
  }
  ::closedir(d);
  return items;
}

}  // namespace zelta::tree
