#include "vt/compact_line.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/check.hpp"
#include "unicode/utf8.hpp"

namespace vt {
namespace {

// Layout of the data: the headers of all runs, then the codes of all cells.
// A run's header:
//   u32: the cell count in the low 29 bits, and in the top three which of
//   the run's attribute words follow: the run's attributes are a cell's
//   three words with the character bits zero and the wide-character flags
//   clear, and a word that is not there is the previous run's (for the first
//   run, zero: the default rendition). A line of one style in the default
//   colours costs four bytes besides its text, and a colour change eight.
// Headers and codes apart, storing a line of many runs writes its text in
// one stream and its headers in another, neither waiting on the other's
// lengths. Each cell's code: a narrow ASCII character as its byte, any other
// as a marker byte (0x80 and up) and its 21 bits in three bytes, lowest
// first:
//     0xFF  a wide character and its usual spacer (two cells);
//     0xF8  a character without the wide flags;
//     0xF9, 0xFA, 0xFB  the cell has WideChar, WideCharSpacer or both.
// The cell count covers the two cells of a 0xFF pair. Every form but the
// ASCII byte is four bytes long, so coding a cell needs no branch and
// little arithmetic: mixed text alternates between them at random.
constexpr std::uint32_t char_bits = 0x1FFFFF;
constexpr std::uint32_t wide_bit = 1u << 30;    // WideChar in word 1 (flag 6)
constexpr std::uint32_t spacer_bit = 1u << 31;  // WideCharSpacer in word 1 (flag 7)
constexpr std::uint32_t leading_spacer_bit = 1u << 25;  // LeadingWideSpacer in word 2 (flag 9)
constexpr std::uint8_t pair_marker = 0xFF;
constexpr std::uint8_t flag_marker = 0xF8;  // | 1 wide, | 2 spacer
constexpr std::size_t run_header = 16;  // at most
constexpr int count_bits = 29;
constexpr std::uint32_t count_mask = (1u << count_bits) - 1;
constexpr std::size_t worst_cell = 4;  // marker plus three bytes

static_assert(WideChar == 1 << 6 && WideCharSpacer == 1 << 7, "the wide flags are bits 30 and 31 of word 1");
static_assert(LeadingWideSpacer == 1 << 9, "the leading spacer flag is bit 25 of word 2");
// Every line of the history has one: a larger one costs memory per line.
static_assert(sizeof(CompactLine) <= 32, "a stored line's record stays within 32 bytes");

// A cell's three words, loaded one by one so that they stay in registers.
struct Words {
  std::uint32_t w[3];
};

[[gnu::always_inline]] inline Words words_of(const Cell& c) {
  const auto* p = reinterpret_cast<const unsigned char*>(&c);
  Words w;
  std::memcpy(&w.w[0], p, 4);
  std::memcpy(&w.w[1], p + 4, 4);
  std::memcpy(&w.w[2], p + 8, 4);
  return w;
}

void put_cell(Cell* out, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
  const std::uint32_t w[3] = {w0, w1, w2};
  std::memcpy(static_cast<void*>(out), w, sizeof w);
}

// The three bytes after a marker, as a character.
std::uint32_t get_char(const std::uint8_t*& p) {
  const std::uint32_t c = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  p += 3;
  return c;
}

// For the twelve words of four cells, one bit each (set: the word passes a
// test), the four cells whose three words all pass.
constexpr std::array<std::uint8_t, 4096> make_whole_cells() {
  std::array<std::uint8_t, 4096> t{};
  for (unsigned lanes = 0; lanes < 4096; ++lanes)
    for (unsigned c = 0; c < 4; ++c)
      if (((lanes >> (3 * c)) & 7) == 7) t[lanes] = static_cast<std::uint8_t>(t[lanes] | 1u << c);
  return t;
}
constexpr auto whole_cells = make_whole_cells();

// A cell's attributes as a run shares them: no character, no wide flags.
[[gnu::always_inline]] inline bool same_attributes(const Words& a, const Words& b) {
  return (((a.w[0] ^ b.w[0]) & ~char_bits) | ((a.w[1] ^ b.w[1]) & ~(wide_bit | spacer_bit)) |
          (a.w[2] ^ b.w[2])) == 0;
}

// A narrow ASCII cell, whose character is one byte in the stored form.
[[gnu::always_inline]] inline bool plain(const Words& a) {
  return ((a.w[0] & (char_bits & ~0x7Fu)) | (a.w[1] & (wide_bit | spacer_bit))) == 0;
}

// The end of classify (below) and of its wider forms: cells [i, used) one
// by one after the vector steps, the first and the end bits, and then,
// where any cell may not be plain, the bit per such cell.
[[gnu::always_inline]] inline bool classify_rest(const Cell* cells, int i, int used, std::uint8_t* chars,
                                                 std::uint64_t* starts, std::uint64_t* other, bool maybe_other) {
  for (; i < used; ++i) {
    const Words w = words_of(cells[i]);
    const bool start = i == 0 || !same_attributes(w, words_of(cells[i - 1]));
    starts[i >> 6] |= std::uint64_t{start} << (i & 63);
    maybe_other |= !plain(w);
    chars[i] = static_cast<std::uint8_t>(w.w[0]);
  }
  // The first cell starts a run whatever its attributes; the used length
  // ends the last; bits past it are dropped.
  starts[0] |= 1;
  const std::uint64_t keep = (std::uint64_t{2} << (used & 63)) - 1;
  starts[used >> 6] = (starts[used >> 6] & keep) | std::uint64_t{1} << (used & 63);
  if (!maybe_other) return false;
  std::memset(other, 0, (static_cast<std::size_t>(used) / 64 + 1) * 8);
  for (int k = 0; k < used; ++k) other[k >> 6] |= std::uint64_t{!plain(words_of(cells[k]))} << (k & 63);
  return true;
}

// What storing a row looks at first, for all its used cells: which cells
// start a run (their attributes differ from the cell before) and the low
// byte of each one's first word, its character XOR ' ' for a plain cell.
// The start bits hold a bit per cell, and one for `used`, which is set as
// the end of the last run. Returns whether any cell is not plain, and only
// then fills `other` with a bit per such cell: text in colours has none, and
// marking them cell by cell cost as much as finding the runs.
bool classify(const Cell* cells, int used, int cols, std::uint8_t* chars, std::uint64_t* starts,
              std::uint64_t* other) {
  const std::size_t words = static_cast<std::size_t>(used) / 64 + 1;
  std::memset(starts, 0, words * 8);
  int i = 0;
  bool maybe_other = false;
#if defined(__SSE2__)
  // Four cells a step, read whole even past the used length while the row
  // has them (the bits of those are cleared below); each cell is compared
  // with the one before it, taken from the words read the step before.
  const __m128i zero = _mm_setzero_si128();
  const int nc = static_cast<int>(~char_bits), nw = static_cast<int>(~(wide_bit | spacer_bit));
  const __m128i km0 = _mm_setr_epi32(nc, nw, -1, nc), km1 = _mm_setr_epi32(nw, -1, nc, nw),
                km2 = _mm_setr_epi32(-1, nc, nw, -1);
  const int hc = static_cast<int>(char_bits & ~0x7Fu), hw = static_cast<int>(wide_bit | spacer_bit);
  const __m128i pm0 = _mm_setr_epi32(hc, hw, 0, hc), pm1 = _mm_setr_epi32(hw, 0, hc, hw),
                pm2 = _mm_setr_epi32(0, hc, hw, 0);
  __m128i before = zero;  // the words of the cells before, the last 12 bytes being the cell before i
  // The bits that make a cell not plain, or-ed over all cells read: cells
  // past the used length may set them too, which only costs the exact pass.
  __m128i odd = zero;
  // The bits of the current 64 cells, kept in a register: or-ing them into
  // the array step by step would make each step wait for the last store.
  std::uint64_t start_bits = 0;
  for (; i < used && i + 4 <= cols; i += 4) {
    const auto* v = reinterpret_cast<const __m128i*>(cells + i);
    const __m128i a0 = _mm_loadu_si128(v), a1 = _mm_loadu_si128(v + 1), a2 = _mm_loadu_si128(v + 2);
    const __m128i b0 = _mm_or_si128(_mm_srli_si128(before, 4), _mm_slli_si128(a0, 12));
    const __m128i b1 = _mm_or_si128(_mm_srli_si128(a0, 4), _mm_slli_si128(a1, 12));
    const __m128i b2 = _mm_or_si128(_mm_srli_si128(a1, 4), _mm_slli_si128(a2, 12));
    before = a2;
    auto lanes = [&](__m128i x0, __m128i x1, __m128i x2) {
      return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x0, zero)))) |
             static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x1, zero)))) << 4 |
             static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x2, zero)))) << 8;
    };
    const unsigned same = lanes(_mm_and_si128(_mm_xor_si128(a0, b0), km0), _mm_and_si128(_mm_xor_si128(a1, b1), km1),
                                _mm_and_si128(_mm_xor_si128(a2, b2), km2));
    odd = _mm_or_si128(odd, _mm_or_si128(_mm_or_si128(_mm_and_si128(a0, pm0), _mm_and_si128(a1, pm1)),
                                         _mm_and_si128(a2, pm2)));
    start_bits |= std::uint64_t{whole_cells[same] ^ 15u} << (i & 63);
    const auto* b = reinterpret_cast<const std::uint8_t*>(cells + i);
    chars[i] = b[0];
    chars[i + 1] = b[12];
    chars[i + 2] = b[24];
    chars[i + 3] = b[36];
    if ((i & 63) == 60) {
      starts[i >> 6] = start_bits;
      start_bits = 0;
    }
  }
  if ((i & 63) != 0) starts[i >> 6] = start_bits;
  maybe_other = _mm_movemask_epi8(_mm_cmpeq_epi8(odd, zero)) != 0xFFFF;
