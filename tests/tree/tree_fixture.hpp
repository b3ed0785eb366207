#pragma once
// A file tree on the headless back end with a fake clock, rooted in a
// temporary directory, and shell helpers that build files and repositories.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped.hpp"
#include "tree/mod/file_tree.hpp"
#include "ui/test/test_app.hpp"

namespace zelta::tree::test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs `command` through /bin/sh in `dir`; its exit status.
inline int sh(const fs::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && { " + command + " ; } >/dev/null 2>&1";
  return std::system(line.c_str());
}

// A repository with an identity and "main" as its branch.
inline void git_init(const fs::path& dir) {
  fs::create_directories(dir);
  ASSERT_EQ(sh(dir, "git init -q -b main && git config user.name t && git config user.email t@example.com"), 0);
}

class FileTreeTest : public ::testing::Test {
 protected:
  fs::path dir() const { return dir_.path(); }
  std::string at(const std::string& relative) const { return (dir_.path() / relative).string(); }

  void open(config::Config config = {}, std::string root = {}) {
    auto cfg = std::make_shared<const config::Config>(std::move(config));
    auto theme = std::make_shared<const config::Theme>(config::select_preset_name(cfg->colors, true));
    if (root.empty()) root = dir().string();
    tree_ = t_.app().new_entity<FileTree>(
        [&](FileTree::Cx& cx) { return FileTree::create(cfg, theme, root, cx); });
    t_.run_until_idle();
  }
  const FileTree& tree() { return tree_.read(t_.app()); }
  template <class F>
  void with_tree(F f) {
    tree_.update(t_.app(), [&](FileTree& tree, FileTree::Cx& cx) { f(tree, cx); });
    t_.run_until_idle();
  }
  std::vector<std::string> row_paths() {
    std::vector<std::string> out;
    for (const TreeRow& row : tree().rows()) out.push_back(row.path);
    return out;
  }
  std::string selected_path() {
    const auto& rows = tree().rows();
    return tree().selected() < rows.size() ? rows[tree().selected()].path : std::string();
  }
  bool wait(const std::function<bool()>& done) { return t_.run_until(done); }

  zelta::test::TempDir dir_{"zelta-tree"};
  ui::test::TestApp t_;
  ui::Entity<FileTree> tree_;
};

}  // namespace zelta::tree::test
