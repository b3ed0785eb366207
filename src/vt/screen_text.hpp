#pragma once
// Plain-text dumps of a terminal's rows, for the replay tool, tests and
// comparisons with other emulators.

#include <string>

namespace vt {

class Term;

struct DumpOptions {
  bool scrollback = false;   // include the history above the screen
  bool attributes = false;   // add a line of attribute codes under each row
};

// One row a line, wide characters once, combining characters after their
// base, trailing blanks trimmed; each line ends with '\n'.
std::string screen_text(const Term& term, DumpOptions options = {});

}  // namespace vt
