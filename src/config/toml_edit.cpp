// The editor works on the text alone. A scanner finds the statements of the
// document (headers and key/value lines with the byte ranges of their keys,
// values and lines); an edit splices new bytes into those ranges. The scanner
// only ever sees text the TOML reader has accepted, so it can be small: it
// needs to know where things end, not whether they are well formed.
#include "config/toml_edit.hpp"

#include <algorithm>
#include <cstdio>

#include "base/ascii.hpp"
#include "config/toml/document.hpp"
#include "config/toml/error_text.hpp"
#include "unicode/utf8.hpp"

namespace config {
namespace {

using Key = std::vector<std::string>;

// Byte offsets into the scanned text, good only for that exact text: once an edit is committed
// they are stale and the text must be scanned again. Key parts are decoded, so `a."b c"` is held
// as `a` and `b c`.
struct KeyValue {
  Key key;
  std::size_t begin = 0;  // start of its line (inline tables: start of the key)
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  std::size_t end = 0;  // past the line break that ends its line, or the text's end
};

struct Section {
  Key key;  // empty for the root table, which has no header
  bool array = false;
  std::size_t begin = 0;       // start of the header's line
  std::size_t header_end = 0;  // past the header's line break
  std::vector<KeyValue> entries;

  // Comments and blank lines after the last key stay outside, so a key inserted here goes above
  // them.
  std::size_t content_end() const { return entries.empty() ? header_end : entries.back().end; }
};

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

using unicode::append_utf8;

// Walks TOML by byte offset and holds nothing but a view, so the scanned string must outlive it
// unchanged. The skipping helpers take a position and return the one past what they read, which
// the caller passes on. They assume well-formed input: run them only on text that toml::parse has
// accepted.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  // Splits the text into sections in file order. Element 0 is the root table and exists even for
  // an empty text, so callers may index it freely and look for headers from 1 on. A key/value line
  // joins the last section pushed.
  std::vector<Section> sections() const {
    std::vector<Section> out(1);
    const std::size_t start = t_.substr(0, utf8_bom.size()) == utf8_bom ? utf8_bom.size() : 0;
    out[0].begin = out[0].header_end = start;
    std::size_t i = start;
    for (;;) {
      i = skip_space(i);
      if (i >= t_.size()) break;
      // The range starts at the line, not at the key, so removing it takes the indentation along.
      // On the first line the lower bound keeps the byte order mark out of it.
      const std::size_t begin = std::max(line_start(i), start);
      if (t_[i] == '[') {
        Section s;
        s.array = at(i + 1) == '[';
        auto [key, k] = parse_key(i + (s.array ? 2 : 1));
        s.key = std::move(key);
        s.begin = begin;
        s.header_end = finish_line(skip_blank(k) + (s.array ? 2 : 1));
        i = s.header_end;
        out.push_back(std::move(s));
      } else {
        KeyValue kv = key_value(i);
        kv.begin = begin;
        kv.end = finish_line(kv.value_end);
        i = kv.end;
        out.back().entries.push_back(std::move(kv));
      }
    }
    return out;
  }

  // The entries of the inline table whose `{` is at `open`; `close` gets the
  // position of its `}`.
  std::vector<KeyValue> inline_entries(std::size_t open, std::size_t& close) const {
    std::vector<KeyValue> out;
    std::size_t i = open + 1;
    for (;;) {
      i = skip_space(i);
      if (i >= t_.size() || t_[i] == '}') break;
      if (t_[i] == ',') {
        ++i;
        continue;
      }
      KeyValue kv = key_value(i);
      kv.begin = i;
      kv.end = kv.value_end;
      i = kv.value_end;
      out.push_back(std::move(kv));
    }
    close = i;
    return out;
  }

  // The content of a one-line string value, or nothing for other values.
  std::optional<std::string> simple_string(std::size_t begin, std::size_t end) const {
    std::string_view v = t_.substr(begin, end - begin);
    if (v.size() >= 2 && v.front() == '\'' && v.substr(0, 3) != "'''")
      return std::string(v.substr(1, v.size() - 2));
    if (v.size() >= 2 && v.front() == '"' && v.substr(0, 3) != "\"\"\"") {
      auto [text, next] = basic_string(begin);
      if (next == end) return text;
    }
    return std::nullopt;
  }