#endif
  return classify_rest(cells, i, used, chars, starts, other, maybe_other);
}

// Whether any bit in [from, to) is set.
[[gnu::always_inline]] inline bool any_bit(const std::uint64_t* bits, int from, int to) {
  std::size_t w = static_cast<std::size_t>(from) >> 6;
  const std::size_t last = static_cast<std::size_t>(to - 1) >> 6;
  std::uint64_t m = bits[w] & (~std::uint64_t{0} << (from & 63));
  while (w < last) {
    if (m != 0) return true;
    m = bits[++w];
  }
  return (m & (~std::uint64_t{0} >> (63 - ((to - 1) & 63)))) != 0;
}

// A run's header: its cell count and which attribute words follow, then
// those words (all three are written; the ones not there are overwritten).
[[gnu::always_inline]] inline std::uint8_t* put_header(std::uint8_t* out, int count, std::uint32_t b0,
                                                      std::uint32_t b1, std::uint32_t b2, std::uint32_t present) {
  const std::uint32_t head = static_cast<std::uint32_t>(count) | present << count_bits;
  std::memcpy(out, &head, 4);
  out += 4;
  std::memcpy(out, &b0, 4);
  out += 4 * (present & 1);
  std::memcpy(out, &b1, 4);
  out += 4 * (present >> 1 & 1);
  std::memcpy(out, &b2, 4);
  return out + 4 * (present >> 2);
}

// For the four cells of a step, the offsets at which their codes go and the
// bytes the step writes: indexed by which cells are written (low four bits)
// and which of those take four bytes (high four), it holds the offsets of
// cells 1, 2 and 3 and the total, a byte each. A cell that is not written
// takes the offset of the next, whose code then lands over it.
constexpr std::array<std::uint32_t, 256> make_step_offsets() {
  std::array<std::uint32_t, 256> t{};
  for (unsigned index = 0; index < 256; ++index) {
    std::uint32_t at = 0, packed = 0;
    for (unsigned c = 0; c < 4; ++c) {
      if (c > 0) packed |= at << (8 * (c - 1));
      if ((index >> c & 1) != 0) at += (index >> (c + 4) & 1) != 0 ? 4 : 1;
    }
    t[index] = packed | at << 24;
  }
  return t;
}
constexpr auto step_offsets = make_step_offsets();

// For the four cells of a step, the value or-ed into their codes to turn a
// wide character's marker (flag_marker | 1) into the pair marker, indexed
// by which of them start a pair.
struct alignas(16) PairLanes {
  std::uint32_t lane[4];
};
constexpr std::array<PairLanes, 16> make_pair_lanes() {
  std::array<PairLanes, 16> t{};
  for (unsigned pairs = 0; pairs < 16; ++pairs)
    for (unsigned c = 0; c < 4; ++c) t[pairs].lane[c] = (pairs >> c & 1) != 0 ? (pair_marker ^ (flag_marker | 1)) : 0;
  return t;
}
constexpr auto pair_lanes = make_pair_lanes();
static_assert((flag_marker | 1 | (pair_marker ^ (flag_marker | 1))) == pair_marker, "or-ing turns the marker");

// Codes cells [from, to), all in the attributes `attr` (a cell's three words
// masked as a run shares them): a wide character and its usual spacer take
// the pair marker, any other cell with the wide flags or a character past
// ASCII a marker of its own, a narrow ASCII cell its byte. With `check`,
// stops and returns null at a cell whose attributes differ from `attr`.
//
// Four cells a step and without a branch on their contents: each one's code
// (its character, or a marker and its character) and four bits: coded in
// four bytes, a usual spacer (a blank with the wide-spacer flag alone), a
// wide character. A wide character followed by a usual spacer is a pair,
// whose spacer is not written; for the last cell of a step, the cell after
// the step is looked at. The codes of a step go to offsets from a table, one
// store each.
template <bool check>
std::uint8_t* put_cells(const Cell* cells, int from, int to, std::uint8_t* out, const Words& attr) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), space = _mm_set1_epi32(0x20), chars = _mm_set1_epi32(char_bits),
                high = _mm_set1_epi32(static_cast<int>(char_bits & ~0x7Fu)), one = _mm_set1_epi32(1),
                two = _mm_set1_epi32(2), marker = _mm_set1_epi32(flag_marker);
  // The run's attributes against the cells' words under masks that drop
  // the character and the wide flags (the words of four cells lie across
  // the three loads in a cycle of three).
  const int nc = static_cast<int>(~char_bits), nw = static_cast<int>(~(wide_bit | spacer_bit));
  const __m128i km0 = _mm_setr_epi32(nc, nw, -1, nc), km1 = _mm_setr_epi32(nw, -1, nc, nw),
                km2 = _mm_setr_epi32(-1, nc, nw, -1);
  const auto a0 = static_cast<int>(attr.w[0] & ~char_bits);
  const auto a1 = static_cast<int>(attr.w[1] & ~(wide_bit | spacer_bit)), a2 = static_cast<int>(attr.w[2]);
  const __m128i k0 = _mm_setr_epi32(a0, a1, a2, a0);
  const __m128i k1 = _mm_shuffle_epi32(k0, 0x49);  // w1 w2 w0 w1
  const __m128i k2 = _mm_shuffle_epi32(k0, 0x92);  // w2 w0 w1 w2
  // A usual spacer as its first two words: no character bits, the spacer
  // flag alone.
  constexpr std::uint64_t usual_mask = char_bits | std::uint64_t{wide_bit | spacer_bit} << 32;
  constexpr std::uint64_t usual_bits = std::uint64_t{spacer_bit} << 32;
  unsigned pair_open = 0;  // the step before ended in a pair's wide character
  for (int k = from; k < to; k += 4) {
    const void* four = cells + k;
    unsigned in_run = 15;
    alignas(16) unsigned char tail[4 * sizeof(Cell)];  // raw: a Cell array would be cleared every step
    if (to - k < 4) {
      // The last cells of the run, padded with copies of its first cell,
      // which pass the check and are not written.
      const int n = to - k;
      for (int j = 0; j < 4; ++j) std::memcpy(tail + j * sizeof(Cell), cells + (j < n ? k + j : from), sizeof(Cell));
      four = tail;
      in_run = (1u << n) - 1;
    }
    // Each load xor-ed with the run's attributes keeps, of a cell in the
    // run, only its character bits (first word) and wide flags (second).
    const auto* v = static_cast<const __m128i*>(four);
    const __m128i x0 = _mm_xor_si128(_mm_loadu_si128(v), k0), x1 = _mm_xor_si128(_mm_loadu_si128(v + 1), k1),
                  x2 = _mm_xor_si128(_mm_loadu_si128(v + 2), k2);
    if constexpr (check) {
      // A line of many styles fails at its first change.
      const __m128i differ = _mm_or_si128(_mm_and_si128(x0, km0),
                                          _mm_or_si128(_mm_and_si128(x1, km1), _mm_and_si128(x2, km2)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, zero)) != 0xFFFF) return nullptr;
    }
    // Or-ed, the three loads' lanes each hold one cell's character and
    // another's flags (lane 0: cell 0's character, cell 1's flags; 1: cells
    // 3 and 0; 2: cells 2 and 3; 3: cells 1 and 2), since the words of four
    // cells lie across them in a cycle of three; two shuffles put each in
    // the order of the cells.
    const __m128i y = _mm_or_si128(_mm_or_si128(x0, x1), x2);
    const __m128i c = _mm_and_si128(_mm_xor_si128(_mm_shuffle_epi32(y, _MM_SHUFFLE(1, 2, 3, 0)), space), chars);
    const __m128i flags = _mm_srli_epi32(_mm_shuffle_epi32(y, _MM_SHUFFLE(2, 3, 0, 1)), 30);
    const __m128i plain = _mm_cmpeq_epi32(_mm_or_si128(_mm_and_si128(c, high), flags), zero);
    const __m128i wide = _mm_cmpeq_epi32(flags, one);
    // The marker of its flags (a wide character's is made the pair's below).
    const __m128i long_code = _mm_or_si128(_mm_or_si128(marker, flags), _mm_slli_epi32(c, 8));
    const __m128i usual = _mm_and_si128(_mm_cmpeq_epi32(c, space), _mm_cmpeq_epi32(flags, two));
    // Plain, usual and wide as bytes, then as bits.
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_packs_epi32(plain, usual), _mm_packs_epi32(wide, zero))));
    unsigned step_bits = (bits ^ 15) & 0xFFF;
    if (in_run != 15) step_bits &= in_run * 0x111;
    // Whether the cell after the step, in the run, is a usual spacer.
    unsigned next_usual = 0;
    if (to - k > 4) {
      std::uint64_t next;
      std::memcpy(&next, cells + k + 4, 8);
      next_usual = (next & usual_mask) == usual_bits;
    }
    const unsigned usual_cells = step_bits >> 4 & 15, wide_cells = step_bits >> 8 & 15;
    const unsigned pairs = wide_cells & (usual_cells >> 1 | next_usual << 3);
    const unsigned written = in_run & ~((pairs << 1 & 15) | pair_open);
    pair_open = pairs >> 3;
    const __m128i codes = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(plain, c), _mm_andnot_si128(plain, long_code)),
        _mm_load_si128(reinterpret_cast<const __m128i*>(pair_lanes[pairs].lane)));
    const std::uint32_t at = step_offsets[written | (step_bits & written) << 4];
    const auto c0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(codes));
    const auto c1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(codes, 0x55)));
    const auto c2 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(codes, 0xAA)));
    const auto c3 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(codes, 0xFF)));
    std::memcpy(out, &c0, 4);  // where codes go, the caller leaves spare bytes
    std::memcpy(out + (at & 0xFF), &c1, 4);
    std::memcpy(out + (at >> 8 & 0xFF), &c2, 4);
    std::memcpy(out + (at >> 16 & 0xFF), &c3, 4);
    out += at >> 24;
  }
  return out;
