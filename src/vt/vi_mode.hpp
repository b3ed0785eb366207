#pragma once
// Motions of the vi-mode (copy mode) cursor.

#include <cstdint>

namespace vt {

enum class ViMotion : std::uint8_t {
  Up,
  Down,
  Left,
  Right,
  First,           // column 0 of the logical line
  Last,            // last column of the logical line
  FirstOccupied,   // first non-blank cell of the logical line
  High,            // top visible line
  Middle,          // middle visible line
  Low,             // bottom visible line
  SemanticLeft,    // start of the previous word (words end at the separators)
  SemanticRight,   // start of the next word
  SemanticLeftEnd,   // end of the previous word
  SemanticRightEnd,  // end of the current or next word
  WordLeft,        // the same, with words separated by blanks only
  WordRight,
  WordLeftEnd,
  WordRightEnd,
  Bracket,         // the bracket matching the one under the cursor
  ParagraphUp,     // the previous empty line
  ParagraphDown,   // the next empty line
};

class Term;
struct Point;

// Where `motion` takes a vi cursor at `from` on the terminal's content.
Point apply_vi_motion(const Term& term, Point from, ViMotion motion);

}  // namespace vt
