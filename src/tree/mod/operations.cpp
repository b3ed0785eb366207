// Creating, renaming, moving and arming the delete of the tree's entries.
// Nothing here ever replaces an existing entry: new files are created
// exclusively and renames refuse a taken name in the same step as the
// rename, so a name that appears between a look and the act survives too.

#include "tree/mod/operations.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "os/atomic_file.hpp"
#include "os/fs_ops.hpp"
#include "os/user.hpp"
#include "tree/mod/error_line.hpp"
#include "tree/mod/git_status.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::tree {
namespace {

constexpr std::string_view add_hint = "end with / for a directory";
constexpr std::string_view move_hint = "relative to the tree root";

bool same_path(std::string_view a, std::string_view b) { return path_within(a, b) && path_within(b, a); }

// A typed path in the form of the tree's own paths, which are compared and
// looked up as strings: "." components, doubled slashes and a trailing
// slash are dropped. ".." stays: what it names depends on the symbolic
// links before it, which only the system resolves, so collapsing it here
// could act on a different entry than the one typed.
std::string tidy_path(std::string_view path) {
  std::string out = path.starts_with('/') ? "/" : "";
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out.empty() ? std::string(".") : out;
}

// The path below `root` without the leading "/"; none when it is not below.
std::optional<std::string_view> below_root(std::string_view path, std::string_view root) {
  if (!path_within(path, root) || same_path(path, root)) return std::nullopt;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  std::string_view rest = path.substr(root.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest;
}

const TreeRow* selected_entry(const FileTree& tree) {
  if (tree.selected() >= tree.rows().size()) return nullptr;
  const TreeRow& row = tree.rows()[tree.selected()];
  return row.kind == TreeRowKind::Entry ? &row : nullptr;
}

void emit_prompt(FileTree& tree, TreePrompt prompt, FileTree::Cx& cx) {
  tree.emit_event(FileTreeEvent{tree_event::Prompt{std::move(prompt)}}, cx);
}

void report(std::string_view op, std::string_view path, std::string_view error) {
  std::string line = "zelta: ";
  line += op;
  line += ' ';
  line += path;
  line += ": ";
  line += error;
  write_error_line(line);
}

// Why a relative name typed in `target` would be made somewhere else, or
// none when it stays: a ".." component, or an existing link on the way that
// leads out of both the folder and the tree root (a link to a folder
// elsewhere under the root is fine). Also refused: a target folder that no
// longer exists, which creating the missing parents would quietly make
// again.
std::optional<std::string> leaves_folder(const std::string& target, const std::string& root, std::string_view name) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return unicode::to_valid_utf8(target) + " no longer exists";
  const std::string shown = unicode::to_valid_utf8(std::string(below_root(target, root).value_or(".")) + "/");
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0; pos <= name.size();) {
    std::size_t end = name.find('/', pos);
    if (end == std::string_view::npos) end = name.size();
    parts.push_back(name.substr(pos, end - pos));
    pos = end + 1;
  }
  for (std::string_view part : parts)
    if (part == "..") return "\"..\" would leave " + shown + "; a new name stays inside the folder it is made in";
  const std::optional<std::string> real_target = os::real_path(target), real_root = os::real_path(root);
  // The last name is made itself, never through what is there: a link of
  // that name makes the create fail ("File exists"), not write elsewhere.
  while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
  if (!parts.empty()) parts.pop_back();
  std::string walked = target;
  for (std::string_view part : parts) {
    if (part.empty() || part == ".") continue;
    walked = join_path(walked, part);
    if (::lstat(walked.c_str(), &st) != 0) break;  // the rest is made new
    if (!S_ISLNK(st.st_mode)) continue;
    const std::optional<std::string> real = os::real_path(walked);
    const bool inside = real && ((real_target && path_within(*real, *real_target)) ||
                                 (real_root && path_within(*real, *real_root)));
    if (!inside)
      return "the link " + unicode::to_valid_utf8(std::string(last_component(walked))) + " leads out of " + shown +
             "; a new name stays inside the folder it is made in";
  }
  return std::nullopt;
}

void apply_add(FileTree& tree, const std::string& target, std::string_view text, FileTree::Cx& cx) {
  // Read before tidying, which drops what asks for a directory: a trailing
  // slash, or a final "." (which only a directory can have).
  const bool want_dir = text.ends_with('/') || text == "." || text.ends_with("/.");
  std::string_view name = text;
  while (name.ends_with('/')) name.remove_suffix(1);
  std::string created = target;
  if (!name.empty()) created = tidy_path(name.starts_with('/') ? std::string(name) : join_path(target, name));
  // An absolute name says where it goes; a relative one is checked.
  if (!name.starts_with('/')) {
    if (const auto why = leaves_folder(target, tree.root(), name)) return report("create", created, *why);
  }
  os::SysResult<void> result{};
  if (want_dir) {
    result = os::create_dirs(created);
  } else {
    const std::string_view parent = parent_path(created);
    // A parent that exists as something else is left to the create, which
    // names it: "Not a directory".
    struct stat st {};
    if (!parent.empty() && ::stat(std::string(parent).c_str(), &st) != 0) result = os::create_dirs(std::string(parent));
    if (result.ok()) result = os::create_file_exclusive(created, {}, 0666);
  }
  if (!result) return report("create", created, os::error_text(result.error()));
  // Nothing new when the name was the folder itself ("." or "/"): it opens.
  if (created == target) return tree.expand_dir(target, cx);
  tree.reveal_made(created, cx);
}

