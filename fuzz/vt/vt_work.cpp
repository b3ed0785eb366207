// Fuzzes the work a hostile program's output causes on a large screen. The
// parser target keeps its screen small to explore fast, which hides work that
// grows with the screen; here the screen is 300×100 with a long scrollback,
// and an input fails when the work it caused (Term::work_done, in cells)
// passes a fixed bound per byte.
//
// The bound: two screens of cells per byte. A sequence of two or three bytes
// may rewrite a screen (REP, DECALN, ED) and RIS clears both screens with
// two, so a byte costs up to about a screen; the factor two leaves room for
// how the count weighs rows. Work that grows with the square of the screen
// (a screen per cell or per line) passes the bound at once.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace {

constexpr vt::Size screen{300, 100};
constexpr std::uint64_t max_cells_per_byte =
    2 * static_cast<std::uint64_t>(screen.cols) * static_cast<std::uint64_t>(screen.lines);

// Coverage alone does not lead the fuzzer towards costly inputs: one
// function per power of two of cells per byte turns "costlier than any input
// so far" into new coverage, which the fuzzer keeps and mutates further.
volatile int reached_sink;
template <int N>
[[gnu::noinline]] void reached() {
  reached_sink = N;
}
template <int... N>
void reach_bucket(unsigned bucket, std::integer_sequence<int, N...>) {
  ((bucket == N ? reached<N>() : void()), ...);
}

vt::Options options() {
  vt::Options o;
  o.scrollback = 2000;
  o.osc52 = vt::Osc52::CopyPaste;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  vt::Term term(screen, options(), [](vt::Event&&) {});
  vt::Parser parser;
  parser.advance(term, std::span<const std::uint8_t>(data, size));
  parser.end_sync(term);
  const std::uint64_t cells = term.work_done();
  reach_bucket(static_cast<unsigned>(std::bit_width(cells / size)),
               std::make_integer_sequence<int, 64>{});
  if (cells > max_cells_per_byte * size) {
    std::fprintf(stderr, "%llu cells of work for %zu bytes: more than %llu per byte\n",
                 static_cast<unsigned long long>(cells), size,
                 static_cast<unsigned long long>(max_cells_per_byte));
    std::abort();
  }
  return 0;
}