 private:
  // Past the end this gives NUL, which matches no delimiter the scanner looks for, so lookahead
  // needs no bounds check.
  char at(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }
  bool starts(std::size_t i, std::string_view s) const { return t_.substr(i, s.size()) == s; }

  std::size_t skip_blank(std::size_t i) const {
    while (at(i) == ' ' || at(i) == '\t') ++i;
    return i;
  }

  // Blanks, line breaks and comments.
  std::size_t skip_space(std::size_t i) const {
    // A comment is skipped up to its line feed, which the next round takes, so brackets and quotes
    // inside comments are not read as TOML.
    for (;;) {
      const char c = at(i);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (c == '#') {
        while (i < t_.size() && t_[i] != '\n') ++i;
      } else {
        return i;
      }
    }
  }

  std::size_t line_start(std::size_t i) const {
    const std::size_t nl = t_.rfind('\n', i == 0 ? 0 : i - 1);
    return i == 0 || nl == std::string_view::npos ? 0 : nl + 1;
  }

  // Past the rest of a statement's line: blanks, a comment, the line break.
  std::size_t finish_line(std::size_t i) const {
    i = skip_blank(i);
    // The comment stops short of a carriage return too, so that the test below sees CRLF whole and
    // both bytes fall inside the line's range.
    if (at(i) == '#')
      while (i < t_.size() && t_[i] != '\n' && t_[i] != '\r') ++i;
    if (at(i) == '\r' && at(i + 1) == '\n') return i + 2;
    if (at(i) == '\n') return i + 1;
    return i;
  }

  // Fills in the key and the value range only; `begin` and `end` are left to the caller, because a
  // line and an inline table entry bound them differently.
  KeyValue key_value(std::size_t i) const {
    KeyValue kv;
    auto [key, k] = parse_key(i);
    kv.key = std::move(key);
    kv.value_begin = skip_blank(skip_blank(k) + 1);  // past '='
    kv.value_end = skip_value(kv.value_begin);
    return kv;
  }

  // A dotted key: bare, "basic" or 'literal' parts, blanks around the dots.
  std::pair<Key, std::size_t> parse_key(std::size_t i) const {
    Key key;
    for (;;) {
      i = skip_blank(i);
      if (at(i) == '"') {
        auto [part, next] = basic_string(i);
        key.push_back(std::move(part));
        i = next;
      } else if (at(i) == '\'') {
        const std::size_t close = t_.find('\'', i + 1);
        key.emplace_back(t_.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        const std::size_t b = i;
        while (is_bare_key_char(at(i))) ++i;
        key.emplace_back(t_.substr(b, i - b));
      }
      i = skip_blank(i);
      if (at(i) != '.') return {std::move(key), i};
      ++i;
    }
  }

  // A one-line "basic" string at `i`, decoded, and the position past it.
  std::pair<std::string, std::size_t> basic_string(std::size_t i) const {
    std::string out;
    ++i;
    while (i < t_.size() && t_[i] != '"') {
      if (t_[i] != '\\') {
        out += t_[i++];
        continue;
      }
      // Backslash and escape letter are consumed together, so an escaped quote never reaches the
      // loop's end test.
      const char e = at(i + 1);
      i += 2;
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case 'u':
        case 'U': {
          const std::size_t digits = e == 'u' ? 4 : 8;
          append_utf8(out, static_cast<std::uint32_t>(
                               std::stoul(std::string(t_.substr(i, digits)), nullptr, 16)));
          i += digits;
          break;
        }
        default: out += e; break;  // \" and \\ (nothing else passes the reader)
      }
    }
    return {std::move(out), i + 1};
  }

  // `i` is at the opening quotes. Only the basic form has escapes, so a backslash there is jumped
  // over together with the next character; in the literal form it is plain text.
  std::size_t skip_multiline(std::size_t i, char quote) const {
    const std::string delim(3, quote);
    for (i += 3; i < t_.size();) {
      if (quote == '"' && t_[i] == '\\') {
        i += 2;
      } else if (starts(i, delim)) {
        // Up to two more quotes before the closing three belong to the text.
        std::size_t j = i;
        while (at(j) == quote) ++j;
        // `"""a"""""` ends in a run of five quotes; stopping after three would leave two of them
        // behind the value.
        return j;
      } else {
        ++i;
      }
    }
    return i;
  }

