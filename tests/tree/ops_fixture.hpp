#pragma once
// The file tree with its operations: the prompts it emits, what it writes
// to standard error, keys for its input modes, and a trash of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/trash_home.hpp"
#include "tree/mod/operations.hpp"
#include "tree/mod/tree_keys.hpp"
#include "tree_fixture.hpp"

namespace zelta::tree::test {

class TreeOpsTest : public FileTreeTest {
 protected:
  void SetUp() override { zelta::test::trash_data_home(); }

  // Opens the tree and starts collecting its prompts.
  void open_tree(std::string root = {}) {
    open({}, std::move(root));
    sub_ = t_.app().subscribe(tree_, [&](const FileTreeEvent& e, ui::App&) {
      if (const auto* p = std::get_if<tree_event::Prompt>(&e)) prompts_.push_back(p->prompt);
    });
  }
  void expand(const std::string& path) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(path, cx); });
  }
  void select(const std::string& path) {
    const auto& rows = tree().rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].path == path) return with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(i, cx); });
    ADD_FAILURE() << "no row " << path;
  }
  // What the operation wrote to standard error.
  template <class F>
  std::string stderr_of(F f) {
    ::testing::internal::CaptureStderr();
    with_tree(f);
    return ::testing::internal::GetCapturedStderr();
  }
  std::string apply(TreePromptKind kind, const std::string& target, std::string_view text) {
    return stderr_of([&](FileTree& t, FileTree::Cx& cx) { apply_tree_prompt(t, kind, target, text, cx); });
  }
  // One key press: "a", "shift-y", "backspace"; letters type themselves.
  bool key(std::string_view keystroke) {
    ui::KeyDownEvent event;
    event.keystroke = *ui::Keystroke::parse(keystroke);
    if (event.keystroke.key.size() == 1 && !event.keystroke.modifiers.control)
      event.keystroke.text = event.keystroke.modifiers.shift ? std::string(1, char(std::toupper(event.keystroke.key[0])))
                                                             : event.keystroke.key;
    bool consumed = false;
    with_tree([&](FileTree& t, FileTree::Cx& cx) { consumed = on_tree_key_down(t, event, cx); });
    return consumed;
  }
  TreeInputKind mode() { return tree().input_mode().kind; }

  std::vector<TreePrompt> prompts_;
  ui::Subscription sub_;
};

inline bool lexists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }
inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zelta::tree::test
