// Fuzzes the terminal core with arbitrary bytes at arbitrary splits. The
// first bytes choose the screen size and the split points; the rest is the
// output of a hostile program. Fed whole and fed in the chosen chunks, each
// parsed with a small work budget as the PTY thread does, the terminal must
// end with the same screen, cell for cell (the fast paths against the
// byte-wise machine and every resume point), and nothing may crash, leak or
// trip the sanitizers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/search.hpp"
#include "vt/term_text.hpp"
#include "vt/term.hpp"

namespace {

struct Run {
  explicit Run(vt::Size size) : term(size, options(), [](vt::Event&& e) {
    // Formatters are part of the events' contract: exercise them.
    if (auto* c = std::get_if<vt::ColorRequest>(&e)) (void)c->format({1, 2, 3});
    if (auto* l = std::get_if<vt::ClipboardLoad>(&e)) (void)l->format("x");
  }) {}
  static vt::Options options() {
    vt::Options o;
    o.scrollback = 50;
    o.osc52 = vt::Osc52::CopyPaste;
    return o;
  }
  // Every cell's words, history and screen: the screen dump only marks a
  // cell coloured, so a fast path that got a colour or an underline style
  // wrong would pass it.
  std::vector<std::uint32_t> cell_words() const {
    std::vector<std::uint32_t> words;
    for (int line = -static_cast<int>(term.history_size()); line < term.lines(); ++line) {
      const auto cells = term.row(line).cells();
      const std::size_t at = words.size();
      words.resize(at + cells.size_bytes() / 4);
      std::memcpy(words.data() + at, cells.data(), cells.size_bytes());
    }
    return words;
  }
  std::string finish() {
    parser.end_sync(term);
    std::string s = vt::screen_text(term, {.scrollback = true, .attributes = true});
    const vt::Point c = term.cursor();
    s += std::to_string(c.line) + "," + std::to_string(c.col) + (term.pending_wrap() ? "w" : "");
    return s;
  }
  vt::Term term;
  vt::Parser parser;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const vt::Size screen{1 + data[0] % 40, 1 + data[1] % 12};
  const std::uint8_t split_seed = data[2];
  const bool resize_midway = data[3] & 1;
  std::span<const std::uint8_t> input(data + 4, size - 4);

  Run whole(screen);
  whole.parser.advance(whole.term, input);

  // Chunk lengths from a small generator seeded by the input, so the fuzzer
  // explores splits as well as bytes.
  Run split(screen);
  std::uint32_t state = split_seed * 2654435761u + 1;
  std::size_t at = 0;
  while (at < input.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t len = 1 + (state >> 16) % 9;
    const std::size_t n = len < input.size() - at ? len : input.size() - at;
    const std::uint64_t budget = 1 + (state >> 8) % 64;
    std::span<const std::uint8_t> chunk = input.subspan(at, n);
    while (!chunk.empty() || split.parser.backlog_bytes() > 0)
      chunk = chunk.subspan(split.parser.advance(split.term, chunk, budget));
    at += n;
  }
  const std::string a = whole.finish();
  const std::string b = split.finish();
  if (a != b) {
    std::fprintf(stderr, "screens differ between whole and split input\n--- whole\n%s\n--- split\n%s\n",
                 a.c_str(), b.c_str());
    std::abort();
  }
  const std::vector<std::uint32_t> wa = whole.cell_words(), wb = split.cell_words();
  for (std::size_t i = 0; i < wa.size() && i < wb.size(); ++i) {
    if (wa[i] == wb[i]) continue;
    const std::size_t cell = i / 3, cols = static_cast<std::size_t>(whole.term.cols());
    std::fprintf(stderr, "cells differ between whole and split input: row %zu from the oldest, column %zu, "
                 "word %zu: %08x against %08x\n%s\n", cell / cols, cell % cols, i % 3, wa[i], wb[i], a.c_str());
    std::abort();
  }
  // The readers of the grid must cope with whatever the bytes left there.
  {
    vt::Term& t = whole.term;
    const int top = -static_cast<int>(t.history_size());
    vt::Selection all(vt::SelectionKind::Lines, {top, 0}, vt::Side::Left);
    all.update({t.lines() - 1, t.cols() - 1}, vt::Side::Right);
    t.set_selection(all);
    (void)vt::selection_to_string(t);
    vt::Selection word(vt::SelectionKind::Semantic, {t.cursor().line, t.cursor().col}, vt::Side::Left);
    t.set_selection(word);
    (void)vt::selection_to_string(t);
    static const auto pattern = vt::SearchPattern::compile("(?i)a.b|\\(|\\w+$");
    (void)vt::search(t, *pattern, {0, 0}, vt::Direction::Forward);
    (void)vt::search(t, *pattern, {t.lines() - 1, t.cols() - 1}, vt::Direction::Backward);
    t.set_vi_mode(true);
    for (int m = 0; m <= static_cast<int>(vt::ViMotion::ParagraphDown); ++m)
      t.vi_motion(static_cast<vt::ViMotion>(m));
    t.set_vi_mode(false);
  }
  if (resize_midway) {
    // Resizing must keep every invariant the next bytes rely on.
    whole.term.resize({1 + data[1] % 30, 1 + data[0] % 9});
    // A selection over part of the history and the screen, which the output
    // then writes over, scrolls or drops.
    vt::Term& t = whole.term;
    const auto kind = static_cast<vt::SelectionKind>((data[3] >> 1) % 4);
    vt::Selection selection(kind, {-static_cast<int>(t.history_size() / 2), (data[3] >> 3) % t.cols()}, vt::Side::Left);
    selection.update({t.lines() / 2, t.cols() - 1}, vt::Side::Right);
    t.set_selection(selection);
    whole.parser.advance(whole.term, input);
    (void)vt::selection_to_string(t);
    whole.term.resize(screen);
    (void)whole.finish();
  }
  return 0;
}