  // Finds the end of any value, calling itself for array items and going through inline_entries
  // for inline tables. Stepping value by value instead of counting brackets keeps brackets and
  // commas inside strings and comments from ending it early. Triple quotes are tested first,
  // because their first two would otherwise read as an empty string.
  std::size_t skip_value(std::size_t i) const {
    const char c = at(i);
    if (starts(i, "\"\"\"")) return skip_multiline(i, '"');
    if (starts(i, "'''")) return skip_multiline(i, '\'');
    if (c == '"') return basic_string(i).second;
    if (c == '\'') return t_.find('\'', i + 1) + 1;
    if (c == '[') {
      for (++i;;) {
        i = skip_space(i);
        if (i >= t_.size() || t_[i] == ']') return i + 1;
        if (t_[i] == ',') {
          ++i;
          continue;
        }
        i = skip_value(i);
      }
    }
    if (c == '{') {
      std::size_t close = 0;
      inline_entries(i, close);
      return close + 1;
    }
    // Numbers, booleans, dates and times run to a delimiter, except that a
    // date may be followed by a blank and a time ("1979-05-27 07:32:00").
    const std::size_t b = i;
    auto scalar_end = [&](std::size_t j) {
      while (j < t_.size() && std::string_view(" \t\r\n,]}#").find(t_[j]) == std::string_view::npos)
        ++j;
      return j;
    };
    i = scalar_end(i);
    const std::string_view token = t_.substr(b, i - b);
    // For `1979-05-27 07:32:00` the first run ends at offset 10; digits at 11 and 12 and a colon
    // at 13 mark a time, so the second run ends at 19. Without this step, replacing the value
    // would leave the time behind.
    if (token.size() == 10 && token[4] == '-' && token[7] == '-' && at(i) == ' ' &&
        base::is_digit(at(i + 1)) && base::is_digit(at(i + 2)) && at(i + 3) == ':')
      i = scalar_end(i + 1);
    return i;
  }

  std::string_view t_;
};

std::string quote_string(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// all_of is true for an empty key, hence the separate test: an empty key must be written as a pair
// of quotes.
std::string format_key(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), is_bare_key_char);
  return bare ? std::string(key) : quote_string(key);
}

std::string format_value(const TomlEditValue& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return quote_string(std::get<std::string>(v));
}

// New lines follow the document's first line break.
std::string_view line_ending(std::string_view text) {
  // A text without a line break gets plain line feeds. The result points at a literal, so it
  // survives a change of the text.
  const std::size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

bool key_is(const Key& key, std::string_view a) { return key.size() == 1 && key[0] == a; }
bool key_is(const Key& key, std::string_view a, std::string_view b) {
  return key.size() == 2 && key[0] == a && key[1] == b;
}

std::string splice(std::string_view text, std::size_t begin, std::size_t end,
                   std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  out.append(text.substr(0, begin)).append(with).append(text.substr(end));
  return out;
}

// Inserts a whole line at `pos`, the end of some line; at the very end of a
// text whose last line has no line break, one goes in first.
std::string insert_line(std::string_view text, std::size_t pos, std::string_view line,
                        std::string_view eol) {
  std::string with;
  if (pos == text.size() && !text.empty() && text.back() != '\n') with += eol;
  with.append(line).append(eol);
  return splice(text, pos, pos, with);
}

// The blanks that open the line of `kv`, so an added key lines up with it.
std::string_view indent_of(std::string_view text, const KeyValue& kv) {
  // Needs an entry from sections(), whose `begin` is the start of the line; one from
  // inline_entries() starts at its key and would give no indentation.
  std::size_t i = kv.begin;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(kv.begin, i - kv.begin);
}

// Every line ends in `eol`, the header included, and format_key escapes line feeds. So the first
// line feed is the header's, and replace_table can cut the header off there.
std::string section_text(std::string_view table,
                         const std::vector<std::pair<std::string, TomlEditValue>>& entries,
                         std::string_view eol) {
  std::string out = "[" + format_key(table) + "]";
  out += eol;
  for (const auto& [key, value] : entries)
    out.append(format_key(key) + " = " + format_value(value)).append(eol);
  return out;
}

// Appends a section at the end, after one blank line.
std::string append_section(std::string text, std::string_view section, std::string_view eol) {
  if (!text.empty()) {
    if (text.back() != '\n') text += eol;
    // With the final line feed dropped, a blank last line shows as a line break still at the end:
    // `a\n\n` leaves `a\n` and needs nothing, while `a\n` leaves `a` and gets one more break.
    const std::string_view before = std::string_view(text).substr(0, text.size() - 1);
    const bool blank_line_already = before.empty() || before.back() == '\n' ||
                                    (before.back() == '\r' && before.size() >= 2 &&
                                     before[before.size() - 2] == '\n');
    if (!blank_line_already) text += eol;
  }
  return text += section;
}

// Root keys are checked before headers, and the first root key that starts with `name` settles the
// form. A header such as [name.sub] is only remembered, since [name] itself may still follow.
TomlForm form_in(std::string_view text, const std::vector<Section>& sections,
                 std::string_view name) {
  for (const auto& e : sections[0].entries) {
    if (e.key[0] != name) continue;
    if (e.key.size() > 1) return TomlForm::DottedKeys;
    switch (text[e.value_begin]) {
      case '{': return TomlForm::InlineTable;
      case '[': return TomlForm::Array;
      default: return TomlForm::OtherValue;
    }
  }
  bool deeper = false;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const Key& key = sections[i].key;
    if (key[0] != name) continue;
    if (key.size() == 1) return sections[i].array ? TomlForm::ArrayOfTables : TomlForm::Table;
    deeper = true;
  }
  return deeper ? TomlForm::Table : TomlForm::Absent;
}

