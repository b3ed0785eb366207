#pragma once
// The event stream the renderer walks: a markdown document in document order,
// after the adapter's own passes (front matter, alerts, definition lists,
// footnote labels and places). Texts are views into the parser's tree, valid
// only during the call that hands the event over.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace markdown {

enum class Alert : std::uint8_t { None, Note, Tip, Important, Warning, Caution };

enum class CellAlign : std::uint8_t { Left, Center, Right };

enum class EventKind : std::uint8_t {
  ParagraphStart, ParagraphEnd,
  HeadingStart, HeadingEnd,          // level
  QuoteStart, QuoteEnd,              // alert
  CodeStart, CodeEnd,                // text: the info text (empty for an indented block)
  MetadataStart, MetadataEnd,
  HtmlStart, HtmlEnd,
  ListStart, ListEnd,                // start: the first number of an ordered list
  ItemStart, ItemEnd,
  TaskMarker,                        // checked
  FootnoteDefStart, FootnoteDefEnd,  // text: the label
  DefListStart, DefListEnd,
  DefTitleStart, DefTitleEnd,
  DefStart, DefEnd,
  TableStart, TableEnd,              // aligns
  TableHeadStart, TableHeadEnd,
  TableRowStart, TableRowEnd,
  TableCellStart, TableCellEnd,
  EmphasisStart, EmphasisEnd,
  StrongStart, StrongEnd,
  StrikeStart, StrikeEnd,
  LinkStart, LinkEnd,                // text: the destination
  ImageStart, ImageEnd,              // text: the destination
  Text,                              // text; inside a code or metadata block, its raw lines
  HtmlText,                          // text: raw text of an HTML block
  InlineCode,                        // text
  InlineHtml,                        // text
  FootnoteRef,                       // text: the label
  SoftBreak,
  HardBreak,
  Rule,
};

struct Event {
  EventKind kind;
  std::string_view text{};
  int level = 0;
  std::optional<std::uint64_t> start{};
  bool checked = false;
  Alert alert = Alert::None;
  std::span<const CellAlign> aligns{};
};

// A table delimiter row of more columns is taken as text. The parser fills
// every short row of a table up to its column count, so a wide table followed
// by one-byte rows costs memory and output with the square of the input
// (14 KB took 1.4 GB and gave 78 MB of page).
inline constexpr std::size_t max_table_columns = 64;

// Parses `text` (any bytes: invalid UTF-8 and NUL become U+FFFD first) and
// hands every event to `sink` in document order.
void parse_markdown(std::string_view text, const std::function<void(const Event&)>& sink);

}  // namespace markdown