#else
  bool pair_open = false;
  for (int k = from; k < to; ++k) {
    const Words w = words_of(cells[k]);
    if constexpr (check) {
      if (!same_attributes(w, attr)) return nullptr;
    }
    const std::uint32_t c = (w.w[0] ^ U' ') & char_bits, flags = w.w[1] >> 30;
    if (pair_open) {
      pair_open = false;
      continue;
    }
    if (c < 0x80 && flags == 0) {
      *out++ = static_cast<std::uint8_t>(c);
      continue;
    }
    bool pair = false;
    if (flags == 1 && k + 1 < to) {
      const Words n = words_of(cells[k + 1]);
      pair = ((n.w[0] & char_bits) == 0) & ((n.w[1] >> 30) == 2);
    }
    const std::uint32_t word = (pair ? pair_marker : flag_marker | flags) | c << 8;
    std::memcpy(out, &word, sizeof word);
    out += 4;
    pair_open = pair;
  }
  return out;
#endif
}

#if defined(__x86_64__)
// For the four cells in a 16-byte lane of codes (a dword each), the bytes a
// step keeps, packed: indexed like step_offsets (which cells are written,
// which of those take four bytes), a byte shuffle that takes a narrow
// cell's low byte and a four-byte code whole, in the cells' order.
struct alignas(16) PackLane {
  std::uint8_t from[16];
};
constexpr std::array<PackLane, 256> make_pack_lanes() {
  std::array<PackLane, 256> t{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned at = 0;
    for (auto& b : t[index].from) b = 0x80;  // zero
    for (unsigned c = 0; c < 4; ++c) {
      if ((index >> c & 1) == 0) continue;
      const unsigned n = (index >> (c + 4) & 1) != 0 ? 4 : 1;
      for (unsigned j = 0; j < n; ++j) t[index].from[at++] = static_cast<std::uint8_t>(4 * c + j);
    }
  }
  return t;
}
constexpr auto pack_lanes = make_pack_lanes();

