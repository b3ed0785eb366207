/*
 * Shapes a text at layout and breaks it into rows both to measure it and again to paint it at the
 * width the box really got. request_layout splits the text at newlines, shapes each paragraph and
 * hands the lines to a measure function; paint reuses them, so it must come after. Paint also
 * writes the rows to the layout handle, from which TextLayout converts between points and byte
 * offsets. CaretText builds on that order: it sets the scroll, paints its text, then reads the
 * caret's place from the layout just written.
 */
#include "ui/text_element.hpp"

#include <algorithm>
#include <cmath>

#include "ui/app.hpp"
#include "ui/text/line_wrap.hpp"
#include "ui/text_row.hpp"
#include "ui/window.hpp"

namespace ui {
namespace {

constexpr std::string_view ellipsis = "\xe2\x80\xa6";  // U+2026

// The runs that cover bytes [begin, end) of the text, cut to fit.
std::vector<TextRun> slice_runs(const std::vector<TextRun>& runs, std::size_t begin, std::size_t end) {
  std::vector<TextRun> out;
  std::size_t at = 0;
  for (const TextRun& r : runs) {
    // Overlap of the run with the range: runs of 5 and 5 bytes cut to [3, 8) give pieces of 2 and
    // 3.
    const std::size_t from = std::max(at, begin), to = std::min(at + r.length, end);
    if (from < to) {
      TextRun piece = r;
      piece.length = to - from;
      out.push_back(std::move(piece));
    }
    at += r.length;
  }
  // An empty range (a blank line) or one past the last run still needs a font, so it takes the
  // last run's style, possibly with length 0.
  if (out.empty() && !runs.empty()) {
    TextRun last = runs.back();
    last.length = end - begin;
    out.push_back(std::move(last));
  }
  return out;
}

struct RowSpan {
  std::size_t paragraph, begin, end;
};

std::vector<RowSpan> rows_at(const std::vector<Text::Paragraph>& paragraphs, std::optional<float> width,
                             std::span<const std::string> break_after) {
  std::vector<RowSpan> rows;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const ShapedLine& line = *paragraphs[p].line;
    std::vector<std::size_t> breaks;
    if (width) breaks = wrap_line(line, *width, break_after);
    std::size_t begin = 0;
    for (std::size_t b : breaks) {
      rows.push_back({p, begin, b});
      begin = b;
    }
    // What follows the last break is a row too, even when empty, so a blank line keeps its height.
    // Breaks at 4 and 9 in 12 bytes give [0, 4), [4, 9) and [9, 12).
    rows.push_back({p, begin, line.len()});
  }
  return rows;
}

float row_width(const ShapedLine& line, std::size_t begin, std::size_t end) {
  // Spaces hanging at the end of a wrapped row take no room.
  while (end > begin && line.text[end - 1] == ' ') --end;
  return line.x_for_index(end) - line.x_for_index(begin);
}

float longest_word(const std::vector<Text::Paragraph>& paragraphs) {
  float longest = 0;
  for (const auto& p : paragraphs) {
    const ShapedLine& line = *p.line;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.len(); ++i) {
      // The end of the line closes the last word. Bytes can be scanned one by one, as a space
      // never occurs inside a UTF-8 sequence.
      if (i == line.len() || line.text[i] == ' ') {
        longest = std::max(longest, line.x_for_index(i) - line.x_for_index(start));
        start = i + 1;
      }
    }
  }
  return longest;
}

}  // namespace

