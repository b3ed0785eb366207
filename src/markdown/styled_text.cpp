/*
 * Measures, cleans and wraps text that mixes UTF-8 characters with terminal escape sequences.
 * `walk` separates the two, and measuring, stripping and wrapping are built on it, so a sequence
 * takes no columns. `sanitize_text` works on bytes instead and must run before styles are added,
 * since it turns ESC itself into a symbol. Wrapping feeds the pieces in order to a `Wrapper`,
 * whose `finish` comes last because it moves the lines out.
 */
#include "markdown/styled_text.hpp"

#include "unicode/utf8.hpp"
#include "unicode/width.hpp"

namespace markdown {

namespace {

constexpr char esc = '\x1b';
constexpr std::string_view reset = "\x1b[0m";

std::size_t column_width(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return 0;
  if (c < 0x7f) return 1;
  return static_cast<std::size_t>(unicode::char_width(c));
}

// ESC "[" ... "m", ESC[m included.
bool is_sgr(std::string_view seq) { return seq.size() >= 3 && seq[1] == '[' && seq.back() == 'm'; }

// Walks `text`, calling `on_escape(seq)` for each escape sequence and
// `on_char(bytes, ch)` for each character outside them.
template <class OnEscape, class OnChar>
void walk(std::string_view text, OnEscape&& on_escape, OnChar&& on_char) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == esc) {
      const std::size_t n = escape_length(text, i);
      on_escape(text.substr(i, n));
      i += n;
      continue;
    }
    const unicode::Decoded d = unicode::decode_utf8(text, i);
    on_char(text.substr(i, d.length), d.ch);
    i += d.length;
  }
}

}  // namespace

// `pos` must be at an ESC. "ESC[1m" gives 4, ending at the first byte from 0x40 to 0x7E; an "ESC]"
// sequence runs through its closing ESC backslash. An unfinished sequence takes the rest of the
// text, and any other ESC counts alone. The result is at least 1, which keeps `walk` moving.
std::size_t escape_length(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return 1;
  const char next = text[pos + 1];
  if (next == ']') {
    const std::size_t st = text.find("\x1b\\", pos + 2);
    return st == std::string_view::npos ? text.size() - pos : st + 2 - pos;
  }
  if (next == '[') {
    for (std::size_t i = pos + 2; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b >= 0x40 && b <= 0x7e) return i + 1 - pos;
    }
    return text.size() - pos;
  }
  return 1;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  walk(text, [](std::string_view) {}, [&](std::string_view, char32_t c) { width += column_width(c); });
  return width;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  walk(text, [](std::string_view) {}, [&](std::string_view bytes, char32_t) { out += bytes; });
  return out;
}

// ESC (0x1B) becomes U+241B, so a sequence in the input ends up as ordinary characters. A tab is
// four spaces whatever its column.
std::string sanitize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      out += "    ";
    } else if (c == '\n') {
      out += '\n';
    } else if (c < 0x20 || c == 0x7f) {
      // The page goes to a pager and a terminal: a control character there
      // is a command (a carriage return overwrites the line, a form feed
      // clears it) and makes the pager take the page for a binary file.
      // Shown as its picture, as the terminal's own lists do.
      out += unicode::to_utf8(c == 0x7f ? 0x2421 : 0x2400 + c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control (U+0080 to U+009F): a terminal may act on it too.
      out += "\uFFFD";
      // Skips the pair's second byte, which would otherwise be copied alone after the replacement.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

struct BreakPoint {
  std::size_t pos;       // byte position of the space in the line
  std::string styles;    // styles active at the space
  std::size_t width;     // line width before the space
};

// `line_width_` counts the columns of `line_`, and `styles_` holds the SGR codes seen since the
// last reset. A line that ends with styles open is closed with a reset and the next one starts by
// re-opening them, so each line can be shown on its own.
class Wrapper {
 public:
  Wrapper(std::size_t width, bool word_mode) : width_(width), word_mode_(word_mode) {}

  void escape(std::string_view seq) {
    if (seq == reset) {
      styles_.clear();
    } else if (is_sgr(seq)) {
      styles_ += seq;
    }
    line_ += seq;
  }

  void character(std::string_view bytes, char32_t c) {
    if (c == '\n') {
      end_line();
      return;
    }
    if (c == ' ' && word_mode_) {
      // Spaces at the start of a line are dropped. One that fits becomes the latest break point;
      // one that does not ends the line and disappears.
      if (line_width_ == 0) return;
      if (line_width_ + 1 <= width_) {
        brk_ = BreakPoint{line_.size(), styles_, line_width_};
        has_break_ = true;
        line_ += ' ';
        line_width_ += 1;
      } else {
        end_line();
      }
      return;
    }
    const std::size_t d = column_width(c);
    // With width 10, "hello world" overflows at "d": the line is cut at the space, "worl" (10 - 5
    // - 1 = 4 columns) moves down and "d" joins it. A character on an empty line is accepted even
    // if too wide, so no empty lines pile up.
    if (line_width_ > 0 && line_width_ + d > width_) {
      bool placed = false;
      if (has_break_) {
        std::string head = line_.substr(0, brk_.pos);
        std::string tail = line_.substr(brk_.pos + 1);
        if (!brk_.styles.empty()) head += reset;
        lines_.push_back(std::move(head));
        const std::size_t r = line_width_ - brk_.width - 1;
        // Uses the styles saved at the space, not `styles_`: codes that came later are already
        // inside `tail` and would be applied twice.
        line_ = brk_.styles + tail;
        has_break_ = false;
        line_width_ = r;
        if (r == 0 || r + d <= width_) {
          line_width_ = r + d;
          line_ += bytes;
          placed = true;
        }
      }
      // With no space to go back to, as in code mode, the word is cut at this character.
      if (!placed) {
        end_line();
        line_width_ = d;
        line_ += bytes;
      }
      return;
    }
    line_width_ += d;
    line_ += bytes;
  }

  std::vector<std::string> finish() {
    // Empty text still gives one line, while a last line without visible columns is dropped, so a
    // final LF adds none.
    if (lines_.empty() || display_width(line_) > 0) lines_.push_back(std::move(line_));
    return std::move(lines_);
  }

 private:
  void end_line() {
    if (!styles_.empty()) line_ += reset;
    lines_.push_back(std::move(line_));
    line_ = styles_;
    line_width_ = 0;
    has_break_ = false;
  }

  std::size_t width_;
  bool word_mode_;
  std::vector<std::string> lines_;
  std::string line_;
  std::size_t line_width_ = 0;
  std::string styles_;
  BreakPoint brk_{};
  bool has_break_ = false;
};

}  // namespace

std::vector<std::string> wrap_styled(std::string_view text, std::size_t width, bool word_mode) {
  Wrapper w(width, word_mode);
  walk(text, [&](std::string_view seq) { w.escape(seq); },
       [&](std::string_view bytes, char32_t c) { w.character(bytes, c); });
  return w.finish();
}

// Four columns of the box are kept from the code: a box of 80 wraps at 76. At 4 or less the width
// is 0 and each visible character gets its own row. An empty line still produces a row.
void wrap_code_lines(std::span<const std::string> lines, std::size_t box_width,
                     const std::function<void(std::string&&)>& row) {
  const std::size_t inner = box_width > 4 ? box_width - 4 : 0;
  for (const std::string& line : lines) {
    for (std::string& piece : wrap_styled(line, inner, false)) row(std::move(piece));
  }
}

}  // namespace markdown
