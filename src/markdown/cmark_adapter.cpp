// The one file that talks to cmark-gfm: parses with the extensions the page
// needs and turns the tree into events, walking it with cmark_iter (nothing
// recurses over the tree, so nesting depth costs no stack). The parser's
// output is reshaped here where it differs from what the renderer expects:
// front matter, alerts, definition lists, footnote labels and places, and the
// paragraphs of tight list items.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <compare>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "markdown/events.hpp"
#include "unicode/utf8.hpp"

namespace markdown {

namespace {

// ---------- input clean-up and front matter ----------

// Valid UTF-8 without NUL, so that the parser's source positions stay byte
// positions of the text we keep (it would widen bad bytes itself). One
// U+FFFD stands for each maximal subpart of an ill-formed sequence, so a
// character cut short shows as one mark, not one per byte left of it.
std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, i);
    if (d.ch == 0xfffd && d.length == 1) {
      out += "\uFFFD";
      i += unicode::maximal_subpart_length(text, i);
      continue;
    }
    if (d.ch == 0) {
      out += "\uFFFD";
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

struct FrontMatter {
  std::optional<std::string> yaml;  // the block's lines, each ended by LF
  std::string body;                 // what the parser gets: blank lines in the block's place
};

// A first line "---" up to a "---" or "..." line is the metadata block; a
// lone "---" with no end stays for the parser (a rule).
FrontMatter split_front_matter(std::string text) {
  FrontMatter fm;
  std::size_t eol = text.find('\n');
  if (eol == std::string::npos || trim_right(std::string_view(text).substr(0, eol)) != "---") {
    fm.body = std::move(text);
    return fm;
  }
  std::string yaml;
  std::size_t lines = 1;
  for (std::size_t pos = eol + 1; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    const std::string_view line = std::string_view(text).substr(pos, stop - pos);
    ++lines;
    const std::string_view t = trim_right(line);
    if (t == "---" || t == "...") {
      fm.yaml = std::move(yaml);
      fm.body.assign(lines, '\n');
      if (end != std::string::npos) fm.body.append(text, end + 1, std::string::npos);
      return fm;
    }
    yaml.append(line.substr(0, line.size() - (!line.empty() && line.back() == '\r')));
    yaml += '\n';
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  fm.body = std::move(text);
  return fm;
}

// A line that may be a table delimiter row (after any container markers)
// with more than max_table_columns cells gets its first "|" replaced by "+",
// which no delimiter row holds; the byte count stays, so source positions
// stay true. Gives the offsets of the bytes replaced, in order: code and
// HTML blocks get theirs back after parsing (`restore_capped_lines`).
std::vector<std::size_t> limit_table_columns(std::string& text) {
  std::vector<std::size_t> capped;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::size_t pipes = 0;
    for (std::size_t i = begin; i < end; ++i) pipes += text[i] == '|';
    if (pipes > max_table_columns) {
      const std::string_view line = std::string_view(text).substr(begin, end - begin);
      const std::size_t cells_at = line.find_first_not_of(" \t>*+-.)0123456789");
      if (cells_at != std::string_view::npos &&
          line.find_first_not_of(" \t|:-\r", cells_at) == std::string_view::npos) {
        // Cells: the pipes between them, plus one, less the outer pipes.
        const std::string_view cells = trim_right(line.substr(line.find_first_not_of(" \t>*+.)0123456789")));
        const std::size_t count = pipes + 1 - (cells.front() == '|') - (cells.size() > 1 && cells.back() == '|');
        if (count > max_table_columns) {
          capped.push_back(begin + line.find('|'));
          text[capped.back()] = '+';
        }
      }
    }
    begin = end + 1;
  }
  return capped;
}

// ---------- source positions ----------

// A source position as the parser gives it: line and byte column, from 1.
struct Pos {
  int line = 0;
  int column = 0;
  friend auto operator<=>(const Pos&, const Pos&) = default;
};

Pos start_of(cmark_node* node) { return {cmark_node_get_start_line(node), cmark_node_get_start_column(node)}; }

// The paragraph that a table leaves of the lines before its header row has no
// position; it starts where the next block with one does.
Pos block_start(cmark_node* node) {
  while (node && cmark_node_get_start_line(node) == 0) node = cmark_node_next(node);
  return node ? start_of(node) : Pos{INT_MAX, INT_MAX};
}
Pos end_of(cmark_node* node) { return {cmark_node_get_end_line(node), cmark_node_get_end_column(node)}; }

// Start offsets of the source lines as the parser counts them (LF, CR LF
// and a lone CR end a line).
class SourceLines {
 public:
  explicit SourceLines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (text[i] == '\n' || text[i] == '\r') starts_.push_back(i + 1);
    }
  }
  // Line `n` (1-based) without its line ending, or empty when the line is
  // not in the text.
  std::string_view line(int n) const {
    if (n < 1 || static_cast<std::size_t>(n) > starts_.size()) return {};
    const auto next = static_cast<std::size_t>(n);  // the index of the next line's start
    const std::size_t begin = starts_[next - 1];
    std::size_t end = next < starts_.size() ? starts_[next] : text_.size();
    if (end > begin && text_[end - 1] == '\n') --end;
    if (end > begin && text_[end - 1] == '\r') --end;
    return text_.substr(begin, end - begin);
  }
  // Line `line` (1-based) from column `first` to column `last` (1-based,
  // inclusive), or empty when the positions do not fit the text.
  std::string_view slice(int line, int first, int last) const {
    if (line < 1 || static_cast<std::size_t>(line) > starts_.size() || first < 1 || last < first) return {};
    const std::size_t begin = starts_[static_cast<std::size_t>(line) - 1];
    const std::size_t end = static_cast<std::size_t>(line) < starts_.size() ? starts_[static_cast<std::size_t>(line)]
                                                                            : text_.size();
    const std::string_view l = text_.substr(begin, end - begin);
    if (static_cast<std::size_t>(last) > l.size()) return {};
    return l.substr(static_cast<std::size_t>(first) - 1, static_cast<std::size_t>(last - first) + 1);
  }
  // The byte offset of a position, or npos when the line is not in the text.
  std::size_t offset(Pos at) const {
    if (at.line < 1 || static_cast<std::size_t>(at.line) > starts_.size() || at.column < 1)
      return std::string_view::npos;
    const std::size_t line_start = starts_[static_cast<std::size_t>(at.line) - 1];
    return std::min(text_.size(), line_start + static_cast<std::size_t>(at.column) - 1);
  }
  Pos position(std::size_t offset) const {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - starts_.begin());
    return {static_cast<int>(line), static_cast<int>(offset - starts_[line - 1]) + 1};
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// "[^label]" → "label"; nullopt when the text is not such a reference.
std::optional<std::string_view> reference_label(std::string_view s) {
  if (s.size() < 4 || !s.starts_with("[^") || s.back() != ']') return std::nullopt;
  const std::string_view label = s.substr(2, s.size() - 3);
  if (label.find(']') != std::string_view::npos) return std::nullopt;
  return label;
}

// ---------- alerts and definition lists ----------

std::string_view literal(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? std::string_view(s) : std::string_view{};
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

Alert alert_kind(std::string_view marker) {
  static constexpr std::array<std::pair<std::string_view, Alert>, 5> kinds{{
      {"[!NOTE]", Alert::Note},
      {"[!TIP]", Alert::Tip},
      {"[!IMPORTANT]", Alert::Important},
      {"[!WARNING]", Alert::Warning},
      {"[!CAUTION]", Alert::Caution},
  }};
  for (const auto& [text, kind] : kinds)
    if (ascii_iequal(marker, text)) return kind;
  return Alert::None;
}

// The nodes an alert marker takes: the leading text nodes of the quote's
// first paragraph up to its first soft break, and that break; or, when the
// marker is all of that paragraph, the paragraph too, since an empty
// paragraph would still owe a blank line between the title and what follows.
struct AlertMarker {
  Alert kind = Alert::None;
  std::vector<cmark_node*> nodes;
};

AlertMarker find_alert(cmark_node* quote) {
  AlertMarker m;
  cmark_node* para = cmark_node_first_child(quote);
  if (!para || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return m;
  std::string marker;
  cmark_node* n = cmark_node_first_child(para);
  for (; n && cmark_node_get_type(n) == CMARK_NODE_TEXT && marker.size() <= 16; n = cmark_node_next(n)) {
    marker += literal(n);
    m.nodes.push_back(n);
  }
  if (n && cmark_node_get_type(n) != CMARK_NODE_SOFTBREAK) return {};
  m.kind = alert_kind(trim_right(marker));
  if (m.kind == Alert::None) return {};
  m.nodes.push_back(n ? n : para);
  return m;
}

bool starts_definition(cmark_node* node) {
  return node && cmark_node_get_type(node) == CMARK_NODE_TEXT && literal(node).starts_with(": ");
}

// A paragraph one of whose later lines begins ": " is a definition list.
bool is_definition_list(cmark_node* para) {
  for (cmark_node* n = cmark_node_first_child(para); n; n = cmark_node_next(n))
    if (cmark_node_get_type(n) == CMARK_NODE_SOFTBREAK && starts_definition(cmark_node_next(n))) return true;
  return false;
}

// A paragraph that begins ": ": after a term or a definition, with a blank
// line between (a loose list), it is the next definition.
bool is_loose_definition(cmark_node* node) {
  return node && cmark_node_get_type(node) == CMARK_NODE_PARAGRAPH && starts_definition(cmark_node_first_child(node));
}

// The extensions' node types are not exported; their names are.
enum class Extension : std::uint8_t { None, Strikethrough, Table, TableRow, TableCell };

Extension extension_of(cmark_node* node) {
  const char* name = cmark_node_get_type_string(node);
  if (!name) return Extension::None;
  const std::string_view n(name);
  if (n == "strikethrough") return Extension::Strikethrough;
  if (n == "table") return Extension::Table;
  if (n == "table_header" || n == "table_row") return Extension::TableRow;
  if (n == "table_cell") return Extension::TableCell;
  return Extension::None;
}

// ---------- task markers the parser missed ----------
//
// The parser's task-list extension reads the marker only on a line that the
// item itself starts, so an item in a quote ("> - [ ] a") or behind another
// item's marker ("1. - [x] b") keeps "[ ]" as text. Such an item is a task
// when its first block is a paragraph whose source begins "[ ]", "[x]" or
// "[X]" and a space or tab, and whose leading text nodes spell the marker
// (so neither "\[ ]" nor a link named "x" is one).

// Whether the item is a task left unmarked, and checked; the marker and the
// white space after it (to the end of its line) are taken out of the text.
std::optional<bool> take_missed_task_marker(cmark_node* item, const SourceLines& source) {
  cmark_node* para = cmark_node_first_child(item);
  if (!para || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return std::nullopt;
  const Pos at = start_of(para);
  const std::string_view src = source.slice(at.line, at.column, at.column + 3);
  if (src.size() != 4 || src[0] != '[' || (src[1] != ' ' && src[1] != 'x' && src[1] != 'X') || src[2] != ']' ||
      (src[3] != ' ' && src[3] != '\t'))
    return std::nullopt;
  // The marker's three bytes, over as many text nodes as the parser made.
  std::string spelled;
  cmark_node* n = cmark_node_first_child(para);
  for (; n && spelled.size() < 3 && cmark_node_get_type(n) == CMARK_NODE_TEXT; n = cmark_node_next(n))
    spelled += literal(n);
  if (!spelled.starts_with(src.substr(0, 3))) return std::nullopt;
  // Take the whole nodes out, and the marker's end and the white space after
  // it off the front of what follows.
  std::size_t drop = 3;
  for (n = cmark_node_first_child(para); n && cmark_node_get_type(n) == CMARK_NODE_TEXT;) {
    const std::string_view text = literal(n);
    std::size_t cut = std::min(drop, text.size());
    drop -= cut;
    if (drop == 0) cut = std::min(text.size(), text.find_first_not_of(" \t", cut));
    cmark_node* next = cmark_node_next(n);
    if (cut == text.size()) {
      cmark_node_free(n);
    } else {
      cmark_node_set_literal(n, std::string(text.substr(cut)).c_str());
      break;
    }
    n = next;
  }
  // Nothing but white space left on the marker's line: the text starts on the next.
  cmark_node* rest = cmark_node_first_child(para);
  if (rest && (cmark_node_get_type(rest) == CMARK_NODE_SOFTBREAK || cmark_node_get_type(rest) == CMARK_NODE_LINEBREAK))
    cmark_node_free(rest);
  return src[1] != ' ';
}

bool in_tight_item(cmark_node* para) {
  cmark_node* item = cmark_node_parent(para);
  if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list && cmark_node_get_list_tight(list);
}

// ---------- parsing, and footnote definitions put back in place ----------
//
// The parser moves every referenced footnote definition to the end of the
// document and drops the others. So that each definition shows where it
// stands, the parser reads one reference line per definition label first
// (every definition is then referenced), and each definition is moved back to
// its marker afterwards. A definition no reference line reaches (its label
// holds "[" or ends in "\", or an earlier definition took the label) is found
// by its marker lying in no leaf block; its label is renamed and the text
// parsed again.

using Tree = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;

// cmark-gfm keeps process-wide state that a parse writes: its extension
// registry is filled on first use, and the inline parser adds the attached
// extensions' characters to a shared table for the length of a parse and
// takes them out again. Pages are rendered on the UI thread and on the
// background executor, so one parse runs at a time.
std::mutex parse_mutex;

Tree parse_tree(std::string_view text) {
  const std::lock_guard lock(parse_mutex);
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_SOURCEPOS), &cmark_parser_free);
  // Not "autolink" (www.x.com stays text) nor "tagfilter" (raw HTML is ours to show).
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return Tree(cmark_parser_finish(parser.get()), &cmark_node_free);
}

// "[^label]:" as the parser's block scanner reads it. Text and code may hold
// one too.
struct Marker {
  std::size_t offset;  // of the "["
  std::size_t size;    // through the ":"
  std::string_view label;
};

bool ends_label(char c) { return c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Markers that overlap end at the same "]:", and only the first can start a
// definition (the others begin inside its label); keeping that one alone
// keeps the labels, and so the reference lines, within the text's size.
std::vector<Marker> find_markers(std::string_view text) {
  std::vector<Marker> markers;
  std::size_t stop = 0;  // where the last label run ended
  for (std::size_t at = text.find("[^"); at != std::string_view::npos; at = text.find("[^", at + 1)) {
    if (at < stop) continue;
    stop = at + 2;
    while (stop < text.size() && !ends_label(text[stop])) ++stop;
    if (stop > at + 2 && text.substr(stop, 2) == "]:")
      markers.push_back(Marker{at, stop + 2 - at, text.substr(at + 2, stop - at - 2)});
  }
  return markers;
}

// One paragraph per label, so that a "`" or "<" in one label cannot pair with
// one in the next. A label holding "[" gets none: no reference reaches it, and
// its line would cost the parser a bracket per "[" for nothing.
std::string reference_lines(const std::vector<Marker>& markers) {
  std::vector<std::string_view> labels;
  labels.reserve(markers.size());
  for (const Marker& m : markers)
    if (m.label.find('[') == std::string_view::npos) labels.push_back(m.label);
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  std::string lines;
  for (const std::string_view label : labels) {
    lines += "[^";
    lines += label;
    lines += "]\n\n";
  }
  return lines;
}

// The marker that ends, bar blanks, where a definition's content starts.
std::optional<std::size_t> marker_before(const std::vector<Marker>& markers, std::size_t base, std::size_t content,
                                         std::string_view text) {
  const auto after = std::upper_bound(markers.begin(), markers.end(), content, [base](std::size_t c, const Marker& m) {
    return c < base + m.offset + m.size;
  });
  if (after == markers.begin() || content > text.size()) return std::nullopt;
  const std::size_t end = base + std::prev(after)->offset + std::prev(after)->size;
  if (text.substr(end, content - end).find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  return static_cast<std::size_t>(std::prev(after) - markers.begin());
}

bool holds_blocks(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      return true;
    default:
      return false;
  }
}

bool is_block(cmark_node* node) {
  return (cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}

// Markers that no definition took and no leaf block holds: the definitions
// the parser dropped. A marker in a link reference definition looks the same;
// renaming its label changes only that definition's title or target.
//
// A fenced code block that its container's end cut off is given the line
// that ended the container as its last, so a leaf's end is clipped to its
// containers' ends.
std::vector<Marker> lost_markers(cmark_node* root, const std::vector<Marker>& markers, const std::vector<bool>& taken,
                                 const SourceLines& source, std::size_t base) {
  if (std::find(taken.begin(), taken.end(), false) == taken.end()) return {};
  std::vector<std::pair<Pos, Pos>> leaves;
  std::vector<Pos> limits{end_of(root)};
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(root), &cmark_iter_free);
  for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(it.get());
    if (!is_block(node) || node == root) continue;
    const bool container = holds_blocks(node) || cmark_node_get_type(node) == CMARK_NODE_LIST;
    if (container && ev == CMARK_EVENT_EXIT) {
      limits.pop_back();
    } else if (container) {
      limits.push_back(std::min(end_of(node), limits.back()));
    } else if (ev == CMARK_EVENT_ENTER) {
      leaves.emplace_back(start_of(node), std::min(end_of(node), limits.back()));
    }
  }
  std::sort(leaves.begin(), leaves.end());
  std::vector<Pos> reach(leaves.size());  // the furthest end among the leaves up to each
  for (std::size_t i = 0; i < leaves.size(); ++i)
    reach[i] = i ? std::max(reach[i - 1], leaves[i].second) : leaves[i].second;
  std::vector<Marker> lost;
  for (std::size_t k = 0; k < markers.size(); ++k) {
    if (taken[k]) continue;
    const Pos at = source.position(base + markers[k].offset);
    const auto after = std::upper_bound(leaves.begin(), leaves.end(), at,
                                        [](Pos p, const std::pair<Pos, Pos>& leaf) { return p < leaf.first; });
    const auto before = static_cast<std::size_t>(after - leaves.begin());
    if (before == 0 || reach[before - 1] < at) lost.push_back(markers[k]);
  }
  return lost;
}

// A renamed label is U+0001 and a number: one no one types, and one its
// reference line reaches.
constexpr char renamed_mark = '\x01';

std::string rename_labels(std::string_view body, const std::vector<Marker>& lost, std::vector<std::string>& originals) {
  std::string out;
  std::size_t from = 0;
  for (const Marker& m : lost) {
    out.append(body.substr(from, m.offset + 2 - from));
    out += renamed_mark;
    out += std::to_string(originals.size());
    originals.emplace_back(m.label);
    from = m.offset + 2 + m.label.size();
  }
  out.append(body.substr(from));
  return out;
}

std::optional<std::size_t> renamed_number(std::string_view label, std::size_t renamed) {
  if (label.size() < 2 || label.front() != renamed_mark) return std::nullopt;
  std::size_t k = 0;
  const auto [end, ec] = std::from_chars(label.data() + 1, label.data() + label.size(), k);
  if (ec != std::errc{} || end != label.data() + label.size() || k >= renamed) return std::nullopt;
  return k;
}

struct Definition {
  cmark_node* node;
  Pos at;  // of its marker
  std::string label;
};

struct Document {
  std::string text;  // what the parser read
  std::vector<std::size_t> capped;  // offsets in `text` of the bytes the column cap replaced
  Tree tree{nullptr, &cmark_node_free};
  std::vector<Definition> definitions;  // at the end of the tree, in the order of their numbers
};

struct Pass {
  Document doc;
  std::vector<Marker> lost;         // looked for only when nothing was renamed
  std::vector<bool> renamed_taken;  // by number: a definition took the renamed marker
};

// One parse of `body` behind its reference lines. `originals` holds the
// labels of the markers renamed in `body`, by their numbers.
Pass parse_pass(std::string_view body, const std::vector<std::string>& originals) {
  Pass pass;
  Document& doc = pass.doc;
  const std::vector<Marker> markers = find_markers(body);
  const std::string references = reference_lines(markers);
  doc.text = references;
  doc.text += body;
  doc.capped = limit_table_columns(doc.text);
  doc.tree = parse_tree(doc.text);
  if (!doc.tree) return pass;
  cmark_node* root = doc.tree.get();
  // Each reference line is a paragraph of its own. (Counted, not found by
  // position: the paragraph left before a table has none.)
  for (auto n = std::count(references.begin(), references.end(), '\n') / 2; n > 0; --n)
    cmark_node_free(cmark_node_first_child(root));
  const SourceLines source(doc.text);
  std::vector<bool> taken(markers.size());
  pass.renamed_taken.assign(originals.size(), false);
  for (cmark_node* n = cmark_node_first_child(root); n; n = cmark_node_next(n)) {
    if (cmark_node_get_type(n) != CMARK_NODE_FOOTNOTE_DEFINITION) continue;
    Definition d{n, start_of(n), std::to_string(doc.definitions.size() + 1)};
    if (const auto k = marker_before(markers, references.size(), source.offset(d.at), doc.text)) {
      taken[*k] = true;
      d.at = source.position(references.size() + markers[*k].offset);
      const std::optional<std::size_t> number = renamed_number(markers[*k].label, originals.size());
      if (number) pass.renamed_taken[*number] = true;
      d.label = number ? originals[*number] : std::string(markers[*k].label);
    }
    doc.definitions.push_back(std::move(d));
  }
  if (originals.empty()) pass.lost = lost_markers(root, markers, taken, source, references.size());
  return pass;
}

Document parse_document(const std::string& body) {
  Pass first = parse_pass(body, {});
  if (first.lost.empty()) return std::move(first.doc);
  // Markers in the content of a dropped definition look dropped as well (that
  // content is not in the tree). Once renamed, any that no definition takes
  // would show renamed in text or code, so they keep their labels in a third
  // parse.
  std::vector<std::string> originals;
  Pass second = parse_pass(rename_labels(body, first.lost, originals), originals);
  if (std::find(second.renamed_taken.begin(), second.renamed_taken.end(), false) == second.renamed_taken.end())
    return std::move(second.doc);
  std::vector<Marker> dropped;
  for (std::size_t k = 0; k < first.lost.size(); ++k)
    if (second.renamed_taken[k]) dropped.push_back(first.lost[k]);
  originals.clear();
  return std::move(parse_pass(rename_labels(body, dropped, originals), originals).doc);
}

// Inserts `defs` (in marker order) under `root`, each into the innermost
// quote, item or definition that holds its marker, before the first block
// there that starts after the marker. The walk does not enter what it inserts.
void insert_in_place(cmark_node* root, std::span<const Definition* const> defs) {
  std::size_t next = 0;
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(root), &cmark_iter_free);
  for (cmark_event_type ev; next < defs.size() && (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(it.get());
    if (ev == CMARK_EVENT_ENTER && node != root && is_block(node) && holds_blocks(cmark_node_parent(node))) {
      while (next < defs.size() && defs[next]->at < block_start(node))
        cmark_node_insert_before(node, defs[next++]->node);
    } else if (ev == CMARK_EVENT_EXIT && holds_blocks(node)) {
      while (next < defs.size() && (node == root || defs[next]->at <= end_of(node)))
        cmark_node_append_child(node, defs[next++]->node);
    }
  }
}

// Moves every definition back to its marker. Definitions that hold others
// get theirs first, while they are still out of the tree: each insertion
// walks up through all the new parent's ancestors (the parser's guard
// against cycles), so a line of n definitions, each opening inside the one
// before, would otherwise take n² steps.
void put_back(cmark_node* doc, const std::vector<Definition>& definitions) {
  std::vector<const Definition*> sorted;
  sorted.reserve(definitions.size());
  for (const Definition& d : definitions) {
    cmark_node_unlink(d.node);
    sorted.push_back(&d);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Definition* a, const Definition* b) { return a->at < b->at; });
  // The innermost definition that holds each one, by its index plus one; 0 for none.
  std::vector<std::size_t> holder(sorted.size(), 0);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    while (!open.empty() && end_of(sorted[open.back()]->node) < sorted[i]->at) open.pop_back();
    if (!open.empty()) holder[i] = open.back() + 1;
    open.push_back(i);
  }
  // A holder comes before what it holds, so the last holders go first and
  // the document, holder 0, last.
  std::vector<std::size_t> order(sorted.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return holder[a] > holder[b]; });
  std::vector<const Definition*> group;
  for (std::size_t i = 0; i < order.size();) {
    const std::size_t h = holder[order[i]];
    group.clear();
    for (; i < order.size() && holder[order[i]] == h; ++i) group.push_back(sorted[order[i]]);
    insert_in_place(h == 0 ? doc : sorted[h - 1]->node, group);
  }
}

