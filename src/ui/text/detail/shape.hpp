#pragma once
// Shaping one line: splits runs where the face changes, shapes each piece
// with HarfBuzz and builds the caret stops.

#include <span>
#include <string_view>

#include "ui/text/shaped_line.hpp"
#include "ui/text/text_run.hpp"

typedef struct hb_buffer_t hb_buffer_t;

namespace ui::detail {

class FaceStore;

ShapedLine shape_text(FaceStore& store, hb_buffer_t* buffer, std::string_view text, float font_size,
                      std::span<const TextRun> runs);

// Characters that stay in the face of the character before them: marks,
// joiners, variation selectors, emoji modifiers and tags.
bool joins_previous(char32_t ch);

}  // namespace ui::detail
