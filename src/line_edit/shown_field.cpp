/*
 * Turns a field's typed text into the text it draws, plus the map between the two. One pass of
 * shown_field fills the shown bytes, the character starts and the spans together. The caret and
 * clicks then go through the starts, and field_runs colours the spans.
 */
#include "line_edit/shown_field.hpp"

#include <algorithm>
#include <string_view>

#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"

namespace zelta::line_edit {

ShownField shown_field(const LineEdit& edit) {
  const std::string_view text = edit.text;
  // With no anchor both ends are 0, so no index is selected. The range is half-open: anchor 5 and
  // cursor 2 select characters 2, 3 and 4.
  const std::size_t lo = edit.anchor ? std::min(*edit.anchor, edit.cursor) : 0;
  const std::size_t hi = edit.anchor ? std::max(*edit.anchor, edit.cursor) : 0;
  ShownField out;
  out.text.reserve(text.size());
  std::size_t index = 0;
  for (std::size_t i = 0; i < text.size(); ++index) {
    const unicode::Decoded d = unicode::decode_utf8(text, i);
    const std::string stand_in = unicode::stand_in(text, i, true);
    const std::size_t begin = out.text.size();
    out.starts.push_back(begin);
    if (stand_in.empty())
      out.text.append(text.substr(i, d.length));
    else
      out.text += stand_in;
    i += d.length;
    const ShownSpan span{begin, out.text.size(), index >= lo && index < hi, !stand_in.empty()};
    if (!out.spans.empty() && out.spans.back().selected == span.selected &&
        out.spans.back().stand_in == span.stand_in)
      out.spans.back().end = span.end;
    else
      out.spans.push_back(span);
  }
  out.starts.push_back(out.text.size());
  return out;
}

std::size_t ShownField::byte_of(std::size_t character) const {
  return starts.empty() ? 0 : starts[std::min(character, starts.size() - 1)];
}

std::size_t ShownField::character_at(std::size_t byte) const {
  if (starts.size() < 2) return 0;
  // The last character beginning at or before `byte`.
  const auto after = std::upper_bound(starts.begin(), starts.end(), byte);
  // The first start is 0, so `after` is past the beginning and the subtraction cannot wrap.
  const std::size_t c = static_cast<std::size_t>(after - starts.begin()) - 1;
  if (c + 1 >= starts.size()) return c;
  // A tie goes to the earlier boundary: with starts 0, 1, 9, byte 5 gives character 1 and byte 6
  // gives 2.
  return byte - starts[c] > starts[c + 1] - byte ? c + 1 : c;
}

std::vector<ui::TextRun> field_runs(const ShownField& field, const FieldColors& colors) {
  std::vector<ui::TextRun> runs;
  const bool plain = field.spans.size() == 1 && !field.spans[0].selected && !field.spans[0].stand_in;
  if (plain) return runs;
  for (const ShownSpan& span : field.spans) {
    ui::TextRun r;
    r.length = span.end - span.begin;
    r.color = span.selected && colors.selected_text ? *colors.selected_text
              : span.stand_in                       ? colors.stand_in
                                                    : colors.text;
    if (span.selected) r.background = colors.selected_background;
    runs.push_back(r);
  }
  return runs;
}

}  // namespace zelta::line_edit
