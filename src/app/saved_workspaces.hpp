#pragma once
// Pinned workspaces in ~/.cache/zelta/workspaces.json: the writer (version
// 3, two-space layout, ratios as their shortest float text), the cleaning
// of what the reader found into records a window can restore, and the file
// itself: loading with its backups and its corrupt copy, saving through a
// unique temporary file, and deleting only a file this window owns. Every
// failure is silent; none leaves a half-written file.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/saved_records.hpp"

namespace zelta::app {

inline constexpr std::uint32_t workspaces_file_version = 3;

// The file's text: version 3 and these workspaces, members in record order,
// "title", "command" and "on_exit" only when they hold something, every
// string valid UTF-8 (a malformed byte becomes U+FFFD), no final newline.
std::string write_workspaces_json(const std::vector<RawWorkspace>& workspaces);

// Makes a read file restorable: in every layout, splits without children
// go, a split of one child becomes that child, ratios are normalised, a
// pane without a command gets the policy "shell"; then
// tabs without a leaf go (the active tab index follows its tab), and
// workspaces without a tab.
void clean_saved_workspaces(std::vector<RawWorkspace>& workspaces);

// What identifies the file as one version of it: a file another window
// wrote since has another stamp.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified_ns = 0;
  off_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// ~/.cache/zelta/workspaces.json ($HOME, else the user database); none
// without a home directory.
std::optional<std::filesystem::path> workspaces_json_path();

struct LoadedWorkspaces {
  std::vector<RawWorkspace> workspaces;  // cleaned; empty when nothing restores
  std::optional<FileStamp> stamp;        // of the file read, when it gave workspaces
  bool unreadable = false;               // something is there that could not be read
};

// Reads the file. Missing or unreadable: nothing, the file left alone
// (`unreadable` set when something is there). Not UTF-8 or unreadable as
// workspaces: renamed to workspaces.json.corrupt.
// Versions below 3 leave a copy workspaces.json.v{N}.bak (mode 0600,
// created once, never overwritten).
LoadedWorkspaces load_workspaces(const std::filesystem::path& path);

// Writes the workspaces (mode 0600, through a unique temporary file,
// flushed to disk when `durable`) and returns the new file's stamp; none
// when the write failed (the old file is then whole). With no workspaces
// the file is deleted instead, but only when its stamp is `owned`: a file
// this window did not restore or write last is left alone. Nor is a file
// that is not `owned` replaced when it cannot be read (none is returned).
std::optional<FileStamp> save_workspaces_file(const std::filesystem::path& path,
                                              const std::vector<RawWorkspace>& workspaces,
                                              const std::optional<FileStamp>& owned, bool durable = true);

}  // namespace zelta::app
