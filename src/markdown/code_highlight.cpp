/*
 * Turns lines of code into text with terminal colour sequences, for the box renderer to wrap and
 * draw. A fixed table of scope selectors becomes one shared theme on first use. For each block a
 * highlighter built from the grammar and that theme splits every line into pieces, and the pieces
 * are then written out as runs of SGR codes. An error on one line gives up the whole block, and
 * the caller falls back to plain text.
 */
#include "markdown/code_highlight.hpp"

#include <mutex>

namespace markdown {

// Each row holds selectors, a colour and font flags. The colour is read by sgr_codes: 0 to 15 are
// palette colours, 16 means dim, and 255 adds no colour code. The last number is a set of
// highlight font flags, not an SGR code.
const std::array<CodeBlockStyle, 18> code_block_styles{{
    {"comment, punctuation.definition.comment", 16, 4},
    {"string, punctuation.definition.string", 2, 0},
    {"string.regexp, constant.character.escape", 6, 0},
    {"constant.numeric, constant.language, constant.character, support.constant", 3, 0},
    {"keyword, storage", 5, 0},
    {"keyword.operator, punctuation", 255, 0},
    {"entity.name.function, support.function, support.macro, variable.function", 4, 0},
    {"entity.name.type, entity.name.class, entity.name.struct, entity.name.enum, entity.name.trait, "
     "support.type, support.class, entity.other.inherited-class",
     3, 0},
    {"entity.name.tag, variable.language, variable.other.readwrite.shell, punctuation.definition.variable.shell", 1,
     0},
    {"entity.other.attribute-name, variable.parameter.option, punctuation.definition.parameter", 6, 0},
    {"meta.mapping.key string, meta.mapping.key punctuation.definition.string, entity.name.tag.toml, "
     "entity.name.tag.yaml, support.type.property-name",
     4, 0},
    {"entity.name.section, entity.name.table, markup.heading", 4, 1},
    {"markup.inserted, punctuation.definition.inserted", 2, 0},
    {"markup.deleted, punctuation.definition.deleted", 1, 0},
    {"markup.changed", 3, 0},
    {"meta.diff.header, meta.diff.range, punctuation.definition.range.diff", 6, 0},
    {"markup.bold", 255, 1},
    {"markup.italic", 255, 4},
}};

const highlight::Theme& code_theme() {
  static std::once_flag once;
  static const highlight::Theme* theme = nullptr;
  std::call_once(once, [] {
    std::vector<highlight::ThemeRule> rules;
    for (const CodeBlockStyle& row : code_block_styles)
      rules.push_back(highlight::ThemeRule{row.selectors, highlight::Style{row.colour, row.style}});
    // Never deleted, so the returned reference stays valid even while other statics are being
    // destroyed at exit.
    theme = new highlight::Theme(rules);  // lives for the process
  });
  return *theme;
}

// Bold with colour 4 gives "1;34", and colour 9 gives "91". The result is empty when there is
// nothing to set, which styled_line takes as plain text.
std::string sgr_codes(highlight::Style style) {
  std::string codes;
  auto add = [&](const std::string& code) {
    if (!codes.empty()) codes += ';';
    codes += code;
  };
  if (style.font & highlight::Bold) add("1");
  if (style.font & highlight::Italic) add("3");
  if (style.font & highlight::Underline) add("4");
  const unsigned c = style.colour;
  if (c <= 7) {
    add(std::to_string(30 + c));
  } else if (c <= 15) {
    add(std::to_string(90 + (c - 8)));
  } else if (c == 16) {
    add("2");
  }
  return codes;
}

// A piece stores only its end offset, so it begins where the one before it ended. Neighbours with
// equal codes share a run, which keeps the escape sequences few.
std::string styled_line(std::string_view text, std::span<const highlight::Piece> pieces) {
  struct Run {
    std::string codes;
    std::string text;
  };
  std::vector<Run> runs;
  std::size_t start = 0;
  for (const highlight::Piece& piece : pieces) {
    const std::size_t end = std::min(piece.end, text.size());
    // With an end before start, the unsigned subtraction would wrap round; the min makes the part
    // empty instead.
    std::string_view part = text.substr(std::min(start, end), end - std::min(start, end));
    start = end;
    while (!part.empty() && part.back() == '\n') part.remove_suffix(1);
    std::string codes = sgr_codes(piece.style);
    if (!runs.empty() && runs.back().codes == codes) {
      runs.back().text += part;
    } else {
      runs.push_back(Run{std::move(codes), std::string(part)});
    }
  }
  std::string out;
  for (const Run& run : runs) {
    if (run.codes.empty()) {
      out += run.text;
    } else {
      // Every styled run closes with a reset, so no style leaks into the next run or the box's
      // border.
      out += "\x1b[" + run.codes + "m" + run.text + "\x1b[0m";
    }
  }
  return out;
}

std::optional<std::vector<std::string>> highlight_code_block(std::span<const std::string> lines,
                                                             const highlight::Grammar& grammar) {
  // One highlighter takes all the lines in order, so they must not be skipped or reordered.
  highlight::Highlighter h(grammar, code_theme());
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::string text;
  for (const std::string& line : lines) {
    text = line;
    // The newline is only for the highlighter; styled_line strips it again. The caller's budget
    // counts it as the extra byte per line.
    text += '\n';
    auto pieces = h.line(text);
    // Lines already styled are dropped too. An empty span is no error and gives an empty vector.
    if (!pieces) return std::nullopt;
    out.push_back(styled_line(text, *pieces));
  }
  return out;
}

}  // namespace markdown
