#pragma once
// What a one-line field draws for its LineEdit. The characters that would
// draw nothing or act on the line are written out the way the lists write
// them (unicode::stand_in: control pictures, "<U+XXXX>" for C1 controls and
// the invisible format characters), so a pasted right-to-left override
// cannot make the field read as something else; the field's text itself is
// never changed, since it is what is typed, stored and run. A stand-in is
// several shown characters for one typed one, so the caret, the selection
// and a click go through the map kept here.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "line_edit/line_edit.hpp"
#include "ui/color.hpp"
#include "ui/text/text_run.hpp"

namespace zelta::line_edit {

// Shown bytes begin … end−1, drawn one way.
struct ShownSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool selected = false;
  bool stand_in = false;  // drawn dim, as the lists draw them
  friend bool operator==(const ShownSpan&, const ShownSpan&) = default;
};

struct ShownField {
  std::string text;
  // The shown byte where each character of the field's text begins, and
  // one more entry, text.size().
  std::vector<std::size_t> starts;
  // In order, covering `text`; neighbours differ.
  std::vector<ShownSpan> spans;

  // Where the caret before character `character` goes; past the end, the end.
  std::size_t byte_of(std::size_t character) const;
  // The character boundary nearest shown byte `byte`: a click inside a
  // stand-in puts the caret before or after the whole of it.
  std::size_t character_at(std::size_t byte) const;
};

// Invalid UTF-8 is kept byte for byte, as the field draws it today.
ShownField shown_field(const LineEdit& edit);

// What a field draws its shown text in.
struct FieldColors {
  ui::Hsla text;
  ui::Hsla stand_in;                      // dim, as the lists draw them
  std::optional<ui::Hsla> selected_text;  // none: selected text keeps its colour
  ui::Hsla selected_background;
};

// The runs that colour `field`'s shown text, in the field's own font; none
// when all of it is drawn in `colors.text` (nothing selected, no stand-ins,
// or no text).
std::vector<ui::TextRun> field_runs(const ShownField& field, const FieldColors& colors);

}  // namespace zelta::line_edit
