// The renderer's event loop and block layout: prefixes, blank lines between
// blocks, paragraphs wrapped to the available width.

#include "markdown/renderer.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "markdown/html.hpp"
#include "markdown/sgr.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {

namespace {

// In `WhileTagOpen` mode lines are centred only while `centre_until` holds a value; `On` centres
// regardless of it and `Off` ignores it.
bool centred(const MarkdownRenderer& r) {
  return r.centre_mode == CentreMode::On || (r.centre_mode == CentreMode::WhileTagOpen && r.centre_until);
}

// The debt is a flag, so several blocks ending together still owe one line, and it is dropped at
// the top of the page, which therefore never opens with a blank line. Only entries that have
// already written their `first` show here: a list marker or quote not yet begun must not leave its
// indent on the line above it.
void write_blank_if_owed(MarkdownRenderer& r) {
  if (!r.blank_pending) return;
  r.blank_pending = false;
  if (r.out.empty()) return;
  std::string blank;
  for (const PrefixEntry& e : r.prefixes)
    if (e.used) blank += e.rest;
  r.out += base::trim_end(blank);
  r.out += '\n';
}

void write_line(MarkdownRenderer& r, std::string_view line, std::size_t avail, bool centre) {
  for (PrefixEntry& e : r.prefixes) {
    r.out += e.used ? e.rest : e.first;
    e.used = true;
  }
  if (centre) {
    const std::size_t w = display_width(line);
    if (w < avail) r.out.append((avail - w) / 2, ' ');
  }
  r.out += line;
  r.out += '\n';
}

// Finds the innermost open list item, even when quotes or definitions are open inside it. The
// pointer goes into `prefixes`, so it must not be kept across a push or pop.
PrefixEntry* topmost_item(MarkdownRenderer& r) {
  for (auto it = r.prefixes.rbegin(); it != r.prefixes.rend(); ++it)
    if (it->list_item) return &*it;
  return nullptr;
}

// Once one entry is hidden, later ones must be hidden as well: the hidden ones are the top of the
// stack, and `pop_prefix` takes them off first.
void push_prefix(MarkdownRenderer& r, PrefixEntry entry) {
  if (r.prefixes.size() >= max_open_entries || r.hidden_prefixes > 0) {
    ++r.hidden_prefixes;
    return;
  }
  r.prefixes.push_back(std::move(entry));
}

// Pops the top entry; false when it was one past the cap (or none was open).
bool pop_prefix(MarkdownRenderer& r) {
  if (r.hidden_prefixes > 0) {
    --r.hidden_prefixes;
    return false;
  }
  if (r.prefixes.empty()) return false;
  r.prefixes.pop_back();
  return true;
}

// The flush has to come before the pop, or the block's last text would be written without its own
// prefix.
void end_block_entry(MarkdownRenderer& r) {
  flush_paragraph(r);
  pop_prefix(r);
  r.blank_pending = true;
}

// The title closes its own styles, because it is emitted directly and never enters the `styles`
// stack.
std::string alert_title(Alert alert) {
  switch (alert) {
    case Alert::Note: return std::string(sgr::bold) + std::string(sgr::blue) + "Note" + std::string(sgr::reset);
    case Alert::Tip: return std::string(sgr::bold) + std::string(sgr::green) + "Tip" + std::string(sgr::reset);
    case Alert::Important:
      return std::string(sgr::bold) + std::string(sgr::magenta) + "Important" + std::string(sgr::reset);
    case Alert::Warning:
      return std::string(sgr::bold) + std::string(sgr::yellow) + "Warning" + std::string(sgr::reset);
    case Alert::Caution: return std::string(sgr::bold) + std::string(sgr::red) + "Caution" + std::string(sgr::reset);
    case Alert::None: break;
  }
  return {};
}

// Levels 1 to 3 join two codes in one string. It is pushed as a single stack entry, so the single
// `pop_style` at the heading's end closes both.
std::string_view heading_style(int level) {
  switch (level) {
    case 1: return "\x1b[1m\x1b[4m";
    case 2: return "\x1b[1m\x1b[36m";
    case 3: return "\x1b[1m\x1b[33m";
    default: return sgr::bold;
  }
}

// An outermost item is indented by two columns; a nested one is not, since the enclosing item's
// `rest` already moves it right. `rest` is as wide as the marker, so wrapped text lines up: "  9.
// " gives 5 spaces and "  10. " gives 6. The nesting test must run before the push, or the item
// would find itself.
void start_item(MarkdownRenderer& r) {
  std::string marker = "\u2022 ";
  if (!r.lists.empty() && r.lists.back().ordered) {
    marker = std::to_string(r.lists.back().next) + ". ";
    ++r.lists.back().next;  // wraps past 2^64 - 1 like any counter
  }
  const bool nested = topmost_item(r) != nullptr;
  PrefixEntry e;
  e.first = (nested ? "" : "  ") + marker;
  e.rest.assign(display_width(e.first), ' ');
  e.list_item = true;
  push_prefix(r, std::move(e));
}

// Rewrites the bullet in `first`, so it has an effect only before the item's first line is
// written. When entries are hidden, the current item may be one of them and the topmost visible
// item is an outer one, which must keep its own marker. An ordered item has no bullet and keeps
// its number.
void mark_task(MarkdownRenderer& r, bool checked) {
  PrefixEntry* item = r.hidden_prefixes > 0 ? nullptr : topmost_item(r);
  if (!item) return;
  const std::string_view bullet = "\u2022";
  const std::string_view box = checked ? "\u2611" : "\u2610";
  for (std::size_t at = item->first.find(bullet); at != std::string::npos; at = item->first.find(bullet, at))
    item->first.replace(at, bullet.size(), box);
}

// The code is sanitised before it joins `pending`, so an ESC inside it shows as a symbol instead
// of starting a sequence.
void inline_code(MarkdownRenderer& r, std::string_view code) {
  const std::string text = sanitize_text(code);
  push_style(r, sgr::cyan);
  r.pending += text;
  pop_style(r);
}

// The start of one of these writes out whatever `pending` still holds, so an item's text comes
// before a list nested in it. `Rule` is not listed because its own case flushes.
bool starts_block(EventKind k) {
  switch (k) {
    case EventKind::ParagraphStart:
    case EventKind::HeadingStart:
    case EventKind::QuoteStart:
    case EventKind::CodeStart:
    case EventKind::HtmlStart:
    case EventKind::ListStart:
    case EventKind::ItemStart:
    case EventKind::FootnoteDefStart:
    case EventKind::DefListStart:
    case EventKind::DefTitleStart:
    case EventKind::DefStart:
    case EventKind::TableStart:
    case EventKind::MetadataStart:
      return true;
    default:
      return false;
  }
}

// The raw path, for HTML inside a rewritten segment: the block shows as one
// paragraph of its sanitized text, so a segment never recurses further.
void end_raw_html_block(MarkdownRenderer& r) {
  const std::string html = std::move(r.html);
  r.html.clear();
  r.pending += sanitize_text(base::trim(html));
  flush_paragraph(r);
  r.blank_pending = true;
}

// The flush runs before the switch, so earlier text is written under the prefixes that were open
// when it was collected, not under the one this event is about to push.
void handle(MarkdownRenderer& r, const Event& ev, bool nested) {
  if (starts_block(ev.kind)) flush_paragraph(r);
  switch (ev.kind) {
    case EventKind::ParagraphStart: break;
    case EventKind::ParagraphEnd:
      flush_paragraph(r);
      r.blank_pending = true;
      // Remembered for `ListEnd`, which uses it to decide whether a blank line follows a list
      // nested in this item.
      if (PrefixEntry* item = topmost_item(r)) item->had_paragraph = true;
      break;
    case EventKind::HeadingStart: push_style(r, heading_style(ev.level)); break;
    case EventKind::HeadingEnd:
      // Popped before the flush so that the reset leaves with the heading's text. The other way
      // round, the heading's last line would keep its style open and the reset would wait in
      // `pending` for the next paragraph.
      pop_style(r);
      flush_paragraph(r);
      r.blank_pending = true;
      break;
    case EventKind::QuoteStart: {
      const std::string bar = std::string(sgr::dim) + "\u2502" + std::string(sgr::reset) + " ";
      // Both strings are the bar, so it runs down every line of the quote, owed blank lines
      // included once the first line is out.
      push_prefix(r, PrefixEntry{.first = bar, .rest = bar});
      if (ev.alert != Alert::None) emit_line(r, alert_title(ev.alert));
      break;
    }
    case EventKind::QuoteEnd:
    case EventKind::FootnoteDefEnd:
    case EventKind::DefEnd: end_block_entry(r); break;
    case EventKind::FootnoteDefStart: {
      PrefixEntry e;
      e.first = std::string(sgr::dim) + "[" + sanitize_text(ev.text) + "]" + std::string(sgr::reset) + " ";
      e.rest.assign(display_width(e.first), ' ');
      push_prefix(r, std::move(e));
      break;
    }
    case EventKind::DefListStart: break;
    case EventKind::DefListEnd: r.blank_pending = true; break;
    case EventKind::DefTitleStart: push_style(r, sgr::bold); break;
    case EventKind::DefTitleEnd:
      pop_style(r);
      flush_paragraph(r);
      break;
    case EventKind::DefStart: push_prefix(r, PrefixEntry{.first = "    ", .rest = "    "}); break;
    case EventKind::ListStart: r.lists.push_back(ListState{ev.start.has_value(), ev.start.value_or(0)}); break;
    case EventKind::ListEnd: {
      flush_paragraph(r);
      if (!r.lists.empty()) r.lists.pop_back();
      const PrefixEntry* item = topmost_item(r);
      // Assigned rather than only set: when the enclosing item has had no paragraph, this also
      // cancels a blank line owed by something inside the nested list, keeping the outer items
      // close together. The list's own items are popped by now, so `item` is the one around the
      // list.
      r.blank_pending = item ? item->had_paragraph : true;
      break;
    }
    case EventKind::ItemStart: start_item(r); break;
    case EventKind::ItemEnd:
      // The flush comes first because `used` turns true only when a line is written. With hidden
      // entries, `prefixes.back()` is not this item, so it is not consulted.
      flush_paragraph(r);
      // An empty item still shows its marker.
      if (r.hidden_prefixes == 0 && !r.prefixes.empty() && !r.prefixes.back().used) emit_line(r, "");
      pop_prefix(r);
      break;
    case EventKind::TaskMarker: mark_task(r, ev.checked); break;
    case EventKind::Rule: {
      flush_paragraph(r);
      std::string rule(sgr::dim);
      for (std::size_t i = 0, n = std::min<std::size_t>(40, available_width(r)); i < n; ++i) rule += "\u2500";
      rule += sgr::reset;
      emit_line(r, rule);
      r.blank_pending = true;
      break;
    }
    case EventKind::Text:
      // Text of a code block is stored as it comes and bypasses `pending`, so paragraph trimming
      // and word wrapping do not touch its spaces and line ends.
      if (r.code) {
        r.code->text += ev.text;
      } else {
        r.pending += sanitize_text(ev.text);
      }
      break;
    case EventKind::CodeStart: r.code = CodeBlockState{std::string(ev.text), {}}; break;
    case EventKind::MetadataStart: r.code = CodeBlockState{"yaml", {}}; break;
    case EventKind::CodeEnd:
    case EventKind::MetadataEnd:
      render_code_box(r);
      r.blank_pending = true;
      break;
    case EventKind::HtmlStart: r.html.clear(); break;
    case EventKind::HtmlText: r.html += ev.text; break;
    case EventKind::HtmlEnd:
      if (nested) {
        end_raw_html_block(r);
      } else {
        render_html_block(r);
      }
      break;
    case EventKind::TableStart: r.table = TableState{{ev.aligns.begin(), ev.aligns.end()}, {}}; break;
    case EventKind::TableHeadStart:
    case EventKind::TableRowStart:
      if (r.table) r.table->rows.emplace_back();
      break;
    // A cell borrows `pending` to collect its styled text. `TableStart` has already flushed the
    // paragraph before the table, so clearing loses none of it.
    case EventKind::TableCellStart: r.pending.clear(); break;
    case EventKind::TableCellEnd: {
      std::string cell = std::move(r.pending);
      r.pending.clear();
      if (r.table && !r.table->rows.empty()) r.table->rows.back().push_back(std::move(cell));
      break;
    }
    case EventKind::TableHeadEnd:
    case EventKind::TableRowEnd: break;
    case EventKind::TableEnd:
      render_table(r);
      r.blank_pending = true;
      break;
    case EventKind::EmphasisStart: push_style(r, sgr::italic); break;
    case EventKind::StrongStart: push_style(r, sgr::bold); break;
    case EventKind::StrikeStart: push_style(r, sgr::strike); break;
    case EventKind::EmphasisEnd:
    case EventKind::StrongEnd:
    case EventKind::StrikeEnd: pop_style(r); break;
    case EventKind::InlineCode: inline_code(r, ev.text); break;
    case EventKind::LinkStart: start_link(r, ev.text); break;
    case EventKind::LinkEnd: end_link(r); break;
    case EventKind::ImageStart:
      if (r.image_starts.size() >= max_open_entries || r.hidden_images > 0) {
        ++r.hidden_images;
      } else {
        // The offset marks where the image's alt text begins in `pending`.
        r.image_starts.push_back(r.pending.size());
      }
      break;
    case EventKind::ImageEnd: end_image(r); break;
    case EventKind::FootnoteRef:
      push_style(r, sgr::dim);
      r.pending += "[" + sanitize_text(ev.text) + "]";
      pop_style(r);
      break;
    // A soft break becomes a space, where the wrapper may or may not break; a hard break becomes
    // LF, where it must.
    case EventKind::SoftBreak: r.pending += ' '; break;
    case EventKind::HardBreak: r.pending += '\n'; break;
    case EventKind::InlineHtml: handle_inline_html(r, ev.text); break;
  }
}

}  // namespace

