#pragma once
// Knowing that zelta has handled what a shell printed, for the window tests.
// A file the shell wrote says only that the shell got that far: zelta reads
// the shell's output on its own thread and handles the marks in it (a
// command's start and end, the directory report of the prompt) later on its
// UI thread, and a loaded machine can put a second between the two. The
// pane answers a colour query on the UI thread, in order with those marks,
// so once the shell has read the answer, every mark it printed before the
// query has been handled.

#include <filesystem>
#include <string>

#include "support/poll.hpp"

namespace zelta::test {

// A bash command line that asks the terminal for its background colour and
// writes the colour part of the answer ("rgb:...") to `path`.
inline std::string colour_query_line(const std::filesystem::path& path) {
  return "printf '\\e]11;?\\a'; IFS= read -rs -d $'\\a' -t 60 answer; echo \"${answer#*;}\" > '" +
         path.string() + "'";
}

// Whether the answer of colour_query_line(path) is there.
inline bool colour_answered(const std::filesystem::path& path) { return slurp(path).starts_with("rgb:"); }

}  // namespace zelta::test