void apply_rename(FileTree& tree, const std::string& target, std::string_view text, FileTree::Cx& cx) {
  if (text.find('/') != std::string_view::npos) return;
  const std::string parent(parent_path(target));
  if (parent.empty()) return;
  const std::string renamed = join_path(parent, text);
  if (renamed == target) return;  // the name as it was: nothing to do
  if (auto r = os::rename_no_replace(target, renamed); !r) return report("rename", target, os::error_text(r.error()));
  tree.move_known(target, renamed, cx);
  tree.reveal_made(renamed, cx);
}

void apply_move(FileTree& tree, const std::string& target, std::string_view text, FileTree::Cx& cx) {
  text = unicode::trim_white_space(text);
  const bool tilde = text == "~" || text.starts_with("~/");
  std::string destination = move_destination(tree.root(), text, tilde ? user_home() : std::nullopt);
  // A trailing "/" names a folder to move into, made when missing, as the
  // add prompt reads it; without it a missing name is the entry's new name.
  const bool into = text.ends_with('/') || text.ends_with("/.");
  if (into && !destination.ends_with('/')) destination += '/';
  move_entry(tree, target, destination, cx);
}

}  // namespace

std::optional<std::string> user_home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  if (auto user = os::current_user(); user.ok() && !user.value().home.empty()) return user.value().home;
  return std::nullopt;
}

std::string move_destination(std::string_view root, std::string_view text, const std::optional<std::string>& home) {
  if (home && text == "~") return tidy_path(*home);
  if (home && text.starts_with("~/")) return tidy_path(join_path(*home, text.substr(2)));
  return tidy_path(text.starts_with('/') ? std::string(text) : join_path(root, text));
}

void prompt_add(FileTree& tree, const std::string& root, const std::string& dir, FileTree::Cx& cx) {
  const auto place = below_root(dir, root);
  TreePrompt prompt;
  prompt.kind = TreePromptKind::Add;
  prompt.target = dir;
  prompt.title = "New file or directory in " + (place ? unicode::to_valid_utf8(*place) + "/" : std::string("./"));
  prompt.hint = add_hint;
  emit_prompt(tree, std::move(prompt), cx);
}

void prompt_rename(FileTree& tree, FileTree::Cx& cx) {
  const TreeRow* row = selected_entry(tree);
  if (row == nullptr) return;
  TreePrompt prompt;
  prompt.text = file_name_string(row->path);
  prompt.cursor = unicode::character_count(prompt.text);
  prompt.kind = TreePromptKind::Rename;
  prompt.target = row->path;
  prompt.title = "Rename " + prompt.text;
  emit_prompt(tree, std::move(prompt), cx);
}

void prompt_move(FileTree& tree, FileTree::Cx& cx) {
  const TreeRow* row = selected_entry(tree);
  if (row == nullptr || same_path(row->path, tree.root())) return;
  TreePrompt prompt;
  prompt.text = unicode::to_valid_utf8(below_root(row->path, tree.root()).value_or(row->path));
  prompt.kind = TreePromptKind::Move;
  prompt.target = row->path;
  prompt.title = "Move " + file_name_string(row->path);
  prompt.hint = move_hint;
  emit_prompt(tree, std::move(prompt), cx);
}

void request_delete(FileTree& tree, FileTree::Cx& cx) {
  const TreeRow* row = selected_entry(tree);
  if (row == nullptr || same_path(row->path, tree.root())) return;
  tree.set_input_mode(TreeInputMode{TreeInputKind::ConfirmDelete, row->path});
  cx.notify();
}

void apply_tree_prompt(FileTree& tree, TreePromptKind kind, const std::string& target, std::string_view text,
                       FileTree::Cx& cx) {
  switch (kind) {
    case TreePromptKind::Add: return apply_add(tree, target, text, cx);
    case TreePromptKind::Rename: return apply_rename(tree, target, text, cx);
    case TreePromptKind::Move: return apply_move(tree, target, text, cx);
  }
}

void move_entry(FileTree& tree, const std::string& source, const std::string& destination, FileTree::Cx& cx) {
  std::string final_path = destination;
  struct stat st {};
  if (destination.ends_with('/') || (::stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    const std::string_view name = last_component(source);
    if (name.empty()) return;
    final_path = join_path(destination, name);
  }
  if (path_within(final_path, source)) return;
  const auto already_exists = [&] {
    report("move", source, unicode::to_valid_utf8(final_path) + " already exists");
  };
  // A dangling link counts: it is something the move would replace.
  if (::lstat(final_path.c_str(), &st) == 0) return already_exists();
  const std::string source_parent(parent_path(source));
  const std::string final_parent(parent_path(final_path));
  if (source_parent.empty() || final_parent.empty()) return;
  if (auto r = os::create_dirs(final_parent); !r) return report("move", source, os::error_text(r.error()));
  if (auto r = os::rename_no_replace(source, final_path); !r) {
    if (r.error().code == EEXIST) return already_exists();
    return report("move", source, os::error_text(r.error()));
  }
  if (path_within(final_path, tree.root()))
    tree.move_known(source, final_path, cx);
  else
    tree.forget_subtree(source);
  if (final_parent != source_parent) tree.load_dir(source_parent, cx);
  tree.reveal_made(final_path, cx);
}

}  // namespace zelta::tree