// ---------- the column cap undone in code ----------

// Code and HTML blocks show and copy their lines as written, so the "|" that
// the column cap replaced goes back into their text. A block's text holds one
// line for each source line from its first content line on, each the end
// part of that line (container markers and indent go from the front; a tab
// cut in two is widened there), so a byte keeps its distance from the end of
// its line.
//
// A capped line that is no table lands in a paragraph as text, where its "+"
// showed too. There a line is the text between two line breaks, its indent
// and trailing blanks gone; when its text is the end of its source line as
// it stands (a line of a table's delimiter row holds nothing that inline
// parsing changes), the "+" is the same distance from the end.
void restore_capped_in_paragraph(cmark_node* paragraph, const SourceLines& source,
                                 const std::vector<std::size_t>& capped) {
  int line = cmark_node_get_start_line(paragraph);
  std::vector<cmark_node*> texts;
  bool plain = true;
  const auto restore_line = [&] {
    const auto at = std::lower_bound(capped.begin(), capped.end(), Pos{line, 1},
                                     [&](std::size_t c, Pos p) { return source.position(c) < p; });
    if (!plain || texts.empty() || at == capped.end() || source.position(*at).line != line) return;
    std::string text;
    for (cmark_node* t : texts) text += literal(t);
    const std::string_view written = trim_right(source.line(line));
    if (!written.ends_with(text)) return;
    const std::size_t from_end = written.size() - static_cast<std::size_t>(source.position(*at).column - 1);
    if (from_end > text.size()) return;
    std::size_t i = text.size() - from_end;
    for (cmark_node* t : texts) {
      std::string piece(literal(t));
      if (i < piece.size()) {
        if (piece[i] == '+') {
          piece[i] = '|';
          cmark_node_set_literal(t, piece.c_str());
        }
        return;
      }
      i -= piece.size();
    }
  };
  for (cmark_node* child = cmark_node_first_child(paragraph); child != nullptr; child = cmark_node_next(child)) {
    const cmark_node_type type = cmark_node_get_type(child);
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
      restore_line();
      ++line;
      texts.clear();
      plain = true;
    } else if (type == CMARK_NODE_TEXT) {
      texts.push_back(child);
    } else {
      plain = false;
    }
  }
  restore_line();
}

