#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "support.hpp"

namespace vt {
namespace {

using test::Fixture;

// The UTF-8 fast path writes whole runs of characters into a row; the
// byte-wise machine writes one character at a time and is the reference. On
// a grid wide enough for long runs (the fast path's loop and the row's used
// length matter there, not on a ten-column screen), random text of every
// width with the cases that must stop a run (malformed, cut and C1 bytes,
// zero-width marks, the margin with a wide character in the last column,
// a cursor moved into wide characters already written, insert mode,
// attributes of every style and colour kind, and links) must leave the
// same cells, history and cursor fed whole, in random chunks and byte by
// byte. The characters at the edges of what the fast path's quick check
// lets through (each length's first, the last before the surrogates, the
// last below U+20000, where the width blocks end) and the malformed forms
// just past them (overlong forms of a printable character among them) are
// among the text.
TEST(TermPrintRuns, LongMixedRunsMatchTheBytewisePath) {
  const std::string_view pieces[] = {
      "\u4e2d\u6587\u5b57", "\U0001F600\U0001F64F", "abc def", "\u00e9\u00fc", "\u0301", "e\u0301",
      "\u4e00\u9fff\U0001F60A", "\xc2\x85", "\x80", "\xe4\xb8", "\xf0\x9f\x98", "\xff", "\xed\xa0\x80",
      "\r\n", "\r", "\x1b[1;31m", "\x1b[0m", "\x1b[48;2;1;2;3m", "\x1b[2;3;4:3;5;7;9;38;5;200m",
      "\x1b[21;22;23;25;27;29;38;2;9;8;7m", "\x1b[4:5;8m", "\x1b]8;;http://x\x1b\\", "\x1b]8;;\x1b\\",
      "\x1b[4h", "\x1b[4l", "\x1b[H", "\x1b[1;199H", "\x1b[2;3H", "\x1b[30G", "\x1b[?7l", "\x1b[?7h",
      "\u200b", "\u3000\uff01", "\U0001F1E6\U0001F1E8", "\u2615\u26A1", "\x1b(0qx\x1b(B",
      "\u0080\u0800\ud7ff\ue000\uffff\U00010000\U0001FFFF\U00020000\U0010FFFF",
      "\xc1\x81", "\xe0\x81\x81", "\xe0\x9f\xbf", "\xed\xbf\xbf", "\xf0\x80\x81\x81", "\xf0\x8f\xbf\xbf",
      "\xf4\x90\x80\x80", "\xf5\x80\x80\x80"};
  std::mt19937 rng(31);
  for (int round = 0; round < 40; ++round) {
    std::string input;
    for (int i = 0; i < 300; ++i) {
      const std::string_view piece = pieces[rng() % std::size(pieces)];
      // Long runs of one kind, as text is, between the rest.
      const int repeat = piece.size() > 2 && piece[0] != '\x1b' ? static_cast<int>(rng() % 20) : 1;
      for (int k = 0; k < repeat; ++k) input += piece;
    }
    const Size size{200, 6};
    Options options;
    options.scrollback = 50;
    Fixture whole(size, options);
    whole.feed(input);
    Fixture chunks(size, options);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 300, input.size() - at);
      chunks.feed(std::string_view(input).substr(at, n));
      at += n;
    }
    Fixture bytewise(size, options);
    for (const char b : input) bytewise.feed(std::string_view(&b, 1));
    const std::string expected = bytewise.exact();
    ASSERT_EQ(whole.exact(), expected) << "round " << round << ", whole";
    ASSERT_EQ(chunks.exact(), expected) << "round " << round << ", chunks";
  }
}

}  // namespace
}  // namespace vt
