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

// Walks the characters of a text and says which ones continue the cluster
// of the one before (stay in its face, share its caret stop): marks,
// joiners and what follows a joiner, variation selectors, emoji modifiers,
// tags, and the second regional indicator of a flag.
class ClusterWalk {
 public:
  bool continues(char32_t ch);

 private:
  bool after_joiner_ = false;
  bool odd_regional_indicator_ = false;
};

}  // namespace ui::detail