void restore_capped_lines(cmark_node* root, const SourceLines& source, const std::vector<std::size_t>& capped) {
  if (capped.empty()) return;
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(root), &cmark_iter_free);
  for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(it.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (ev == CMARK_EVENT_ENTER && type == CMARK_NODE_PARAGRAPH) {
      restore_capped_in_paragraph(node, source, capped);
      continue;
    }
    if (ev != CMARK_EVENT_ENTER || (type != CMARK_NODE_CODE_BLOCK && type != CMARK_NODE_HTML_BLOCK)) continue;
    int first = cmark_node_get_start_line(node);
    int fence_length = 0;
    int fence_offset = 0;
    char fence_char = 0;
    if (type == CMARK_NODE_CODE_BLOCK && cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char))
      ++first;  // the opening fence is not in the text
    const Pos from{first, 1};
    const Pos to{cmark_node_get_end_line(node), INT_MAX};
    auto at = std::lower_bound(capped.begin(), capped.end(), from,
                               [&](std::size_t c, Pos p) { return source.position(c) < p; });
    if (at == capped.end() || to < source.position(*at)) continue;
    std::string text(literal(node));
    const SourceLines lines(text);
    for (; at != capped.end(); ++at) {
      const Pos p = source.position(*at);
      if (to < p) break;
      const std::size_t from_end = source.line(p.line).size() - static_cast<std::size_t>(p.column - 1);
      const int k = p.line - first + 1;
      const std::string_view line = lines.line(k);
      if (from_end > line.size()) continue;
      const std::size_t i = lines.offset(Pos{k, 1}) + line.size() - from_end;
      if (text[i] == '+') text[i] = '|';
    }
    cmark_node_set_literal(node, text.c_str());
  }
}