// put_cells eight cells a step in the 256-bit registers of AVX2, for CPUs
// that have them: each 128-bit half codes four cells as put_cells does, and
// a byte shuffle per half packs the step's codes, which go out in two
// stores instead of one per cell. The last cells of a run are read under a
// mask (nothing past the run is touched) and the words not read are the
// run's attributes, which code as blanks that are not written.
template <bool check>
[[gnu::target("avx2")]] std::uint8_t* put_cells_avx2(const Cell* cells, int from, int to, std::uint8_t* out,
                                                      const Words& attr) {
  const __m256i zero = _mm256_setzero_si256(), space = _mm256_set1_epi32(0x20),
                chars = _mm256_set1_epi32(char_bits), high = _mm256_set1_epi32(static_cast<int>(char_bits & ~0x7Fu)),
                one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2), marker = _mm256_set1_epi32(flag_marker);
  const int nc = static_cast<int>(~char_bits), nw = static_cast<int>(~(wide_bit | spacer_bit));
  const __m256i km0 = _mm256_setr_epi32(nc, nw, -1, nc, nc, nw, -1, nc),
                km1 = _mm256_setr_epi32(nw, -1, nc, nw, nw, -1, nc, nw),
                km2 = _mm256_setr_epi32(-1, nc, nw, -1, -1, nc, nw, -1);
  const auto a0 = static_cast<int>(attr.w[0] & ~char_bits);
  const auto a1 = static_cast<int>(attr.w[1] & ~(wide_bit | spacer_bit)), a2 = static_cast<int>(attr.w[2]);
  // The attributes as the halves of the three registers hold the words of
  // cells 0-3 and 4-7, and as the three plain loads of eight cells do.
  const __m256i k0 = _mm256_setr_epi32(a0, a1, a2, a0, a0, a1, a2, a0),
                k1 = _mm256_setr_epi32(a1, a2, a0, a1, a1, a2, a0, a1),
                k2 = _mm256_setr_epi32(a2, a0, a1, a2, a2, a0, a1, a2);
  const __m256i r0 = _mm256_setr_epi32(a0, a1, a2, a0, a1, a2, a0, a1),
                r1 = _mm256_setr_epi32(a2, a0, a1, a2, a0, a1, a2, a0),
                r2 = _mm256_setr_epi32(a1, a2, a0, a1, a2, a0, a1, a2);
  constexpr std::uint64_t usual_mask = char_bits | std::uint64_t{wide_bit | spacer_bit} << 32;
  constexpr std::uint64_t usual_bits = std::uint64_t{spacer_bit} << 32;
  // Words of all ones, then of zeros: the 24 read from 24 - 3n on mask the
  // words of a run's last n cells.
  alignas(32) static constexpr std::int32_t window[48] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  unsigned pair_open = 0;  // the step before ended in a pair's wide character
  for (int k = from; k < to; k += 8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(cells + k);
    __m256i l0, l1, l2;
    unsigned in_run = 0xFF;
    if (to - k >= 8) {
      l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      l2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    } else {
      const int n = to - k;
      in_run = (1u << n) - 1;
      const std::int32_t* w = window + 24 - 3 * n;
      const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)),
                    m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8)),
                    m2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16));
      l0 = _mm256_blendv_epi8(r0, _mm256_maskload_epi32(reinterpret_cast<const int*>(p), m0), m0);
      l1 = _mm256_blendv_epi8(r1, _mm256_maskload_epi32(reinterpret_cast<const int*>(p + 32), m1), m1);
      l2 = _mm256_blendv_epi8(r2, _mm256_maskload_epi32(reinterpret_cast<const int*>(p + 64), m2), m2);
    }
    // Bytes 0-15 and 48-63, 16-31 and 64-79, 32-47 and 80-95: the halves
    // then hold four cells each as put_cells' three loads do.
    const __m256i x0 = _mm256_xor_si256(_mm256_blend_epi32(l0, l1, 0xF0), k0);
    const __m256i x1 = _mm256_xor_si256(_mm256_permute2x128_si256(l0, l2, 0x21), k1);
    const __m256i x2 = _mm256_xor_si256(_mm256_blend_epi32(l1, l2, 0xF0), k2);
    if constexpr (check) {
      const __m256i differ = _mm256_or_si256(_mm256_and_si256(x0, km0),
                                             _mm256_or_si256(_mm256_and_si256(x1, km1), _mm256_and_si256(x2, km2)));
      if (!_mm256_testz_si256(differ, differ)) return nullptr;
    }
    const __m256i y = _mm256_or_si256(_mm256_or_si256(x0, x1), x2);
    const __m256i c =
        _mm256_and_si256(_mm256_xor_si256(_mm256_shuffle_epi32(y, _MM_SHUFFLE(1, 2, 3, 0)), space), chars);
    const __m256i flags = _mm256_srli_epi32(_mm256_shuffle_epi32(y, _MM_SHUFFLE(2, 3, 0, 1)), 30);
    const __m256i plain = _mm256_cmpeq_epi32(_mm256_or_si256(_mm256_and_si256(c, high), flags), zero);
    const __m256i wide = _mm256_cmpeq_epi32(flags, one);
    const __m256i usual = _mm256_and_si256(_mm256_cmpeq_epi32(c, space), _mm256_cmpeq_epi32(flags, two));
    const __m256i long_code = _mm256_or_si256(_mm256_or_si256(marker, flags), _mm256_slli_epi32(c, 8));
    const auto plain_cells = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(plain)));
    const auto usual_cells = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(usual)));
    const auto wide_cells = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(wide))) & in_run;
    unsigned next_usual = 0;
    if (to - k > 8) {
      std::uint64_t next;
      std::memcpy(&next, cells + k + 8, 8);
      next_usual = (next & usual_mask) == usual_bits;
    }
    const unsigned pairs = wide_cells & (usual_cells >> 1 | next_usual << 7);
    const unsigned written = in_run & ~((pairs << 1 & 0xFF) | pair_open);
    pair_open = pairs >> 7;
    const unsigned coded_long = written & ~plain_cells;
    const __m256i pair_or = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pair_lanes[pairs & 15].lane))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(pair_lanes[pairs >> 4].lane)), 1);
    const __m256i codes = _mm256_or_si256(_mm256_blendv_epi8(long_code, c, plain), pair_or);
    const unsigned low = (written & 15) | (coded_long & 15) << 4, upper = written >> 4 | (coded_long & 0xF0);
    const __m256i pack = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pack_lanes[low].from))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(pack_lanes[upper].from)), 1);
    const __m256i packed = _mm256_shuffle_epi8(codes, pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    out += step_offsets[low] >> 24;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
    out += step_offsets[upper] >> 24;
  }
  return out;
}

#endif

#if defined(__x86_64__)
// classify() eight cells a step in the 256-bit registers of AVX2, for the
// lines of many runs that text in colours changing every few cells leaves:
// storing one spent some two fifths of its time in classify. The cell
// before each is read with a second load twelve bytes back rather than
// shifted in from the step before. The characters go out as one store a
// step, where classify writes them a byte at a time: the runs read them
// back sixteen at a time right after, and with eight stores a step the
// search measured barely faster than classify.
[[gnu::target("avx2")]] bool classify_avx2(const Cell* cells, int used, int cols, std::uint8_t* chars,
                                           std::uint64_t* starts, std::uint64_t* other) {
  const std::size_t words = static_cast<std::size_t>(used) / 64 + 1;
  std::memset(starts, 0, words * 8);
  int i = 0;
  const __m256i zero = _mm256_setzero_si256();
  // Dword d of a step holds word d % 3 of cell d / 3.
  const int nc = static_cast<int>(~char_bits), nw = static_cast<int>(~(wide_bit | spacer_bit));
  const __m256i km0 = _mm256_setr_epi32(nc, nw, -1, nc, nw, -1, nc, nw),
                km1 = _mm256_setr_epi32(-1, nc, nw, -1, nc, nw, -1, nc),
                km2 = _mm256_setr_epi32(nw, -1, nc, nw, -1, nc, nw, -1);
  const int hc = static_cast<int>(char_bits & ~0x7Fu), hw = static_cast<int>(wide_bit | spacer_bit);
  const __m256i pm0 = _mm256_setr_epi32(hc, hw, 0, hc, hw, 0, hc, hw),
                pm1 = _mm256_setr_epi32(0, hc, hw, 0, hc, hw, 0, hc),
                pm2 = _mm256_setr_epi32(hw, 0, hc, hw, 0, hc, hw, 0);
  __m256i odd = zero;  // as in classify
  // Byte shuffles (per 128-bit half) that move the character byte of each
  // cell in a register to its place among the step's eight; -1 gives zero.
  const __m256i gather0 = _mm256_setr_epi8(0, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                           -1, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i gather1 = _mm256_setr_epi8(-1, -1, -1, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                           -1, -1, -1, -1, 0, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i gather2 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                           -1, -1, -1, -1, -1, -1, -1, 4, -1, -1, -1, -1, -1, -1, -1, -1);
  std::uint64_t start_bits = 0;
  for (; i < used && i + 8 <= cols; i += 8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(cells + i);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                  a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)),
                  a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    __m256i b0, b1, b2;  // the words of the cells one before
    if (i > 0) [[likely]] {
      b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 12));
      b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 20));
      b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 52));
    } else {
      // No cell before the first: zero words, as classify takes them (the
      // first cell starts a run whatever it is compared with).
      const __m256i low3 = _mm256_setr_epi32(0, 0, 0, -1, -1, -1, -1, -1);
      const __m256i back3 = _mm256_setr_epi32(5, 6, 7, 0, 1, 2, 3, 4);
      const __m256i r0 = _mm256_permutevar8x32_epi32(a0, back3), r1 = _mm256_permutevar8x32_epi32(a1, back3);
      b0 = _mm256_and_si256(r0, low3);
      b1 = _mm256_blend_epi32(r0, r1, 0xF8);
      b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 52));
    }
    // A bit per dword: set where it matches the dword of the cell before.
    const __m256i e0 = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(a0, b0), km0), zero),
                  e1 = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(a1, b1), km1), zero),
                  e2 = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(a2, b2), km2), zero);
    const unsigned same = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(e0))) |
                          static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(e1))) << 8 |
                          static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(e2))) << 16;
    odd = _mm256_or_si256(odd, _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(a0, pm0), _mm256_and_si256(a1, pm1)),
                                               _mm256_and_si256(a2, pm2)));
    const unsigned whole = whole_cells[same & 0xFFF] | static_cast<unsigned>(whole_cells[same >> 12]) << 4;
    start_bits |= std::uint64_t{whole ^ 0xFFu} << (i & 63);
    // The eight characters (byte 12c of the step) as one store: a shuffle
    // per register gathers those in it, then the halves merge.
    const __m256i g = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(a0, gather0), _mm256_shuffle_epi8(a1, gather1)),
        _mm256_shuffle_epi8(a2, gather2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(chars + i),
                     _mm_or_si128(_mm256_castsi256_si128(g), _mm256_extracti128_si256(g, 1)));
    if ((i & 63) == 56) {
      starts[i >> 6] = start_bits;
      start_bits = 0;
    }
  }
  if ((i & 63) != 0) starts[i >> 6] = start_bits;
  return classify_rest(cells, i, used, chars, starts, other, !_mm256_testz_si256(odd, odd));
}
#endif