// Nothing is reset on entry, so a nested render keeps the open prefixes and styles and appends to
// the same `out`. The last flush writes text that no block end has written.
void render_markdown(MarkdownRenderer& r, std::string_view markdown, bool nested) {
  parse_markdown(markdown, [&](const Event& ev) { handle(r, ev, nested); });
  flush_paragraph(r);
}

// Measures `rest`, so an entry's `first` must be equally wide. Two nested definitions take 8
// columns, leaving 72 of 80. Three on a page of 20 leave 8, which is raised to 10, so such lines
// may pass the page width. The comparison before subtracting keeps the unsigned result from
// wrapping round.
std::size_t available_width(const MarkdownRenderer& r) {
  std::size_t used = 0;
  for (const PrefixEntry& e : r.prefixes) used += display_width(e.rest);
  return std::max<std::size_t>(10, r.width > used ? r.width - used : 0);
}

// Expects a single line that already fits: nothing is cut here, and an LF inside it would begin a
// line without prefixes.
void emit_line(MarkdownRenderer& r, std::string_view line) {
  const std::size_t avail = available_width(r);
  const bool centre = centred(r);
  write_blank_if_owed(r);
  write_line(r, line, avail, centre);
}

// Splits at LF without wrapping. "a\n" is one line and "a\n\nb" is three; empty text writes
// nothing and leaves an owed blank line owed.
void emit_lines(MarkdownRenderer& r, std::string_view text) {
  const std::size_t avail = available_width(r);
  const bool centre = centred(r);
  bool first = true;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without the test for `npos`, adding 1 would wrap to 0 and the loop would take the same last
    // line for ever.
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (first) write_blank_if_owed(r);
    first = false;
    write_line(r, line, avail, centre);
  }
}

// Text without a visible column, such as style codes alone, is dropped and does not use up an owed
// blank line. Only the end is trimmed here, as the wrapper's word mode skips leading spaces
// itself.
void flush_paragraph(MarkdownRenderer& r) {
  std::string text = std::move(r.pending);
  r.pending.clear();
  if (display_width(base::trim(text)) == 0) return;
  text.resize(base::trim_end(text).size());
  for (const std::string& line : wrap_styled(text, available_width(r), true)) emit_line(r, line);
}

void push_style(MarkdownRenderer& r, std::string_view code) {
  if (r.styles.size() >= max_open_entries || r.hidden_styles > 0) {
    ++r.hidden_styles;
    return;
  }
  r.pending += code;
  r.styles.emplace_back(code);
}

// A reset switches off every attribute, so the styles still open are written again after it:
// closing italic inside bold writes ESC[0m, then ESC[1m.
void pop_style(MarkdownRenderer& r) {
  if (r.hidden_styles > 0) {
    --r.hidden_styles;
    return;
  }
  if (!r.styles.empty()) r.styles.pop_back();
  r.pending += sgr::reset;
  for (const std::string& s : r.styles) r.pending += s;
}

}  // namespace markdown