std::string strip_trailing_newlines(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

const char* to_string(TomlForm form) {
  switch (form) {
    case TomlForm::Absent: return "absent";
    case TomlForm::Table: return "a table";
    case TomlForm::DottedKeys: return "dotted keys";
    case TomlForm::InlineTable: return "an inline table";
    case TomlForm::Array: return "an array";
    case TomlForm::ArrayOfTables: return "an array of tables";
    case TomlForm::OtherValue: return "a plain value";
  }
  return "unknown";
}

// Scanner relies on this check having passed. The text is moved last, because render_error still
// reads it when parsing fails.
base::Result<TomlEditor, TomlEditError> TomlEditor::parse(std::string text) {
  const toml::Parsed parsed = toml::parse(text);
  if (!parsed)
    return TomlEditError{
        strip_trailing_newlines(toml::render_error(text, parsed.error().message, parsed.error().pos))};
  return TomlEditor(std::move(text));
}

TomlForm TomlEditor::form_of(std::string_view name) const {
  return form_in(text_, Scanner(text_).sections(), name);
}

// Scans the text, picks a branch by the table's form and ends in at most one commit. Offsets and
// views refer to the text before that commit, so each branch returns straight after it.
base::Result<void, TomlEditError> TomlEditor::set_string(std::string_view table, std::string_view key,
                                                         std::string_view value) {
  const Scanner scanner(text_);
  const auto sections = scanner.sections();
  const std::string_view eol = line_ending(text_);
  const std::string line = format_key(key) + " = " + quote_string(value);

  auto replace_value = [&](const KeyValue& kv) -> base::Result<void, TomlEditError> {
    // A multi-line string yields nothing here, so it is rewritten as a one-line string even when
    // its content is equal.
    if (scanner.simple_string(kv.value_begin, kv.value_end) == value) return {};
    return commit(splice(text_, kv.value_begin, kv.value_end, quote_string(value)));
  };
  auto new_section = [&] {
    return commit(append_section(
        text_, section_text(table, {{std::string(key), std::string(value)}}, eol), eol));
  };

  const TomlForm form = form_in(text_, sections, table);
  switch (form) {
    case TomlForm::Absent:
      return new_section();

    case TomlForm::Table: {
      auto s = std::find_if(sections.begin() + 1, sections.end(),
                            [&](const Section& s) { return !s.array && key_is(s.key, table); });
      // Only [table.sub] headers so far: a [table] header may still follow them.
      if (s == sections.end()) return new_section();
      for (const auto& kv : s->entries)
        if (key_is(kv.key, key)) return replace_value(kv);
      const std::string_view indent = s->entries.empty() ? "" : indent_of(text_, s->entries.back());
      return commit(insert_line(text_, s->content_end(), std::string(indent) + line, eol));
    }

    case TomlForm::DottedKeys: {
      const KeyValue* last = nullptr;
      for (const auto& kv : sections[0].entries) {
        if (key_is(kv.key, table, key)) return replace_value(kv);
        // Deeper keys such as `table.sub.x` count as well, so the new line lands after the last of
        // them all. The form came from such a line, so `last` is set when the loop ends.
        if (kv.key[0] == table) last = &kv;
      }
      return commit(
          insert_line(text_, last->end,
                      std::string(indent_of(text_, *last)) + format_key(table) + "." + line, eol));
    }

    case TomlForm::InlineTable: {
      const auto& kv = *std::find_if(sections[0].entries.begin(), sections[0].entries.end(),
                                     [&](const KeyValue& kv) { return key_is(kv.key, table); });
      std::size_t close = 0;
      const auto entries = scanner.inline_entries(kv.value_begin, close);
      for (const auto& e : entries)
        if (key_is(e.key, key)) return replace_value(e);
      if (entries.empty())
        return commit(splice(text_, kv.value_begin + 1, close, " " + line + " "));
      // Inserting right behind the last value, not before the brace, keeps the spacing there: `{ a
      // = 1 }` becomes `{ a = 1, b = "x" }`.
      const std::size_t after = entries.back().value_end;
      return commit(splice(text_, after, after, ", " + line));
    }

    case TomlForm::Array:
    case TomlForm::ArrayOfTables:
    case TomlForm::OtherValue:
      break;
  }
  return TomlEditError{"`" + std::string(table) + "` is " + to_string(form) +
                       ", not a table, so it cannot hold `" + std::string(key) + "`"};
}

// Collects removals and insertions as splices on the old text, then builds the new text in one
// pass. The new keys go into a single splice: the first one in an existing [table] section, or
// else the first removed header section. With neither, a new section is appended.
base::Result<void, TomlEditError> TomlEditor::replace_table(
    std::string_view table, const std::vector<std::pair<std::string, TomlEditValue>>& entries) {
  const auto sections = Scanner(text_).sections();
  const std::string_view eol = line_ending(text_);
  const std::string section = section_text(table, entries, eol);
  const std::string lines = section.substr(section.find('\n') + 1);  // without the header

  struct Splice {
    std::size_t begin, end;
    std::string with;
  };
  std::vector<Splice> splices;
  for (const auto& kv : sections[0].entries)
    if (kv.key[0] == table) splices.push_back({kv.begin, kv.end, {}});
  bool placed = false;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (s.key[0] != table) continue;
    if (!s.array && s.key.size() == 1) {
      // The section itself stays, with its comments; only its keys change.
      if (s.entries.empty()) splices.push_back({s.header_end, s.header_end, {}});
      for (const auto& kv : s.entries) splices.push_back({kv.begin, kv.end, {}});
      // Splices have been pushed in file order so far, so the first at or past this header is the
      // section's own: its first key, or the empty splice behind the header when it had no keys.
      auto& first = *std::find_if(splices.begin(), splices.end(),
                                  [&](const Splice& sp) { return sp.begin >= s.begin; });
      first.with = lines;
      // The header is the last line and has no line break; without one, the first new key would
      // land on the header's line.
      if (first.begin == text_.size() && text_.back() != '\n')
        first.with.insert(0, eol);
      placed = true;
    } else {
      splices.push_back({s.begin, s.content_end(), {}});
    }
  }
  if (!placed) {
    // Only a removed header section may give its place. A [t] header put where a root line such as
    // `t.x = 1` stood would claim the root keys below it: a following `c = 2` would become a key
    // of `t`.
    auto first_section = std::find_if(splices.begin(), splices.end(), [&](const Splice& sp) {
      return sp.begin >= sections[0].content_end();
    });
    if (first_section != splices.end()) {
      first_section->with = section;
      placed = true;
    }
  }
  std::sort(splices.begin(), splices.end(),
            [](const Splice& a, const Splice& b) { return a.begin < b.begin; });

  std::string out;
  std::size_t copied = 0;
  for (const auto& sp : splices) {
    out.append(text_, copied, sp.begin - copied).append(sp.with);
    copied = sp.end;
  }
  out.append(text_, copied);
  return commit(placed ? std::move(out) : append_section(std::move(out), section, eol));
}

// Both editing methods change the text only through here. text_ is assigned after the parse
// succeeds, so a refused edit leaves the editor as it was, and the next scan again works on
// accepted text. Adding a string `sub` to [t] while [t.sub] exists is one edit that ends in the
// error.
base::Result<void, TomlEditError> TomlEditor::commit(std::string edited) {
  const toml::Parsed parsed = toml::parse(edited);
  if (!parsed) return TomlEditError{"the edit would break the document: " + parsed.error().message};
  text_ = std::move(edited);
  return {};
}

}  // namespace config