// Where storing a line of many runs leaves its two streams: the end of its
// run headers and the end of its cells' codes.
struct Coded {
  std::uint8_t* heads_end;
  std::uint8_t* text_end;
};
using PutCells = std::uint8_t* (*)(const Cell*, int, int, std::uint8_t*, const Words&);
using Classify = bool (*)(const Cell*, int, int, std::uint8_t*, std::uint64_t*, std::uint64_t*);
// Stores cells [0, used) of a row `cols` wide as runs: their headers from
// `heads`, their codes from `text`, with `work` (aligned to 64 bytes) for
// the arrays it needs.
using StoreRuns = Coded (*)(const Cell*, int used, int cols, std::uint8_t* heads, std::uint8_t* text,
                            std::uint8_t* work);

// The bytes store_runs needs in `work` for `used` cells, the widest form's
// included.
std::size_t run_work_bytes(std::size_t used) {
  const std::size_t bits = 2 * 8 * (used / 64 + 1) + 8;
  const std::size_t chars = (used + 16 + 7) & ~std::size_t{7};
  const std::size_t wide_arrays = 4 * 4 * (used + 34);
  return std::max(chars + bits, wide_arrays);
}

// The characters of plain cells: the low bytes of their first words
// (`chars`) back to themselves, sixteen at a time (up to fifteen bytes past
// the end are written).
[[gnu::always_inline]] inline void put_chars(const std::uint8_t* chars, int n, std::uint8_t* out) {
  for (int k = 0; k < n; k += 16) {
#if defined(__SSE2__)
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_xor_si128(c, _mm_set1_epi8(0x20)));
#else
    for (int j = 0; j < 16; ++j) out[k + j] = static_cast<std::uint8_t>(chars[k + j] ^ 0x20);
#endif
  }
}

// Runs found by their start bits (classify, above), their headers written
// one after another; a run of plain cells costs about the same few steps
// whatever its length. The codes are the characters of all cells at once
// when every cell is plain, as in text in colours; else run by run, the
// runs with a cell that is not plain through `put_run`.
template <Classify classify_cells, PutCells put_run>
Coded store_runs(const Cell* cells, int used, int cols, std::uint8_t* heads, std::uint8_t* text,
                 std::uint8_t* work) {
  const auto n = static_cast<std::size_t>(used);
  std::uint8_t* const chars = work;
  auto* const starts = reinterpret_cast<std::uint64_t*>(work + ((n + 16 + 7) & ~std::size_t{7}));
  std::uint64_t* const other = starts + (n / 64 + 1);
  const bool any_other = classify_cells(cells, used, cols, chars, starts, other);
  std::uint8_t* out = heads;
  std::uint8_t* codes = text;
  std::uint32_t a0 = 0, a1 = 0, a2 = 0;  // the previous run's attributes
  // The start bits after the first cell's, word by word and one by one in
  // a word: the last run ends at the bit of the used length.
  starts[0] &= ~std::uint64_t{1};
  int x = 0;
  for (std::size_t word = 0; x < used; ++word) {
    const int base = static_cast<int>(word * 64);
    for (std::uint64_t later = starts[word]; later != 0; later &= later - 1) {
      const int end = base + __builtin_ctzll(later);
      const Words w = words_of(cells[x]);
      const std::uint32_t b0 = w.w[0] & ~char_bits, b1 = w.w[1] & ~(wide_bit | spacer_bit), b2 = w.w[2];
      const std::uint32_t d0 = b0 != a0, d1 = b1 != a1, d2 = b2 != a2;
      out = put_header(out, end - x, b0, b1, b2, d0 | d1 << 1 | d2 << 2);
      a0 = b0;
      a1 = b1;
      a2 = b2;
      if (any_other) [[unlikely]] {
        if (!any_bit(other, x, end)) {
          put_chars(chars + x, end - x, codes);
          codes += end - x;
        } else {
          codes = put_run(cells, x, end, codes, w);
        }
      }
      x = end;
    }
  }
  if (!any_other) {
    put_chars(chars, used, text);
    codes = text + used;
  }
  return {out, codes};
}

#if defined(__x86_64__)
// The permutes that gather word k of sixteen cells from their three loads
// (see store_runs_avx512): index 2k takes from the first two loads, 2k + 1
// keeps what that took and adds the third's.
struct alignas(64) WordGather {
  std::int32_t index[6][16];
};
constexpr WordGather make_word_gather() {
  WordGather g{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 16; ++c) {
      const int d = 3 * c + k;
      g.index[2 * k][c] = d < 32 ? d : 0;
      g.index[2 * k + 1][c] = d < 32 ? c : 16 + (d - 32);
    }
  return g;
}
constexpr WordGather word_gather = make_word_gather();

