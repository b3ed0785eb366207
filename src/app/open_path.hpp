#pragma once
// Opening a path: the command texts that open it in $EDITOR at a line and
// column or show a picture inline, and the quoting they rest on. The root
// view's open_path (app/zelta.hpp) chooses between them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/environment.hpp"
#include "os/shell_quote.hpp"

namespace zelta::app {

struct TextPosition {
  std::uint32_t line = 0;
  std::optional<std::uint32_t> column;
};

// The notice for a name a shell must never see.
inline constexpr std::string_view control_characters_notice = "not opened: the name contains control characters";
inline constexpr std::string_view no_path_file_notice =
    "not opened: the name needs a path file for this shell, and it could not be written";
// {} is the folder's name.
inline constexpr std::string_view folder_notice = "{} is a folder: not opened in $EDITOR";
inline constexpr std::string_view revealed_notice =
    "shell integration is off, so Zelta can't ask the shell for $EDITOR \u2014 revealed in the tree instead";

using os::quote_path_for_prompt;
using os::shell_single_quote;

// "~" for `home` itself, "~/rest" inside it, else the path (invalid UTF-8
// replaced).
std::string tilde_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);

// A character below U+0020 or in U+007F..U+009F: typed at a prompt it would
// act as a key (^C, ^U, Enter) instead of being part of the name.
bool has_control_characters(std::string_view text);

// Whether the shell's file name is one that takes POSIX syntax: sh, bash,
// zsh, dash, ksh, mksh, pdksh, ash, yash, or one of them and "-" (bash-5.2).
bool is_posix_shell(std::string_view shell);

// How the shell names $EDITOR split into words at blanks, as
// "EDITOR='code --wait'" expects: "$EDITOR" in every POSIX shell but zsh,
// which keeps an unquoted parameter whole and so looked for a program
// called "code --wait"; there it is "${=EDITOR}".
std::string_view editor_word(std::string_view shell);

// The command that opens P (a path expression already quoted for the
// shell: a quoted path, "$1" or "$p") in $EDITOR (written as `editor`), at
// the position with the editor's own syntax or the template, else with
// xdg-open.
std::string editor_line_args(std::string_view p, const std::optional<TextPosition>& position,
                             const std::optional<std::string>& open_at_line, std::string_view editor = "$EDITOR");

// What the status bar calls the editor opened on `path`: the program's name
// as `open_at_line` gives it for a position, else as $EDITOR in `env` gives
// it (the shell that runs it has the same one unless its start-up files
// change it), or xdg-open, and the file's name with the line.
std::string editor_label(const os::Environment& env, std::string_view path, const std::optional<TextPosition>& position,
                         const std::optional<std::string>& open_at_line);

// Where paths wait for the wrapper that reads them: the cache directory's
// "edit" folder.
struct PathFiles {
  std::optional<std::filesystem::path> dir;  // none: no home directory
};

// The text for the user's shell that opens `path` in the editor. A shell
// that does not take POSIX syntax gets a /bin/sh wrapper, and a path with
// "!", "'" or "\" reaches it only through a path file that the wrapper reads
// and deletes; none when that file cannot be written.
std::optional<std::string> open_in_editor(std::string_view path, const std::optional<TextPosition>& position,
                                          std::string_view shell, const std::optional<std::string>& open_at_line,
                                          const PathFiles& files);

// Whether the file name ends in a picture extension (png, jpg, jpeg, gif,
// webp, bmp, any case) with something before the dot.
bool is_picture_name(std::string_view path);

// The /bin/sh script that shows "$1" inline, scaled to the pane when
// `too_big`, and waits for a key.
std::string picture_script(bool too_big);
// The text for the user's shell that runs the script on `path`, through a
// path file for a path with "!", "'" or "\" before a non-POSIX shell; none
// when that file cannot be written.
std::optional<std::string> picture_command(std::string_view path, bool too_big, std::string_view shell,
                                           const PathFiles& files);

}  // namespace zelta::app
