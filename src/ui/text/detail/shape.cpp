#include "ui/text/detail/shape.hpp"

#include <hb.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ui/text/detail/face_store.hpp"
#include "ui/text/detail/utf8.hpp"
#include "unicode/emoji.hpp"

namespace ui::detail {
namespace {

constexpr char32_t zero_width_joiner = 0x200d;
constexpr char32_t emoji_presentation_selector = 0xfe0f;
constexpr char32_t text_presentation_selector = 0xfe0e;

bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7f && ch < 0xa0); }

// Moves a run boundary that falls inside a UTF-8 sequence to its end.
std::size_t snap_to_char_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  const std::size_t start = char_start(text, pos);
  return start == pos ? pos : start + decode_utf8(text, start).length;
}

std::vector<TextRun> normalise_runs(std::string_view text, std::span<const TextRun> runs) {
  std::vector<TextRun> out;
  std::size_t pos = 0;
  for (const TextRun& run : runs) {
    if (pos >= text.size()) break;
    const std::size_t end = snap_to_char_end(text, pos + std::min(run.length, text.size() - pos));
    if (end == pos) continue;
    out.push_back(run);
    out.back().length = end - pos;
    pos = end;
  }
  if (pos < text.size() && !runs.empty()) {
    if (out.empty()) {
      out.push_back(runs.back());
      out.back().length = 0;
    }
    out.back().length += text.size() - pos;
  }
  return out;
}

struct ClusterStart {
  std::size_t index;
  float x;
};

struct LineBuilder {
  ShapedLine& line;
  std::vector<std::size_t> run_starts;
  std::vector<ClusterStart> clusters;
  float pen = 0;

  void add_metrics(FaceStore& store, FontId font) {
    const Face& face = store.face(font);
    hb_font_extents_t extents{};
    hb_font_get_h_extents(face.hb, &extents);
    const float scale = line.font_size / face.units_per_em;
    line.ascent = std::max(line.ascent, extents.ascender * scale);
    line.descent = std::max(line.descent, -extents.descender * scale);
  }

  // Which run holds byte `index`.
  std::uint32_t run_at(std::size_t index) const {
    auto it = std::upper_bound(run_starts.begin(), run_starts.end(), index);
    return static_cast<std::uint32_t>(it - run_starts.begin() - 1);
  }

  void shape_segment(FaceStore& store, hb_buffer_t* buffer, FontId font, const Font& run_font,
                     std::size_t start, std::size_t end) {
    const Face& face = store.face(font);
    hb_buffer_clear_contents(buffer);
    // The whole line goes in as context so clusters are byte offsets into it
    // and shaping at the segment's edges sees its neighbours.
    hb_buffer_add_utf8(buffer, line.text.data(), static_cast<int>(line.text.size()),
                       static_cast<unsigned>(start), static_cast<int>(end - start));
    hb_buffer_guess_segment_properties(buffer);
    // No bidirectional reordering yet: every segment is laid out left to right.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    std::vector<hb_feature_t> features;
    for (const FontFeature& f : run_font.features)
      features.push_back({HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value,
                          HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    hb_shape(face.hb, buffer, features.data(), static_cast<unsigned>(features.size()));

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    const float scale = line.font_size / face.units_per_em;
    std::optional<hb_codepoint_t> space;
    for (unsigned i = 0; i < count; ++i) {
      if (i == 0 || infos[i].cluster != infos[i - 1].cluster) clusters.push_back({infos[i].cluster, pen});
      hb_codepoint_t id = infos[i].codepoint;
      float advance = positions[i].x_advance * scale;
      // Control characters (a tab, a stray escape) have no glyph in any face;
      // they take the place of a space instead of drawing missing-glyph boxes.
      if (is_control(decode_utf8(line.text, infos[i].cluster).ch)) {
        if (!space) space = hb_font_get_nominal_glyph(face.hb, ' ', &id) ? id : 0;
        id = *space;
        advance = hb_font_get_glyph_h_advance(face.hb, id) * scale;
      }
      line.glyphs.push_back({id, font, pen + positions[i].x_offset * scale, -positions[i].y_offset * scale,
                             infos[i].cluster, run_at(infos[i].cluster), face.color});
      pen += advance;
    }
    add_metrics(store, font);
  }

  // Caret stops: every character boundary that does not split a base from
  // what joins it. A cluster of several characters (a ligature) is divided
  // evenly, the way editors place a caret inside "fi".
  void build_carets() {
    const std::string_view text = line.text;
    if (clusters.empty() || clusters.front().index > 0) clusters.insert(clusters.begin(), {0, 0});
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      const std::size_t start = clusters[k].index;
      const std::size_t end = k + 1 < clusters.size() ? clusters[k + 1].index : text.size();
      const float x0 = clusters[k].x;
      const float x1 = k + 1 < clusters.size() ? clusters[k + 1].x : line.width;
      const std::size_t first = line.carets.size();
      ClusterWalk walk;
      for (std::size_t pos = start; pos < end;) {
        const Decoded d = decode_utf8(text, pos);
        if (!walk.continues(d.ch) || pos == start) line.carets.push_back({pos, 0});
        pos += d.length;
      }
      const std::size_t n = line.carets.size() - first;
      for (std::size_t j = 0; j < n; ++j)
        line.carets[first + j].x = x0 + (x1 - x0) * static_cast<float>(j) / static_cast<float>(n);
    }
    line.carets.push_back({text.size(), line.width});
  }
};

}  // namespace