// store_runs in the 512-bit registers of AVX-512, for the lines of many
// runs that text in colours changing every few cells leaves: found one by
// one, each run's header waited on the one before it for where it goes,
// and the runs took most of the time of storing such a line. Here a first
// pass takes sixteen cells a step: it gathers each of the three words of
// the sixteen into a register of its own, compares each cell with the one
// before it, writes the characters and packs the first cell and the
// attributes of the runs that start there into four arrays. A second pass
// takes sixteen runs a step: it compares each run's attributes with the
// run's before, and packs the headers' words, four runs to a register,
// leaving out the words a run shares with the run before.
[[gnu::target("avx512f,bmi2")]] Coded store_runs_avx512(const Cell* cells, int used, int /*cols*/,
                                                        std::uint8_t* heads, std::uint8_t* text,
                                                        std::uint8_t* work) {
  // The arrays, each with a slot before its first run: the first cell of
  // each run, then (with the slots before them zero, the attributes before
  // the first run) its three attribute words. A step reads sixteen entries
  // past its last run.
  const std::size_t room = static_cast<std::size_t>(used) + 34;
  auto* const base = reinterpret_cast<std::uint32_t*>(work);
  std::uint32_t* const first = base + 1;
  std::uint32_t* const at0 = first + room;
  std::uint32_t* const at1 = at0 + room;
  std::uint32_t* const at2 = at1 + room;
  at0[-1] = at1[-1] = at2[-1] = 0;
  // Word k of cell c is dword 3c + k of the 48 that sixteen cells take: the
  // first 32 lie in two loads, the rest in a third, so one two-load
  // permute and one that adds the third gather a word of all sixteen.
  __m512i lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = _mm512_load_si512(word_gather.index[2 * k]);
    hi[k] = _mm512_load_si512(word_gather.index[2 * k + 1]);
  }
  const __m512i no_char = _mm512_set1_epi32(static_cast<int>(~char_bits));
  const __m512i no_wide = _mm512_set1_epi32(static_cast<int>(~(wide_bit | spacer_bit)));
  const __m512i past_ascii = _mm512_set1_epi32(static_cast<int>(char_bits & ~0x7Fu));
  const __m512i wide_flags = _mm512_set1_epi32(static_cast<int>(wide_bit | spacer_bit));
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // The masked words of the step before (its last cell is lane 15); zero
  // before the first, whose first cell starts a run whatever it is.
  __m512i before0 = _mm512_setzero_si512(), before1 = before0, before2 = before0;
  __mmask16 odd = 0;  // cells that are not plain, or-ed over the steps
  int runs = 0;
  for (int i = 0; i < used; i += 16) {
    const auto* p = reinterpret_cast<const std::int32_t*>(cells + i);
    const int n = std::min(16, used - i);
    __m512i a0, a1, a2;
    if (n == 16) {
      a0 = _mm512_loadu_si512(p);
      a1 = _mm512_loadu_si512(p + 16);
      a2 = _mm512_loadu_si512(p + 32);
    } else {
      // Nothing past the used cells is read; the words not read are zero.
      const std::uint64_t m = (std::uint64_t{1} << (3 * n)) - 1;
      a0 = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(m), p);
      a1 = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(m >> 16), p + 16);
      a2 = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(m >> 32), p + 32);
    }
    const __m512i w0 = _mm512_permutex2var_epi32(_mm512_permutex2var_epi32(a0, lo[0], a1), hi[0], a2);
    const __m512i w1 = _mm512_permutex2var_epi32(_mm512_permutex2var_epi32(a0, lo[1], a1), hi[1], a2);
    const __m512i w2 = _mm512_permutex2var_epi32(_mm512_permutex2var_epi32(a0, lo[2], a1), hi[2], a2);
    const __m512i v0 = _mm512_and_si512(w0, no_char), v1 = _mm512_and_si512(w1, no_wide);
    // Each cell against the one before it: the words shifted up a lane,
    // the last cell of the step before coming in at lane 0. (The masked
    // forms of these intrinsics here and below: g++ 12 warns that the
    // unmasked ones read an undefined register.)
    auto start = static_cast<__mmask16>(_mm512_cmpneq_epi32_mask(v0, _mm512_maskz_alignr_epi32(0xFFFF, v0, before0, 15)) |
                                        _mm512_cmpneq_epi32_mask(v1, _mm512_maskz_alignr_epi32(0xFFFF, v1, before1, 15)) |
                                        _mm512_cmpneq_epi32_mask(w2, _mm512_maskz_alignr_epi32(0xFFFF, w2, before2, 15)));
    before0 = v0;
    before1 = v1;
    before2 = w2;
    start = static_cast<__mmask16>((start | (i == 0 ? 1u : 0u)) & ((1u << n) - 1));
    odd = static_cast<__mmask16>(odd | _mm512_test_epi32_mask(w0, past_ascii) | _mm512_test_epi32_mask(w1, wide_flags));
    // The characters, the low byte of each first word (up to fifteen
    // bytes past the used cells are written).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i),
                     _mm_xor_si128(_mm512_maskz_cvtepi32_epi8(0xFFFF, w0), _mm_set1_epi8(0x20)));
    _mm512_storeu_si512(first + runs, _mm512_maskz_compress_epi32(start, _mm512_add_epi32(iota, _mm512_set1_epi32(i))));
    _mm512_storeu_si512(at0 + runs, _mm512_maskz_compress_epi32(start, v0));
    _mm512_storeu_si512(at1 + runs, _mm512_maskz_compress_epi32(start, v1));
    _mm512_storeu_si512(at2 + runs, _mm512_maskz_compress_epi32(start, w2));
    runs += std::popcount(static_cast<unsigned>(start));
  }
  first[runs] = static_cast<std::uint32_t>(used);  // where the last run ends
  // Dwords of two registers in pairs (lanes 0-7 of each, then 8-15), and
  // quadwords likewise: a run's count and first word, paired with its
  // other two words, make its four words in order.
  const __m512i pair_lo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i pair_hi = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512i quad_lo = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  const __m512i quad_hi = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  const __m512i has0 = _mm512_set1_epi32(static_cast<int>(1u << count_bits));
  const __m512i has1 = _mm512_set1_epi32(static_cast<int>(2u << count_bits));
  const __m512i has2 = _mm512_set1_epi32(static_cast<int>(4u << count_bits));
  std::uint8_t* out = heads;
  for (int r = 0; r < runs; r += 16) {
    const int left = runs - r;
    const auto valid = static_cast<__mmask16>(left >= 16 ? 0xFFFFu : (1u << left) - 1);
    const __m512i count = _mm512_sub_epi32(_mm512_loadu_si512(first + r + 1), _mm512_loadu_si512(first + r));
    const __m512i b0 = _mm512_loadu_si512(at0 + r), b1 = _mm512_loadu_si512(at1 + r),
                  b2 = _mm512_loadu_si512(at2 + r);
    // The words that differ from the run before's, and so are written.
    const __mmask16 d0 = _mm512_mask_cmpneq_epi32_mask(valid, b0, _mm512_loadu_si512(at0 + r - 1));
    const __mmask16 d1 = _mm512_mask_cmpneq_epi32_mask(valid, b1, _mm512_loadu_si512(at1 + r - 1));
    const __mmask16 d2 = _mm512_mask_cmpneq_epi32_mask(valid, b2, _mm512_loadu_si512(at2 + r - 1));
    __m512i head = _mm512_mask_or_epi32(count, d0, count, has0);
    head = _mm512_mask_or_epi32(head, d1, head, has1);
    head = _mm512_mask_or_epi32(head, d2, head, has2);
    const __m512i h_lo = _mm512_permutex2var_epi32(head, pair_lo, b0), h_hi = _mm512_permutex2var_epi32(head, pair_hi, b0);
    const __m512i t_lo = _mm512_permutex2var_epi32(b1, pair_lo, b2), t_hi = _mm512_permutex2var_epi32(b1, pair_hi, b2);
    const __m512i quads[4] = {
        _mm512_permutex2var_epi64(h_lo, quad_lo, t_lo), _mm512_permutex2var_epi64(h_lo, quad_hi, t_lo),
        _mm512_permutex2var_epi64(h_hi, quad_lo, t_hi), _mm512_permutex2var_epi64(h_hi, quad_hi, t_hi)};
    // A bit per word of the sixteen runs' headers: the count always, each
    // attribute word where it differs.
    const std::uint64_t keep = _pdep_u64(valid, 0x1111111111111111u) | _pdep_u64(d0, 0x2222222222222222u) |
                               _pdep_u64(d1, 0x4444444444444444u) | _pdep_u64(d2, 0x8888888888888888u);
    for (int k = 0; k < 4; ++k) {
      const auto m = static_cast<__mmask16>(keep >> (16 * k));
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(m, quads[k]));
      out += 4 * std::popcount(static_cast<unsigned>(m));
    }
  }
  std::uint8_t* codes = text + used;
  if (odd != 0) {
    // Some cell is not plain: the codes again, run by run.
    codes = text;
    for (int r = 0; r < runs; ++r) {
      const int x = static_cast<int>(first[r]);
      codes = put_cells_avx2<false>(cells, x, static_cast<int>(first[r + 1]), codes, words_of(cells[x]));
    }
  }
  return {out, codes};
}
#endif

// How cells are coded: put_cells with and without the check, and the
// storing of a line of many runs, in the widest registers the CPU has,
// chosen at the first line stored (tests switch it).
struct Coder {
  PutCells checked;
  PutCells unchecked;
  StoreRuns runs;
};
constexpr Coder portable_coder{put_cells<true>, put_cells<false>, store_runs<classify, put_cells<false>>};
#if defined(__x86_64__)
constexpr Coder avx2_coder{put_cells_avx2<true>, put_cells_avx2<false>,
                           store_runs<classify_avx2, put_cells_avx2<false>>};
constexpr Coder avx512_coder{put_cells_avx2<true>, put_cells_avx2<false>, store_runs_avx512};

bool has_avx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("bmi2"); }
#endif

// Null until the first line is stored; then read by the PTY threads of all
// terminals, and switched only by tests.
std::atomic<const Coder*> coder_in_use{nullptr};

const Coder& current_coder() {
  const Coder* coder = coder_in_use.load(std::memory_order_relaxed);
  if (coder == nullptr) {
#if defined(__x86_64__)
    coder = has_avx512() ? &avx512_coder : __builtin_cpu_supports("avx2") ? &avx2_coder : &portable_coder;
#else
    coder = &portable_coder;
#endif
    coder_in_use.store(coder, std::memory_order_relaxed);
  }
  return *coder;
}

#if defined(__SSE2__)
// The run's attributes as the words of four cells lie across three loads
// (in a cycle of three: w0 w1 w2 w0, w1 w2 w0 w1, w2 w0 w1 w2).
struct Pattern {
  __m128i k0, k1, k2;
  explicit Pattern(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2)
      : k0(_mm_setr_epi32(static_cast<int>(b0), static_cast<int>(b1), static_cast<int>(b2), static_cast<int>(b0))),
        k1(_mm_shuffle_epi32(k0, 0x49)),
        k2(_mm_shuffle_epi32(k0, 0x92)) {}
};

