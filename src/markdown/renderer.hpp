#pragma once
// The markdown renderer: turns markdown into lines of terminal text of one
// column width, styled with SGR sequences, for a pager that passes them
// through. One renderer serves one render on one thread; `render_markdown`
// walks the parser's events once and appends finished lines to `out`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/events.hpp"

namespace markdown {

// Past this many open block prefixes, open styles, open images or open
// links, further ones are counted but write nothing (their ends still match).
// Outside input nests quotes, emphasis, images and HTML links thousands deep;
// writing every prefix on every line, re-opening every style at every close,
// or re-reading the alt text of every enclosing image or the text of every
// enclosing link at each end makes the page, or the work, grow with the
// square of the depth (gigabytes from a 60 KB file).
inline constexpr std::size_t max_open_entries = 32;

// Bytes of code one page highlights; code past them is drawn plain. The
// highlighter manages about 2 MB/s, and a page is rendered on the UI thread
// at every width change of its pane, so a 4 MB code block froze the window
// for seconds at each zoom step; this keeps it near a tenth of a second.
inline constexpr std::size_t max_highlighted_code_bytes = 256 * 1024;

// The narrowest page; `render_for_pager` never builds a narrower one.
inline constexpr std::size_t min_page_width = 20;

// One open quote, list item, footnote definition or definition.
struct PrefixEntry {
  std::string first;   // before the first line the entry prefixes
  std::string rest;    // before every later line, and on blank lines
  bool used = false;
  bool list_item = false;
  bool had_paragraph = false;
};

struct LinkStart {
  std::size_t pos;     // byte length of `pending` when the link opened
  std::string url;     // sanitized target
};

struct ListState {
  bool ordered = false;
  std::uint64_t next = 0;
};

struct CodeBlockState {
  std::string lang;
  std::string text;
};

struct TableState {
  std::vector<CellAlign> aligns;
  std::vector<std::vector<std::string>> rows;
};

enum class CentreMode : std::uint8_t { Off, On, WhileTagOpen };

struct MarkdownRenderer {
  explicit MarkdownRenderer(std::size_t page_width) : width(page_width) {}

  std::string out;                        // every line ends with LF
  std::vector<std::string> copy_blocks;   // code-block texts in page order
  std::vector<PrefixEntry> prefixes;      // outermost first, at most max_open_entries
  std::size_t hidden_prefixes = 0;        // open entries past the cap
  std::string pending;                    // the paragraph being collected, with its SGR codes
  std::vector<std::string> styles;        // codes open in `pending`, at most max_open_entries
  std::size_t hidden_styles = 0;          // open styles past the cap
  std::vector<LinkStart> links;           // at most max_open_entries
  std::size_t hidden_links = 0;           // open links past the cap: their text stays plain text
  std::vector<std::size_t> image_starts;  // at most max_open_entries
  std::size_t hidden_images = 0;          // open images past the cap: their alt text stays text
  std::vector<ListState> lists;
  std::string html;
  std::optional<CodeBlockState> code;
  std::size_t highlighted_bytes = 0;      // code given to the highlighter, at most max_highlighted_code_bytes
  std::optional<TableState> table;
  std::optional<std::string> centre_until;
  std::optional<std::string> pending_href;
  bool in_comment = false;
  std::size_t width;
  bool blank_pending = false;
  CentreMode centre_mode = CentreMode::WhileTagOpen;
};

// Parses `markdown` and renders every event in order, then flushes the
// paragraph. `nested` is set when a rewritten HTML segment is rendered on a
// renderer already in use.
void render_markdown(MarkdownRenderer& r, std::string_view markdown, bool nested = false);

// The columns left for text inside the open block prefixes (at least 10).
std::size_t available_width(const MarkdownRenderer& r);

void emit_line(MarkdownRenderer& r, std::string_view line);
void emit_lines(MarkdownRenderer& r, std::string_view text);
void flush_paragraph(MarkdownRenderer& r);
void push_style(MarkdownRenderer& r, std::string_view sgr);
void pop_style(MarkdownRenderer& r);

// Inline pieces (links, images, italic notes).
void start_link(MarkdownRenderer& r, std::string_view target);
void end_link(MarkdownRenderer& r);
void end_image(MarkdownRenderer& r);
void write_italic(MarkdownRenderer& r, std::string_view text);

// Block pieces drawn whole when they end.
void render_code_box(MarkdownRenderer& r);
void render_table(MarkdownRenderer& r);

}  // namespace markdown
