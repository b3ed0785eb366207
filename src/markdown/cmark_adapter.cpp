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
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "markdown/events.hpp"
#include "unicode/utf8.hpp"

namespace markdown {

namespace {

// ---------- input clean-up and front matter ----------

// Valid UTF-8 without NUL, so that the parser's source positions stay byte
// positions of the text we keep (it would widen bad bytes itself).
std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, i);
    if (d.ch == 0 || (d.ch == 0xfffd && d.length == 1)) {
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
// stay true.
void limit_table_columns(std::string& text) {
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
        if (count > max_table_columns) text[begin + line.find('|')] = '+';
      }
    }
    begin = end + 1;
  }
}

// ---------- source positions ----------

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
  std::string_view line_before(int line, int column) const {
    if (column < 1) return {};
    return slice(line, 1, column - 1);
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

// The label of a definition from the text before its content on its first
// line ("[^label]: ").
std::optional<std::string_view> definition_label(std::string_view before) {
  const std::size_t open = before.rfind("[^");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = before.find("]:", open);
  if (close == std::string_view::npos || close == open + 2) return std::nullopt;
  return before.substr(open + 2, close - open - 2);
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

// The leaves an alert marker takes: the leading text nodes of the quote's
// first paragraph up to its first soft break, and that break.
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
  if (n) m.nodes.push_back(n);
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

bool in_tight_item(cmark_node* para) {
  cmark_node* item = cmark_node_parent(para);
  if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list && cmark_node_get_list_tight(list);
}

// ---------- the walk ----------

struct Footnote {
  cmark_node* node;
  int line;
  std::string label;
};

class Walker {
 public:
  Walker(const SourceLines& source, const std::function<void(const Event&)>& sink,
         const std::vector<std::string>& labels_by_ordinal)
      : source_(source), sink_(sink), labels_by_ordinal_(labels_by_ordinal) {}

  void walk(cmark_node* root, std::string_view root_label = {}) {
    root_label_ = root_label;
    root_ = root;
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
      if (c < '0' || c > '9' || k > labels_by_ordinal_.size()) {
        k = 0;
        break;
      }
      k = k * 10 + static_cast<std::size_t>(c - '0');
    }
    if (k >= 1 && k <= labels_by_ordinal_.size()) return labels_by_ordinal_[k - 1];
    return ordinal;
  }

  // Leaves are entered only; containers are entered and left.
  void enter(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
      case CMARK_NODE_PARAGRAPH:
        if (is_definition_list(node)) {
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
        if (type_name && std::strcmp(type_name, "tasklist") == 0)
          emit(Event{.kind = EventKind::TaskMarker,
                     .checked = cmark_gfm_extensions_get_tasklist_item_checked(node)});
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
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        emit(EventKind::FootnoteDefStart, node == root_ ? root_label_ : std::string_view{});
        return;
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
        if (node == def_para_) {
          emit(in_title_ ? EventKind::DefTitleEnd : EventKind::DefEnd);
          emit(EventKind::DefListEnd);
          def_para_ = nullptr;
          in_title_ = false;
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
  const std::vector<std::string>& labels_by_ordinal_;
  cmark_node* root_ = nullptr;
  std::string_view root_label_;
  std::vector<cmark_node*> alert_skip_;
  cmark_node* def_para_ = nullptr;
  cmark_node* strip_colon_ = nullptr;
  bool in_title_ = false;
  std::vector<CellAlign> aligns_;
};

}  // namespace

void parse_markdown(std::string_view text, const std::function<void(const Event&)>& sink) {
  FrontMatter fm = split_front_matter(clean_text(text));
  limit_table_columns(fm.body);
  if (fm.yaml) {
    sink(Event{.kind = EventKind::MetadataStart});
    sink(Event{.kind = EventKind::Text, .text = *fm.yaml});
    sink(Event{.kind = EventKind::MetadataEnd});
  }

  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_SOURCEPOS), &cmark_parser_free);
  // Not "autolink" (www.x.com stays text) nor "tagfilter" (raw HTML is ours to show).
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  cmark_parser_feed(parser.get(), fm.body.data(), fm.body.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);
  if (!doc) return;
  const SourceLines source(fm.body);

  // The parser moves referenced footnote definitions to the end, in the order
  // of their first reference, and drops the others; each goes back before the
  // first top-level block that starts after it.
  std::vector<cmark_node*> blocks;
  std::vector<Footnote> notes;
  std::vector<std::string> labels_by_ordinal;
  for (cmark_node* n = cmark_node_first_child(doc.get()); n; n = cmark_node_next(n)) {
    if (cmark_node_get_type(n) != CMARK_NODE_FOOTNOTE_DEFINITION) {
      blocks.push_back(n);
      continue;
    }
    const int line = cmark_node_get_start_line(n);
    const auto label = definition_label(source.line_before(line, cmark_node_get_start_column(n)));
    std::string text = label ? std::string(*label) : std::to_string(notes.size() + 1);
    labels_by_ordinal.push_back(text);
    notes.push_back(Footnote{n, line, std::move(text)});
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Footnote& a, const Footnote& b) { return a.line < b.line; });

  Walker walker(source, sink, labels_by_ordinal);
  std::size_t next_note = 0;
  for (cmark_node* block : blocks) {
    const int line = cmark_node_get_start_line(block);
    while (next_note < notes.size() && notes[next_note].line < line) {
      walker.walk(notes[next_note].node, notes[next_note].label);
      ++next_note;
    }
    walker.walk(block);
  }
  for (; next_note < notes.size(); ++next_note) walker.walk(notes[next_note].node, notes[next_note].label);
}

}  // namespace markdown