// Sixteen cells that are all plain and in the attributes of `k`: their
// characters go to `text` as sixteen bytes and the answer is true; else
// nothing is written. Each load xor-ed with the pattern leaves only the
// characters of a plain cell in its run's attributes, and those bits are at
// bytes 0 and 12 of the first load of four cells, 8 of the second and 4 of
// the third, so or-ing the three gathers four characters in one register
// without a shuffle across loads (in the order 0 3 2 1).
[[gnu::always_inline]] inline bool plain_block(const Cell* cells, const Pattern& k, std::uint8_t* text) {
  const __m128i m0 = _mm_setr_epi32(~0x7F, -1, -1, ~0x7F), m1 = _mm_setr_epi32(-1, -1, ~0x7F, -1),
                m2 = _mm_setr_epi32(-1, ~0x7F, -1, -1);
  const auto* v = reinterpret_cast<const __m128i*>(cells);
  __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0, y[4];
  for (int q = 0; q < 4; ++q) {
    const __m128i x0 = _mm_xor_si128(_mm_loadu_si128(v + 3 * q), k.k0);
    const __m128i x1 = _mm_xor_si128(_mm_loadu_si128(v + 3 * q + 1), k.k1);
    const __m128i x2 = _mm_xor_si128(_mm_loadu_si128(v + 3 * q + 2), k.k2);
    acc0 = _mm_or_si128(acc0, x0);
    acc1 = _mm_or_si128(acc1, x1);
    acc2 = _mm_or_si128(acc2, x2);
    y[q] = _mm_shuffle_epi32(_mm_or_si128(_mm_or_si128(x0, x1), x2), _MM_SHUFFLE(1, 2, 3, 0));
  }
  const __m128i bad =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(acc0, m0), _mm_and_si128(acc1, m1)), _mm_and_si128(acc2, m2));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) return false;
  // Each character is below 0x80, so the packs keep it whole.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_xor_si128(bytes, _mm_set1_epi8(0x20)));
  return true;
}
#endif

// The usual line, all of one style (used > 0): one run, coded straight from
// a scan against the first cell's attributes, sixteen cells a step while
// they all match, which stays a predicted branch. Returns false, having
// written nothing that counts, when the line has more than one run. The
// header goes at `out`, the codes right after it, and `out` ends up past
// them.
bool store_one_style(const Cell* cells, int used, std::uint8_t*& out) {
  const Words w = words_of(cells[0]);
  const std::uint32_t b0 = w.w[0] & ~char_bits, b1 = w.w[1] & ~(wide_bit | spacer_bit), b2 = w.w[2];
  std::uint8_t* text = put_header(out, used, b0, b1, b2, (b0 != 0) | (b1 != 0) << 1 | (b2 != 0) << 2);
  int i = 0;
#if defined(__SSE2__)
  const Pattern k(b0, b1, b2);
  // From the first cells that fail, the rest is coded cell by cell,
  // checking that it shares the style.
  auto rest = [&](int from) {
    std::uint8_t* const end = current_coder().checked(cells, from, used, text + from, Words{{b0, b1, b2}});
    if (end == nullptr) return false;
    out = end;
    return true;
  };
  for (; i + 16 <= used; i += 16)
    if (!plain_block(cells + i, k, text + i)) return rest(i);
  if (used >= 16) {
    // The last cells as the block that ends with them: the cells it reads
    // twice passed already and are written again alike.
    if (i < used && !plain_block(cells + used - 16, k, text + used - 16)) return rest(i);
    out = text + used;
    return true;
  }
  // A short line, four cells a step.
  const __m128i m0 = _mm_setr_epi32(~0x7F, -1, -1, ~0x7F), m1 = _mm_setr_epi32(-1, -1, ~0x7F, -1),
                m2 = _mm_setr_epi32(-1, ~0x7F, -1, -1);
  for (; i + 4 <= used; i += 4) {
    const auto* v = reinterpret_cast<const __m128i*>(cells + i);
    const __m128i e = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(v), m0), k.k0),
                      _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(v + 1), m1), k.k1)),
        _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(v + 2), m2), k.k2));
    if (_mm_movemask_epi8(e) != 0xFFFF) return rest(i);
    const auto* b = reinterpret_cast<const std::uint8_t*>(cells + i);
    text[i] = static_cast<std::uint8_t>(b[0] ^ U' ');
    text[i + 1] = static_cast<std::uint8_t>(b[12] ^ U' ');
    text[i + 2] = static_cast<std::uint8_t>(b[24] ^ U' ');
    text[i + 3] = static_cast<std::uint8_t>(b[36] ^ U' ');
  }
#endif
  bool other = false;  // a cell that is not plain
  for (; i < used; ++i) {
    const Words v = words_of(cells[i]);
    if (!same_attributes(v, w)) return false;
    other |= !plain(v);
    text[i] = static_cast<std::uint8_t>(v.w[0] ^ U' ');
  }
  out = other ? current_coder().unchecked(cells, 0, used, text, Words{{b0, b1, b2}}) : text + used;
  return true;
}

// Blocks grow from the first size to the usual one, each twice the one
// before, so that a short history costs little; a line that needs more has
// a block of its own size. A line of 200 cells of one style is about 200
// bytes: a usual block takes a few hundred lines, and the space left at a
// block's end, where the next line did not fit, stays small.
constexpr std::size_t first_block_bytes = 4 * 1024;
constexpr std::size_t block_bytes = 64 * 1024;

}  // namespace

bool line_coder_supported(LineCoder coder) {
#if defined(__x86_64__)
  if (coder == LineCoder::Avx2) return __builtin_cpu_supports("avx2");
  if (coder == LineCoder::Avx512) return has_avx512();
#endif
  return coder == LineCoder::Portable;
}

LineCoder use_line_coder(LineCoder coder) {
  base::check(line_coder_supported(coder), "a line coder this CPU does not run");
#if defined(__x86_64__)
  const Coder* before = &current_coder();
  coder_in_use.store(coder == LineCoder::Avx512 ? &avx512_coder
                     : coder == LineCoder::Avx2 ? &avx2_coder
                                                : &portable_coder,
                     std::memory_order_relaxed);
  return before == &avx512_coder ? LineCoder::Avx512 : before == &avx2_coder ? LineCoder::Avx2 : LineCoder::Portable;
#else
  return LineCoder::Portable;
#endif
}

std::uint8_t* LineBytes::push_back(std::size_t size) {
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < size) {
    // An empty last block (all its lines left from the back) that is too
    // small for this line is given back first, so no empty block stays
    // among the others.
    if (!blocks_.empty() && blocks_.back().lines == 0) {
      retire(blocks_.back());
      blocks_.pop_back();
    }
    Block block;
    if (spare_.bytes && spare_.size >= size) {
      block = std::move(spare_);
      spare_ = Block{};
    } else {
      const std::size_t next = blocks_.empty() ? first_block_bytes : std::min(2 * blocks_.back().size, block_bytes);
      block.size = std::max(size, next);
      block.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(block.size);
    }
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  std::uint8_t* at = block.bytes.get() + block.used;
  block.used += size;
  ++block.lines;
  return at;
}

std::uint8_t* LineBytes::free_room(std::size_t most) {
  if (blocks_.empty()) return nullptr;
  Block& block = blocks_.back();
  return block.size - block.used >= most ? block.bytes.get() + block.used : nullptr;
}

void LineBytes::retire(Block& block) {
  // The kept block is one of the usual size: one made for a very long line
  // goes.
  block.used = 0;
  block.lines = 0;
  if (block.size == block_bytes && !spare_.bytes) spare_ = std::move(block);
}

void LineBytes::pop_front() {
  Block& front = blocks_.front();
  if (--front.lines > 0) return;
  if (blocks_.size() == 1) {
    front.used = 0;
    return;
  }
  retire(front);
  blocks_.erase(blocks_.begin());
}

void LineBytes::pop_back(const std::uint8_t* at) {
  Block& back = blocks_.back();
  back.used = static_cast<std::size_t>(at - back.bytes.get());
  if (--back.lines > 0) return;
  if (blocks_.size() == 1) {
    back.used = 0;
    return;
  }
  retire(back);
  blocks_.pop_back();
}

void LineBytes::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  spare_ = Block{};
}

std::size_t LineBytes::heap_bytes() const {
  std::size_t n = blocks_.capacity() * sizeof(Block) + spare_.size;
  for (const Block& block : blocks_) n += block.size;
  return n;
}

