#pragma once
// The run channel: Zelta asks an integrated shell to run a command or change
// directory without typing at its prompt. The request goes into a file named
// by the pane's session id; a key sequence then makes the shell's widget read
// and delete it.

#include <filesystem>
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

}  // namespace zelta::prompt