// ---------- the walk ----------

class Walker {
 public:
  Walker(const SourceLines& source, const std::function<void(const Event&)>& sink,
         const std::vector<Definition>& definitions)
      : source_(source), sink_(sink), definitions_(definitions) {
    for (const Definition& d : definitions) labels_.emplace(d.node, d.label);
  }

  void walk(cmark_node* root) {
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(root), &cmark_iter_free);
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
      cmark_node* node = cmark_iter_get_node(it.get());
      if (ev == CMARK_EVENT_ENTER) {
        enter(node);
      } else if (ev == CMARK_EVENT_EXIT) {
        leave(node);
      }
    }
  }

 private:
  void emit(Event e) { sink_(e); }
  void emit(EventKind k, std::string_view text = {}) { sink_(Event{.kind = k, .text = text}); }

  bool skipped(cmark_node* node) const {
    return std::find(alert_skip_.begin(), alert_skip_.end(), node) != alert_skip_.end();
  }

  std::string_view footnote_ref_label(cmark_node* node) {
    const std::string_view src = source_.slice(cmark_node_get_start_line(node), cmark_node_get_start_column(node),
                                               cmark_node_get_end_column(node));
    if (const auto label = reference_label(src)) return *label;
    const std::string_view ordinal = literal(node);
    std::size_t k = 0;
    for (const char c : ordinal) {
      if (c < '0' || c > '9' || k > definitions_.size()) {
        k = 0;
        break;
      }
      k = k * 10 + static_cast<std::size_t>(c - '0');
    }
    if (k >= 1 && k <= definitions_.size()) return definitions_[k - 1].label;
    return ordinal;
  }

  // Leaves are entered only; containers are entered and left.
  void enter(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
      case CMARK_NODE_PARAGRAPH:
        if (skipped(node)) return;
        if (node == loose_definition_) {
          def_para_ = node;
          emit(EventKind::DefStart);
          strip_colon_ = cmark_node_first_child(node);
        } else if (is_definition_list(node) ||
                   (!is_loose_definition(node) && is_loose_definition(cmark_node_next(node)))) {
          def_para_ = node;
          emit(EventKind::DefListStart);
          emit(EventKind::DefTitleStart);
          in_title_ = true;
        } else if (!in_tight_item(node)) {
          emit(EventKind::ParagraphStart);
        }
        return;
      case CMARK_NODE_HEADING:
        emit(Event{.kind = EventKind::HeadingStart, .level = cmark_node_get_heading_level(node)});
        return;
      case CMARK_NODE_BLOCK_QUOTE: {
        // The marker's leaves come before any quote nested in this one, so
        // they replace the last quote's (keeping the look-up short).
        AlertMarker m = find_alert(node);
        alert_skip_ = std::move(m.nodes);
        emit(Event{.kind = EventKind::QuoteStart, .alert = m.kind});
        return;
      }
      case CMARK_NODE_LIST: {
        Event e{.kind = EventKind::ListStart};
        if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST)
          e.start = static_cast<std::uint64_t>(std::max(0, cmark_node_get_list_start(node)));
        emit(e);
        return;
      }
      case CMARK_NODE_ITEM: {
        emit(EventKind::ItemStart);
        const char* type_name = cmark_node_get_type_string(node);
        if (type_name && std::strcmp(type_name, "tasklist") == 0) {
          emit(Event{.kind = EventKind::TaskMarker,
                     .checked = cmark_gfm_extensions_get_tasklist_item_checked(node)});
        } else if (const std::optional<bool> checked = take_missed_task_marker(node, source_)) {
          // The iterator has not reached the paragraph yet, so taking nodes
          // out of it here is safe.
          emit(Event{.kind = EventKind::TaskMarker, .checked = *checked});
        }
        return;
      }
      case CMARK_NODE_CODE_BLOCK: {
        const char* info = cmark_node_get_fence_info(node);
        emit(EventKind::CodeStart, info ? std::string_view(info) : std::string_view{});
        emit(EventKind::Text, literal(node));
        emit(EventKind::CodeEnd);
        return;
      }
      case CMARK_NODE_HTML_BLOCK:
        emit(EventKind::HtmlStart);
        emit(EventKind::HtmlText, literal(node));
        emit(EventKind::HtmlEnd);
        return;
      case CMARK_NODE_THEMATIC_BREAK:
        emit(EventKind::Rule);
        return;
      case CMARK_NODE_TEXT: {
        if (skipped(node)) return;
        std::string_view text = literal(node);
        if (node == strip_colon_) text.remove_prefix(2);
        emit(EventKind::Text, text);
        return;
      }
      case CMARK_NODE_SOFTBREAK:
        if (skipped(node)) return;
        if (def_para_ && cmark_node_parent(node) == def_para_ && starts_definition(cmark_node_next(node))) {
          emit(in_title_ ? EventKind::DefTitleEnd : EventKind::DefEnd);
          in_title_ = false;
          emit(EventKind::DefStart);
          strip_colon_ = cmark_node_next(node);
          return;
        }
        emit(EventKind::SoftBreak);
        return;
      case CMARK_NODE_LINEBREAK:
        emit(EventKind::HardBreak);
        return;
      case CMARK_NODE_CODE:
        emit(EventKind::InlineCode, literal(node));
        return;
      case CMARK_NODE_HTML_INLINE:
        emit(EventKind::InlineHtml, literal(node));
        return;
      case CMARK_NODE_EMPH:
        emit(EventKind::EmphasisStart);
        return;
      case CMARK_NODE_STRONG:
        emit(EventKind::StrongStart);
        return;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: {
        const char* url = cmark_node_get_url(node);
        emit(type == CMARK_NODE_LINK ? EventKind::LinkStart : EventKind::ImageStart,
             url ? std::string_view(url) : std::string_view{});
        return;
      }
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        emit(EventKind::FootnoteRef, footnote_ref_label(node));
        return;
      case CMARK_NODE_FOOTNOTE_DEFINITION: {
        const auto label = labels_.find(node);
        emit(EventKind::FootnoteDefStart, label != labels_.end() ? label->second : std::string_view{});
        return;
      }
      default:
        break;
    }
    const Extension ext = extension_of(node);
    if (ext == Extension::Strikethrough) {
      emit(EventKind::StrikeStart);
    } else if (ext == Extension::Table) {
      const auto columns = std::min<unsigned>(cmark_gfm_extensions_get_table_columns(node), 4096);
      const std::uint8_t* raw = cmark_gfm_extensions_get_table_alignments(node);
      aligns_.assign(columns, CellAlign::Left);
      for (unsigned i = 0; raw && i < columns; ++i)
        aligns_[i] = raw[i] == 'c' ? CellAlign::Center : raw[i] == 'r' ? CellAlign::Right : CellAlign::Left;
      emit(Event{.kind = EventKind::TableStart, .aligns = aligns_});
    } else if (ext == Extension::TableRow) {
      emit(cmark_gfm_extensions_get_table_row_is_header(node) ? EventKind::TableHeadStart
                                                              : EventKind::TableRowStart);
    } else if (ext == Extension::TableCell) {
      emit(EventKind::TableCellStart);
    }
  }

  void leave(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
      case CMARK_NODE_PARAGRAPH:
        if (skipped(node)) return;
        if (node == def_para_) {
          emit(in_title_ ? EventKind::DefTitleEnd : EventKind::DefEnd);
          def_para_ = nullptr;
          in_title_ = false;
          loose_definition_ = cmark_node_next(node);
          if (!is_loose_definition(loose_definition_)) {
            loose_definition_ = nullptr;
            emit(EventKind::DefListEnd);
          }
        } else if (!in_tight_item(node)) {
          emit(EventKind::ParagraphEnd);
        }
        return;
      case CMARK_NODE_HEADING: emit(EventKind::HeadingEnd); return;
      case CMARK_NODE_BLOCK_QUOTE: emit(EventKind::QuoteEnd); return;
      case CMARK_NODE_LIST: emit(EventKind::ListEnd); return;
      case CMARK_NODE_ITEM: emit(EventKind::ItemEnd); return;
      case CMARK_NODE_EMPH: emit(EventKind::EmphasisEnd); return;
      case CMARK_NODE_STRONG: emit(EventKind::StrongEnd); return;
      case CMARK_NODE_LINK: emit(EventKind::LinkEnd); return;
      case CMARK_NODE_IMAGE: emit(EventKind::ImageEnd); return;
      case CMARK_NODE_FOOTNOTE_DEFINITION: emit(EventKind::FootnoteDefEnd); return;
      default: break;
    }
    const Extension ext = extension_of(node);
    if (ext == Extension::Strikethrough) {
      emit(EventKind::StrikeEnd);
    } else if (ext == Extension::Table) {
      emit(EventKind::TableEnd);
    } else if (ext == Extension::TableRow) {
      emit(cmark_gfm_extensions_get_table_row_is_header(node) ? EventKind::TableHeadEnd : EventKind::TableRowEnd);
    } else if (ext == Extension::TableCell) {
      emit(EventKind::TableCellEnd);
    }
  }

  const SourceLines& source_;
  const std::function<void(const Event&)>& sink_;
  const std::vector<Definition>& definitions_;  // in the order of their numbers
  std::unordered_map<cmark_node*, std::string_view> labels_;
  std::vector<cmark_node*> alert_skip_;
  cmark_node* def_para_ = nullptr;
  cmark_node* loose_definition_ = nullptr;  // the paragraph that goes on with the open list
  cmark_node* strip_colon_ = nullptr;
  bool in_title_ = false;
  std::vector<CellAlign> aligns_;
};

}  // namespace

void parse_markdown(std::string_view text, const std::function<void(const Event&)>& sink) {
  FrontMatter fm = split_front_matter(clean_text(text));
  if (fm.yaml) {
    sink(Event{.kind = EventKind::MetadataStart});
    sink(Event{.kind = EventKind::Text, .text = *fm.yaml});
    sink(Event{.kind = EventKind::MetadataEnd});
  }

  Document doc = parse_document(std::move(fm.body));
  if (!doc.tree) return;
  put_back(doc.tree.get(), doc.definitions);
  const SourceLines source(doc.text);
  restore_capped_lines(doc.tree.get(), source, doc.capped);
  Walker(source, sink, doc.definitions).walk(doc.tree.get());
}

}  // namespace markdown