LayoutId Text::request_layout(Window& window, App&) {
  const TextStyle& style = window.text_style();
  if (runs_.empty()) {
    TextRun run;
    run.length = text_.size();
    run.font = style.font();
    run.color = style.color;
    runs_.push_back(std::move(run));
  }
  // A run that names no family is drawn in the inherited one, with its
  // features, so styled text (a match in bold, a selection) keeps the font
  // the user chose.
  for (TextRun& run : runs_) {
    if (!run.font.family.empty()) continue;
    run.font.family = style.family;
    run.font.features = style.features;
  }
  paragraphs_ = std::make_shared<std::vector<Paragraph>>();
  TextShaper& shaper = window.text_shaper();
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text_.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text_.size() : nl;
    const auto runs = slice_runs(runs_, start, end);
    // The newline belongs to no paragraph: "a\nb" gives offsets 0 and 2, and a text ending in a
    // newline gets an empty last paragraph.
    paragraphs_->push_back(
        {start, shaper.shape_line(std::string_view(text_).substr(start, end - start), style.size_px, runs)});
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  line_height_ = style.line_height();
  LayoutStyle layout;
  const bool truncate = truncate_, wrap_anywhere = wrap_anywhere_, unwrapped = unwrapped_;
  return window.request_measured_layout(
      layout, [paragraphs = paragraphs_, line_height = line_height_, truncate, wrap_anywhere, unwrapped,
               break_after = break_after_](
                  std::optional<float> width, std::optional<float>, AvailableSpace aw, AvailableSpace) {
        float widest = 0;
        for (const auto& p : *paragraphs) widest = std::max(widest, p.line->width);
        if (truncate || unwrapped) {
          const float limit = width ? *width : aw.kind == AvailableSpace::Kind::Definite ? aw.value : widest;
          const float rows = truncate ? 1.0f : static_cast<float>(paragraphs->size());
          // Answering 0 for min-content lets the box shrink below the text; otherwise a 300 px
          // line offered 200 px takes 200.
          return Size{aw.kind == AvailableSpace::Kind::MinContent ? 0 : std::min(widest, limit), line_height * rows};
        }
        std::optional<float> wrap = width;
        if (!wrap && aw.kind == AvailableSpace::Kind::Definite) wrap = aw.value;
        // At width 0 every row holds one character: the widest one is the minimum.
        if (!wrap && aw.kind == AvailableSpace::Kind::MinContent)
          wrap = wrap_anywhere ? 0.0f : longest_word(*paragraphs);
        if (wrap && *wrap >= widest) wrap.reset();
        const auto rows = rows_at(*paragraphs, wrap, break_after);
        float w = 0;
        for (const auto& r : rows) w = std::max(w, row_width(*(*paragraphs)[r.paragraph].line, r.begin, r.end));
        // Rounded up to a 64th of a pixel, so the box does not come out narrower than its widest
        // row, which could make paint wrap once more: 100.01 becomes 100.015625.
        return Size{std::ceil(w * 64) / 64, line_height * static_cast<float>(rows.size())};
      });
}

void Text::paint(Bounds bounds, Window& window, App&) {
  if (id_) window.push_element_id(*id_);
  const TextStyle& style = window.text_style();
  TextShaper& shaper = window.text_shaper();
  // A copy of the list, sharing the lines: truncation below replaces entries here, while
  // paragraphs_ keeps the first line alive for the reference to it.
  std::vector<Paragraph> paragraphs = *paragraphs_;
  std::string shown = text_;
  if (truncate_ && !paragraphs.empty()) {
    // One line: the first paragraph, cut to fit with an ellipsis.
    const ShapedLine& line = *paragraphs[0].line;
    const auto suffix = shaper.shape_line(ellipsis, style.size_px, slice_runs(runs_, 0, 1));
    const std::size_t start = cut_start_ ? truncate_line_start(line, bounds.size.width, suffix->width) : 0;
    // With more paragraphs after it, a first line that fits together with the ellipsis is kept
    // whole and still gets one, since cut is then below text_.size(): "ab\ncd" shows as "ab…".
    const std::size_t cut = paragraphs.size() > 1 && line.width + suffix->width <= bounds.size.width
                                ? line.len()
                                : truncate_line(line, bounds.size.width, suffix->width);
    if (cut_start_ && start > 0) {
      shown = std::string(ellipsis) + line.text.substr(start);
      auto runs = slice_runs(runs_, start, line.len());
      // The ellipsis's 3 bytes join the first run, so the runs after it still start at their own
      // characters.
      if (!runs.empty()) runs.front().length += ellipsis.size();
      else runs = slice_runs(runs_, 0, ellipsis.size());
      paragraphs = {{0, shaper.shape_line(shown, style.size_px, runs)}};
    } else if (cut_start_) {
      shown = line.text;
      paragraphs.resize(1);
    } else if (cut < text_.size()) {
      shown = line.text.substr(0, cut) + std::string(ellipsis);
      auto runs = slice_runs(runs_, 0, cut);
      if (!runs.empty()) runs.back().length += ellipsis.size();
      else runs = slice_runs(runs_, 0, ellipsis.size());
      paragraphs = {{0, shaper.shape_line(shown, style.size_px, runs)}};
    } else {
      shown = line.text;
      paragraphs.resize(1);
    }
  }
  std::optional<float> wrap;
  if (!truncate_ && !unwrapped_) wrap = bounds.size.width;
  const auto rows = rows_at(paragraphs, wrap, break_after_);
  TextLayout layout;
  layout.line_height = line_height_;
  const float x = bounds.origin.x - (unwrapped_ ? scroll_x_ : 0.0f);
  float y = bounds.origin.y;
  for (const RowSpan& r : rows) {
    const ShapedLine& line = *paragraphs[r.paragraph].line;
    paint_text_row(window, line, r.begin, r.end, {x, y}, line_height_);
    layout.rows.push_back({paragraphs[r.paragraph].line, r.begin, r.end, paragraphs[r.paragraph].offset, {x, y}});
    y += line_height_;
  }
  window.record_element({id_ ? window.element_path() : std::string(), bounds, shown, false});
  if (handle_) *handle_ = std::move(layout);
  if (id_) window.pop_element_id();
}

