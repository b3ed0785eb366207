#pragma once
// The run channel: Zelta asks an integrated shell to run a command or change
// directory without typing at its prompt. The request goes into a file named
// by the pane's session id; a key sequence then makes the shell's widget read
// and delete it.

#include <filesystem>
#include <string>
#include <string_view>

namespace zelta::prompt {

// Writes a request of the "run" kind (`run` true) or the "cd" kind for the
// shell of `session`, replacing one not yet taken. The folders are 0700 and
// the file 0600 (command lines are nobody else's business), and the file
// appears whole through a rename, so a widget never reads half a request.
// False when `session` is not a plain file name or a write fails: the
// caller then types at the prompt instead.
bool write_run_request(const std::filesystem::path& cache_dir, bool run, std::string_view session,
                       std::string_view bytes);

// What Zelta types to run `command` at a shell's prompt without the run
// channel: Ctrl-E Ctrl-U, the command, a carriage return. Typed after text
// the user left unfinished, the command would become part of it
// ("rm -rf " + "cd '/x'"), so the line is emptied first, in a way that holds
// whether the shell edits lines itself or not:
// - bash, zsh, fish and busybox ash: Ctrl-E goes to the line's end and
//   Ctrl-U kills back to its start (zsh: the whole line); readline keeps the
//   text for Ctrl-Y.
// - dash and other shells that read in canonical mode: Ctrl-E is an ordinary
//   byte, and Ctrl-U is the terminal's VKILL, which erases the pending line,
//   that byte included.
// Ctrl-U alone keeps what lies right of the cursor in a line editor; Ctrl-A
// Ctrl-K reaches dash as two bytes glued to the command's first word after
// the user's text ("rm -rf " + "\1\13cd '/x'" removes /x).
// Not covered: vi insert modes take Ctrl-E as a character and kill only back
// to the cursor, so the rest of the line follows the command; a shell
// without line editing on a terminal with another VKILL (stty kill) keeps
// the line as typed.
std::string typed_command_line(std::string_view command);

}  // namespace zelta::prompt
