#pragma once
// Shaping one line: splits runs where the face changes, shapes each piece
// with HarfBuzz (or places it from the face's ASCII table) and builds the
// caret stops.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/text/font_id.hpp"
#include "ui/text/shaped_line.hpp"
#include "ui/text/text_run.hpp"

typedef struct hb_buffer_t hb_buffer_t;

namespace ui::detail {

class FaceStore;

// Printable ASCII (U+0020..U+007E) in a face whose shaping, with the
// features a Font asks for, never touches those glyphs: no substitution or
// positioning lookup of the plan can act on them in a buffer of ASCII alone,
// and every adjacent pair of them shapes to its nominal glyphs and
// advances. Such characters are their nominal glyph at their advance
// whatever their neighbours, so a span made of them alone is placed from
// the table without HarfBuzz.
struct AsciiTable {
  static constexpr char first = 0x20;
  static constexpr char last = 0x7e;
  struct Entry {
    GlyphId glyph = 0;
    std::int32_t advance = 0;  // font units
    bool plain = false;        // placed from the table
  };
  std::array<Entry, last - first + 1> entries;
  const Entry* find(char c) const {
    return c >= first && c <= last && entries[static_cast<std::size_t>(c - first)].plain
               ? &entries[static_cast<std::size_t>(c - first)]
               : nullptr;
  }
};

// The tables by face and features, built on first use. UI thread only.
class AsciiTables {
 public:
  // The table of `font`'s face with the features of `features_of`.
  const AsciiTable& get(FaceStore& store, FontId font, const Font& features_of);

 private:
  struct Entry {
    std::uint32_t face;
    std::vector<FontFeature> features;
    std::unique_ptr<AsciiTable> table;
  };
  std::vector<Entry> entries_;
};

// `ascii` null shapes every span with HarfBuzz. The runs become the line's.
ShapedLine shape_text(FaceStore& store, hb_buffer_t* buffer, AsciiTables* ascii, std::string_view text,
                      float font_size, std::vector<TextRun> runs);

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