std::optional<std::size_t> TextLayout::index_for_point(Point p) const {
  for (const Row& r : rows) {
    if (p.y < r.origin.y || p.y >= r.origin.y + line_height) continue;
    // Positions in the line count from the paragraph's start: if the row starts at x 120 there and
    // at 10 in the window, a point at 35 is 145.
    const float x = p.x - r.origin.x + r.line->x_for_index(r.begin);
    auto i = r.line->index_for_x(x);
    // Past either end of the row, or on a character that belongs to another row.
    if (!i || *i < r.begin || *i >= r.end) return std::nullopt;
    return r.text_offset + *i;
  }
  return std::nullopt;
}

namespace {

// How far a field's row is scrolled left, from one frame to the next.
struct FieldScroll {
  float x = 0;
};

// The scroll that shows the caret at `caret` (x on the row) in a field
// `width` wide, moved from `last` no further than it must: none while the
// row fits, and never past the row's end plus room for the caret there, so
// a row made shorter does not leave the field half empty.
float field_scroll(float last, float caret, float row, float width) {
  if (row <= width) return 0;
  // Caret past the right edge: with a 200 px row, a 100 px field and the caret at 150, a scroll of
  // 0 becomes 51.5. The next line handles the left edge: the caret then moving to 30 pulls the
  // scroll back to 30.
  float x = std::max(last, caret + caret_width_px - width);
  x = std::min(x, caret);
  return std::clamp(x, 0.0f, row + caret_width_px - width);
}

}  // namespace

void CaretText::paint(Bounds bounds, Window& window, App& app) {
  const std::vector<Text::Paragraph>* paragraphs = text_.paragraphs_.get();
  if (paragraphs != nullptr && !paragraphs->empty()) {
    const ShapedLine& row = *paragraphs->front().line;
    const auto state = window.element_state<FieldScroll>();
    state->x = field_scroll(state->x, row.x_for_index(std::min(caret_, row.len())), row.width, bounds.size.width);
    text_.scroll_x_ = state->x;
  }
  // Needs scroll_x_ set above and refills layout_, so the position read next already includes the
  // scroll.
  text_.paint(bounds, window, app);
  const auto at = layout_->position_for_index(caret_);
  if (!at) return;
  Quad bar;
  bar.bounds = Bounds{*at, {caret_width_px, layout_->line_height}};
  bar.background = color_;
  window.paint_quad(bar);
}

std::size_t TextLayout::closest_index_for_point(Point p) const {
  if (rows.empty()) return 0;
  const Row* row = &rows.front();
  // Rows run top to bottom, so the last one starting at or above the point wins; for a point above
  // them all the first stays.
  for (const Row& r : rows)
    if (p.y >= r.origin.y) row = &r;
  const float x = p.x - row->origin.x + row->line->x_for_index(row->begin);
  const std::size_t i = std::clamp(row->line->closest_index_for_x(x), row->begin, row->end);
  return row->text_offset + i;
}

std::optional<Point> TextLayout::position_for_index(std::size_t index) const {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    const std::size_t begin = r.text_offset + r.begin, end = r.text_offset + r.end;
    const bool last_of_paragraph = k + 1 == rows.size() || rows[k + 1].text_offset != r.text_offset;
    // A wrap point is both the end of one row and the start of the next, and goes to the next:
    // with rows [0, 6) and [6, 11), index 6 is on the second, as is 11, its paragraph's end.
    if (index < begin || index > end || (index == end && !last_of_paragraph)) continue;
    const float x = r.line->x_for_index(index - r.text_offset) - r.line->x_for_index(r.begin);
    return Point{r.origin.x + x, r.origin.y};
  }
  return std::nullopt;
}

}  // namespace ui
