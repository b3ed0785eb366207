#pragma once
// Where a window's first pane and its file tree start.

#include <filesystem>
#include <optional>
#include <string>

namespace zelta::app {

// The first rule that gives a directory:
//  1. `directory`, given by the window's opener, as it is;
//  2. the command line's directory when it is an existing directory (one
//     that is not skips straight to the home directory);
//  3. `current_dir` when it is an existing directory other than "/" (a
//     desktop launcher starts programs in "/", which nobody means);
//  4. `home`;
//  5. "/".
std::string choose_start_directory(const std::optional<std::string>& directory,
                                   const std::optional<std::string>& command_line_directory,
                                   const std::optional<std::string>& current_dir,
                                   const std::optional<std::string>& home);

// The same with this process's current directory and the user's home ($HOME,
// else the user database's entry).
std::string choose_start_directory(const std::optional<std::string>& directory,
                                   const std::optional<std::string>& command_line_directory);

// What to tell the user when the command line named a directory the window
// could not start in (none, or a file): "no such directory: /x, started in
// ~". Nothing when none was named or it is a directory. `chosen` is where
// the window started instead; with `restored` the saved workspaces opened
// in their own directories, so no place is named.
std::optional<std::string> start_directory_notice(const std::optional<std::string>& command_line_directory,
                                                  const std::string& chosen,
                                                  const std::optional<std::filesystem::path>& home,
                                                  bool restored = false);

// The start-directory notice is the first window's alone: every later
// window reads the same command line, and would name again a start that
// happened long before.
class FirstWindowNotice {
 public:
  // The notice for a window that opens now; `opener_directory` is the one its
  // opener gave, when it gave one (the command line did not choose it).
  std::optional<std::string> take(const std::optional<std::string>& opener_directory,
                                  const std::optional<std::string>& command_line_directory,
                                  const std::string& chosen, const std::optional<std::filesystem::path>& home,
                                  bool restored);

 private:
  bool taken_ = false;
};

}  // namespace zelta::app
