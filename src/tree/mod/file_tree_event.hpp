#pragma once
// What the file tree asks of its window. The tree never reaches into the
// root view: opening files, changing a shell's directory, inserting a path,
// name prompts and giving the focus back leave it as one of these events.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zelta::tree {

enum class TreePromptKind : std::uint8_t { Add, Rename, Move };

// A name prompt the tree wants opened: its field's start (selection anchor,
// text, cursor as a character index), what confirming it does, and its
// title and hint.
struct TreePrompt {
  std::optional<std::size_t> anchor;
  std::string text;
  std::size_t cursor = 0;
  TreePromptKind kind = TreePromptKind::Add;
  std::string target;  // the directory to add in, or the path to rename or move
  std::string title;
  std::string_view hint;  // a constant text
};

namespace tree_event {
struct Prompt { TreePrompt prompt; };
struct Open { std::string path; };
struct Preview { std::string path; };
struct RootPicked { std::string path; };   // the user re-rooted by hand
struct RootChanged { std::string path; };  // set_root finished, for any reason
struct InsertPath { std::string path; bool absolute = false; };
struct CdHere { std::string path; };
struct FocusTerminal {};
// A reveal stopped at an entry that gets no row, so the reveal ends and the
// user is told which one and why.
enum class NotShown : std::uint8_t {
  PastCap,      // its folder's listing dropped it at the cap
  IgnoreFile,   // a .ignore file of its folder leaves it out
  NeverListed,  // a name the listing skips (".DS_Store", not UTF-8)
  Unlisted,     // missing from a listing for no known reason (unreadable, or newer)
  Hidden,       // its name starts with "." and hidden entries are not shown
};
struct NotListed {
  std::string path;
  NotShown why = NotShown::PastCap;
};
}  // namespace tree_event

using FileTreeEvent = std::variant<tree_event::Prompt, tree_event::Open, tree_event::Preview,
                                   tree_event::RootPicked, tree_event::RootChanged, tree_event::InsertPath,
                                   tree_event::CdHere, tree_event::FocusTerminal, tree_event::NotListed>;

}  // namespace zelta::tree