bool ClusterWalk::continues(char32_t ch) {
  const bool regional_indicator = ch >= 0x1f1e6 && ch <= 0x1f1ff;
  bool joins = after_joiner_ || ch == zero_width_joiner || (ch >= 0xfe00 && ch <= 0xfe0f) ||
               (ch >= 0xe0100 && ch <= 0xe01ef) || (ch >= 0x1f3fb && ch <= 0x1f3ff) ||
               (ch >= 0xe0020 && ch <= 0xe007f) || (regional_indicator && odd_regional_indicator_);
  if (!joins) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), ch)) {
      case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        joins = true;
        break;
      default:
        break;
    }
  }
  after_joiner_ = ch == zero_width_joiner;
  odd_regional_indicator_ = regional_indicator && !odd_regional_indicator_;
  return joins;
}

ShapedLine shape_text(FaceStore& store, hb_buffer_t* buffer, std::string_view text, float font_size,
                      std::span<const TextRun> runs) {
  ShapedLine line;
  line.text = std::string(text);
  line.font_size = font_size;
  line.runs = normalise_runs(text, runs);
  LineBuilder builder{line, {}, {}, 0};
  for (std::size_t start = 0; const TextRun& run : line.runs) {
    builder.run_starts.push_back(start);
    start += run.length;
  }

  // Runs that differ only in colour or decoration are shaped together, so a
  // ligature or a contextual form survives a colour change inside it.
  std::size_t span_start = 0;
  for (std::size_t r = 0; r < line.runs.size();) {
    const Font& span_font = line.runs[r].font;
    std::size_t span_end = span_start;
    for (; r < line.runs.size() && line.runs[r].font == span_font; ++r) span_end += line.runs[r].length;
    const std::optional<FontId> primary = store.font_id(span_font);
    if (!primary) {
      // No face at all: the span takes no space but keeps its caret stops.
      builder.clusters.push_back({span_start, builder.pen});
      span_start = span_end;
      continue;
    }
    std::size_t segment_start = span_start;
    FontId segment_font = *primary;
    ClusterWalk walk;
    for (std::size_t pos = span_start; pos < span_end;) {
      const Decoded d = decode_utf8(text, pos);
      const bool joins = walk.continues(d.ch) && pos != span_start;
      // U+FE0F after a character asks for its emoji form ("1", "#" and the
      // copyright sign are text by default), and characters that are emoji
      // by default (faces, flags) want it unless U+FE0E asks for text: look
      // for a colour face first.
      const char32_t next = pos + d.length < span_end ? decode_utf8(text, pos + d.length).ch : 0;
      const bool emoji_presentation =
          next == emoji_presentation_selector ||
          (next != text_presentation_selector && unicode::has_emoji_presentation(d.ch));
      const FontId font = joins || is_control(d.ch)
                              ? segment_font
                              : store.font_for_char(*primary, span_font, d.ch, emoji_presentation);
      if (pos != span_start && font != segment_font) {
        builder.shape_segment(store, buffer, segment_font, span_font, segment_start, pos);
        segment_start = pos;
      }
      segment_font = font;
      pos += d.length;
    }
    builder.shape_segment(store, buffer, segment_font, span_font, segment_start, span_end);
    builder.add_metrics(store, *primary);
    span_start = span_end;
  }
  // An empty line is still as tall as its font, for a caret or an empty row.
  if (line.runs.empty() && !runs.empty())
    if (auto font = store.font_id(runs.front().font)) builder.add_metrics(store, *font);
  line.width = builder.pen;
  builder.build_carets();
  return line;
}

}  // namespace ui::detail