void CompactLine::store(Row& row, std::vector<std::uint8_t>& scratch, LineBytes& bytes) {
  const int used = row.used_;
  used_ = used;
  wrapped_ = row.wrapped_;
  extras_ = std::move(row.extras_);
  if (extras_ && extras_->empty()) extras_.reset();
  // The scratch holds the run headers, the codes and the coders' working
  // arrays, each with spare bytes (codes are written as whole words, and
  // characters and headers many at a time), each on a 64-byte boundary.
  const auto n = static_cast<std::size_t>(used);
  const std::size_t heads_room = (n * (run_header + worst_cell) + 64 + 63) & ~std::size_t{63};
  const std::size_t text_room = (n * worst_cell + 64 + 63) & ~std::size_t{63};
  const std::size_t need = heads_room + text_room + run_work_bytes(n) + 64;
  if (scratch.size() < need) scratch.resize(need);
  auto* const heads =
      reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(scratch.data()) + 63) & ~std::uintptr_t{63});
  std::uint8_t* const text = heads + heads_room;
  std::uint8_t* const work = text + text_room;
  const Cell* cells = row.cells_.data();
  // The line goes after all others in the blocks: its headers, then its
  // codes. It is coded straight into the newest block when that has room
  // for the most it can take, spare bytes included, and else into the
  // scratch and copied: copied at once, its bytes were read back while the
  // many stores that had just written them were still on their way to the
  // cache, and each such read waited for them (a tenth of the time spent
  // storing lines of many runs).
  auto keep = [&](std::uint8_t* begin, std::uint8_t* heads_end, const std::uint8_t* codes,
                  const std::uint8_t* codes_end) {
    text_at_ = static_cast<std::uint32_t>(heads_end - begin);
    const auto coded = static_cast<std::size_t>(codes_end - codes);
    size_ = text_at_ + static_cast<std::uint32_t>(coded);
    data_ = nullptr;
    if (size_ == 0) return;
    if (codes != heads_end) std::memcpy(heads_end, codes, coded);
    if (begin != heads) {
      data_ = bytes.push_back(size_);  // where it was coded
      return;
    }
    std::uint8_t* at = bytes.push_back(size_);
    std::memcpy(at, heads, size_);
    data_ = at;
  };
  auto begin_in = [&](std::size_t most) {
    std::uint8_t* direct = bytes.free_room(most);
    return direct != nullptr ? direct : heads;
  };
  if (used > 0) {
    // One run: its header and its codes come out together.
    std::uint8_t* const begin = begin_in(run_header + n * worst_cell + 32);
    std::uint8_t* out = begin;
    if (store_one_style(cells, used, out)) {
      std::uint32_t head;
      std::memcpy(&head, begin, 4);
      std::uint8_t* const codes = begin + 4 + 4 * std::popcount(head >> count_bits);
      return keep(begin, codes, codes, out);
    }
  }
  std::uint8_t* const begin = begin_in(heads_room + text_room);
  const Coded coded = current_coder().runs(cells, used, row.cols(), begin, text, work);
  keep(begin, coded.heads_end, text, coded.text_end);
}

void CompactLine::load(Row& row, int cols) const {
  if (row.cols() != cols) row.cells_.resize(static_cast<std::size_t>(cols));
  const int old_used = std::min(row.used_, cols);
  Cell* cells = row.cells_.data();
  const std::uint8_t* h = data_;  // the run headers
  const std::uint8_t* const heads_end = h + text_at_;
  const std::uint8_t* p = heads_end;  // the cells' codes
  int x = 0;
  std::uint32_t a0 = 0, a1 = 0, a2 = 0;
  while (h < heads_end) {
    std::uint32_t head;
    std::memcpy(&head, h, 4);
    h += 4;
    for (std::uint32_t* a : {&a0, &a1, &a2}) {
      if ((head & 1u << count_bits) != 0) {
        std::memcpy(a, h, 4);
        h += 4;
      }
      head = (head & count_mask) | (head >> 1 & ~count_mask);
    }
    const int stop = x + static_cast<int>(head & count_mask);
    while (x < stop) {
      const std::uint8_t b = *p;
      if (b < 0x80) {
        put_cell(cells + x, a0 | (b ^ U' '), a1, a2);
        ++p;
        ++x;
        continue;
      }
      if (b == pair_marker) {
        ++p;
        const std::uint32_t c = get_char(p);
        put_cell(cells + x, a0 | ((c ^ U' ') & char_bits), a1 | wide_bit, a2);
        put_cell(cells + x + 1, a0, a1 | spacer_bit, a2);
        x += 2;
        continue;
      }
      const std::uint32_t wide = static_cast<std::uint32_t>(b & 3) << 30;
      ++p;
      const std::uint32_t c = get_char(p);
      put_cell(cells + x, a0 | ((c ^ U' ') & char_bits), a1 | wide, a2);
      ++x;
    }
  }
  if (old_used > used_)
    std::memset(static_cast<void*>(cells + used_), 0, static_cast<std::size_t>(old_used - used_) * sizeof(Cell));
  row.used_ = used_;
  row.wrapped_ = wrapped_;
  row.extras_ = extras_ ? std::make_unique<Row::Extras>(*extras_) : nullptr;
}

void CompactLine::append_text(std::string& out) const {
  constexpr std::uint32_t extra_bit = 1u << 28;  // the cell's has-extra bit in word 0
  static_assert([] {
    Cell c;
    c.set_has_extra(true);
    return std::bit_cast<Words>(c).w[0] == extra_bit;
  }());
  const std::uint8_t* h = data_;  // the run headers
  const std::uint8_t* const heads_end = h + text_at_;
  const std::uint8_t* p = heads_end;  // the cells' codes
  const std::uint8_t* const end = data_ + size_;
  // The side table, sorted by column, is walked beside the cells.
  const Row::Extras::value_type* extra = extras_ ? extras_->data() : nullptr;
  const Row::Extras::value_type* const extras_end = extras_ ? extra + extras_->size() : nullptr;
  constexpr int none = std::numeric_limits<int>::max();
  int next_extra = extra != extras_end ? extra->first : none;
  int x = 0;
  std::uint32_t a0 = 0;  // the run's first attribute word
  std::uint32_t a2 = 0;  // and its third
  while (h < heads_end) {
    std::uint32_t head;
    std::memcpy(&head, h, 4);
    h += 4;
    const std::uint32_t present = head >> count_bits;
    if ((present & 1) != 0) std::memcpy(&a0, h, 4);
    if ((present & 4) != 0) std::memcpy(&a2, h + 4 * std::popcount(present & 3u), 4);
    h += 4 * static_cast<unsigned>(std::popcount(present));
    const int stop = x + static_cast<int>(head & count_mask);
    // The blank a wide character left where it wrapped is no text, and a
    // run with that flag holds nothing else.
    const std::size_t run_text = out.size();
    while (x < stop) {
      // Plain characters up to the next cell with a side-table entry are
      // their own bytes; a NUL or a marker byte ends the stretch.
      const int room = std::min(stop, next_extra) - x;
      int k = 0;
#if defined(__SSE2__)
      while (k + 16 <= room && end - p - k >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const auto odd = static_cast<unsigned>(_mm_movemask_epi8(v) |
                                               _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        if (odd != 0) {
          k += __builtin_ctz(odd);  // the loop below stops there at once
          break;
        }
        k += 16;
      }
#endif
      while (k < room && p[k] != 0 && p[k] < 0x80) ++k;
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(k));
      p += k;
      x += k;
      if (x >= stop) break;
      // One cell of any other kind.
      const std::uint8_t b = *p++;
      char32_t ch = b;
      int width = 1;
      bool spacer = false;
      if (b >= 0x80) {
        ch = get_char(p);
        if (b == pair_marker) width = 2;
        else spacer = (b & 2) != 0;
      }
      if (!spacer) {
        unicode::append_utf8(out, ch == 0 ? U' ' : ch);
        if ((a0 & extra_bit) != 0 && next_extra == x)
          for (char32_t z : extra->second.zerowidth) unicode::append_utf8(out, z);
      }
      x += width;
      while (extra != extras_end && extra->first < x) ++extra;
      next_extra = extra != extras_end ? extra->first : none;
    }
    if ((a2 & leading_spacer_bit) != 0) out.resize(run_text);
  }
}

void CompactLine::cut(int cols, std::vector<std::uint8_t>& scratch, LineBytes& bytes) {
  const bool extras_past = extras_ && !extras_->empty() && extras_->back().first >= cols;
  if (used_ <= cols && !extras_past) {
    if (size_ == 0) return;
    std::uint8_t* at = bytes.push_back(size_);
    std::memcpy(at, data_, size_);
    data_ = at;
    return;
  }
  Row row;
  load(row, std::max(used_, cols));
  row.resize(cols);
  store(row, scratch, bytes);
}

std::size_t CompactLine::heap_bytes() const {
  if (!extras_) return 0;
  return sizeof(Row::Extras) + extras_->capacity() * sizeof(Row::Extras::value_type);
}

}  // namespace vt
