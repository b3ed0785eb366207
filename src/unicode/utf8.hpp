#pragma once
// UTF-8 encoding and decoding of scalar values. Whatever is not a scalar
// value (a surrogate, past U+10FFFF, an overlong form, a stray or truncated
// byte) becomes U+FFFD, so hostile text decodes and encodes without failing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace unicode {

inline void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::string to_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

struct Decoded {
  char32_t ch;
  std::size_t length;  // bytes taken: 1 for a malformed byte
};

// The scalar starting at byte `pos` (which must be inside `text`).
inline Decoded decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t ch;
  char32_t min;
  if ((b0 & 0xe0) == 0xc0) {
    length = 2, ch = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    length = 3, ch = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    length = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return {0xfffd, 1};
  }
  if (pos + length > text.size()) return {0xfffd, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xc0) != 0x80) return {0xfffd, 1};
    ch = (ch << 6) | (b & 0x3f);
  }
  if (ch < min || ch > 0x10ffff || (ch >= 0xd800 && ch <= 0xdfff)) return {0xfffd, 1};
  return {ch, length};
}

// How many bytes at `pos` one U+FFFD stands for when a decoder replaces each
// maximal subpart of an ill-formed sequence (The Unicode Standard, section
// 3.9, "U+FFFD Substitution of Maximal Subparts", as the WHATWG Encoding
// Standard does): the longest start of a well-formed sequence found there,
// by the byte ranges of table 3-7, and at least one byte. "\xE2\x82b" gives
// 2, where `decode_utf8` takes the bytes one at a time; a well-formed
// sequence gives its own length.
inline std::size_t maximal_subpart_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  std::size_t length;
  unsigned char lo = 0x80;  // the range of the next byte; only the second's varies
  unsigned char hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    if (b0 == 0xe0) lo = 0xa0;  // no overlong forms
    if (b0 == 0xed) hi = 0x9f;  // no surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    if (b0 == 0xf0) lo = 0x90;  // no overlong forms
    if (b0 == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  std::size_t n = 1;
  for (; n < length && pos + n < text.size(); ++n) {
    const unsigned char b = byte(pos + n);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xbf;
  }
  return n;
}

// The character of a text that is exactly one well-formed UTF-8 sequence;
// nullopt for an empty text, more than one character or a malformed one
// (a U+FFFD written out in full is a character like any other).
inline std::optional<char32_t> decode_single_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const Decoded d = decode_utf8(text, 0);
  const bool malformed = d.ch == 0xfffd && d.length == 1;
  if (malformed || d.length != text.size()) return std::nullopt;
  return d.ch;
}

// Whether `text` is well-formed UTF-8 throughout (a U+FFFD written out in
// full is well-formed).
inline bool valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_utf8(text, pos);
    if (d.ch == 0xfffd && d.length == 1) return false;
    pos += d.length;
  }
  return true;
}

// The characters of `text` (a malformed byte counts as one).
inline std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += decode_utf8(text, i).length;
  return n;
}

// The byte where character `index` of `text` starts; the text's length for
// an index at or past the end.
inline std::size_t byte_of_character(std::string_view text, std::size_t index) {
  std::size_t i = 0;
  for (; index > 0 && i < text.size(); --index) i += decode_utf8(text, i).length;
  return i;
}

// The length of the longest prefix of `text` of at most `max_bytes` that
// ends where a character starts: a cut there never splits a sequence.
inline std::size_t whole_characters_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// `text` with every malformed sequence replaced by U+FFFD: the text of a
// path or a variable that must go where only UTF-8 is read.
inline std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_utf8(text, pos);
    if (d.ch == 0xfffd && d.length == 1)
      append_utf8(out, 0xfffd);
    else
      out.append(text.substr(pos, d.length));
    pos += d.length;
  }
  return out;
}

}  // namespace unicode
