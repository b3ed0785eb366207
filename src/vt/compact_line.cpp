#include "vt/compact_line.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {
namespace {

// Layout of the data, run after run:
//   u32: the cell count in the low 29 bits, and in the top three which of
//   the run's attribute words follow: the run's attributes are a cell's
//   three words with the character bits zero and the wide-character flags
//   clear, and a word that is not there is the previous run's (for the first
//   run, zero: the default rendition). A line of one style in the default
//   colours costs four bytes besides its text, and a colour change eight;
//   then each cell's character, coded like UTF-8 (1 to 4 bytes, 21 bits),
//   or after a marker byte that UTF-8 never starts with:
//     0xFF  a wide character and its usual spacer (two cells);
//     0xF9, 0xFA, 0xFB  the cell has WideChar, WideCharSpacer or both.
// The cell count covers the two cells of a 0xFF pair.
constexpr std::uint32_t char_bits = 0x1FFFFF;
constexpr std::uint32_t wide_bit = 1u << 30;    // WideChar in word 1 (flag 6)
constexpr std::uint32_t spacer_bit = 1u << 31;  // WideCharSpacer in word 1 (flag 7)
constexpr std::uint8_t pair_marker = 0xFF;
constexpr std::uint8_t flag_marker = 0xF8;  // | 1 wide, | 2 spacer
constexpr std::size_t run_header = 16;  // at most
constexpr int count_bits = 29;
constexpr std::uint32_t count_mask = (1u << count_bits) - 1;
constexpr std::size_t worst_cell = 5;  // marker plus four bytes

static_assert(WideChar == 1 << 6 && WideCharSpacer == 1 << 7, "the wide flags are bits 30 and 31 of word 1");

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

[[gnu::always_inline]] inline std::uint8_t* put_char(std::uint8_t* out, std::uint32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<std::uint8_t>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  }
  return out;
}

// The character coded as put_char codes it, as the bytes of a little-endian
// word (the first byte lowest) and their count, without branches: text that
// mixes one-, three- and four-byte characters would mispredict most of them.
struct Coded {
  std::uint32_t bytes;
  std::uint32_t length;
};

[[gnu::always_inline]] inline Coded code_char(std::uint32_t c) {
  static constexpr std::uint8_t prefix[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  const std::uint32_t length = 1 + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
  // The three continuation bytes of a four-byte form; a shorter form takes
  // its last ones.
  const std::uint32_t cont = (0x80 | ((c >> 12) & 0x3F)) | (0x80 | ((c >> 6) & 0x3F)) << 8 |
                             (0x80 | (c & 0x3F)) << 16;
  const std::uint32_t lead = (c >> (6 * (length - 1))) | prefix[length];
  const std::uint32_t tail = (cont >> (8 * (4 - length))) << 8;  // none for one byte
  return {lead | tail, length};
}

std::uint32_t get_char(const std::uint8_t*& p) {
  const std::uint32_t b = *p++;
  if (b < 0x80) return b;
  if (b < 0xE0) return ((b & 0x1F) << 6) | (*p++ & 0x3Fu);
  if (b < 0xF0) {
    const std::uint32_t c = ((b & 0x0F) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
    p += 2;
    return c;
  }
  const std::uint32_t c = ((b & 0x07) << 18) | ((p[0] & 0x3Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  p += 3;
  return c;
}

}  // namespace

void CompactLine::store(Row& row, std::vector<std::uint8_t>& scratch) {
  const int used = row.used_;
  used_ = used;
  wrapped_ = row.wrapped_;
  extras_ = std::move(row.extras_);
  if (extras_ && extras_->empty()) extras_.reset();
  // Spare bytes: a cell's code is written as a whole eight-byte word.
  const std::size_t worst = static_cast<std::size_t>(used) * (run_header + worst_cell) + 8;
  if (scratch.size() < worst) scratch.resize(worst);
  std::uint8_t* out = scratch.data();
  std::uint8_t* header = nullptr;
  std::uint32_t count = 0;
  std::uint32_t present = 0;  // the words the run's header holds
  std::uint32_t a0 = 0, a1 = 0, a2 = 0;
  const Cell* cells = row.cells_.data();
  for (int x = 0; x < used; ++x) {
    const Words w = words_of(cells[x]);
    const std::uint32_t b0 = w.w[0] & ~char_bits, b1 = w.w[1] & ~(wide_bit | spacer_bit), b2 = w.w[2];
    if (header == nullptr || b0 != a0 || b1 != a1 || b2 != a2) {
      if (header != nullptr) {
        const std::uint32_t head = count | present << count_bits;
        std::memcpy(header, &head, 4);
      }
      header = out;
      out += 4;
      present = 0;
      const std::uint32_t words[3] = {b0, b1, b2};
      const std::uint32_t previous[3] = {a0, a1, a2};
      for (int k = 0; k < 3; ++k) {
        if (words[k] == previous[k]) continue;
        std::memcpy(out, &words[k], 4);
        out += 4;
        present |= 1u << k;
      }
      a0 = b0;
      a1 = b1;
      a2 = b2;
      count = 0;
    }
    // The common case, and the loop it stays in: plain ASCII cells in the
    // run's attributes (the character bits above 0x7F are part of the test).
    if ((w.w[0] & ~0x7Fu) == a0 && w.w[1] == a1) {
      *out++ = static_cast<std::uint8_t>((w.w[0] & 0x7F) ^ U' ');
      ++count;
#if defined(__SSE2__)
      // Four cells (three 16-byte words) at a time while all four match.
      const __m128i k0 = _mm_setr_epi32(static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2), static_cast<int>(a0));
      const __m128i k1 = _mm_setr_epi32(static_cast<int>(a1), static_cast<int>(a2), static_cast<int>(a0), static_cast<int>(a1));
      const __m128i k2 = _mm_setr_epi32(static_cast<int>(a2), static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2));
      const __m128i m0 = _mm_setr_epi32(~0x7F, -1, -1, ~0x7F);
      const __m128i m1 = _mm_setr_epi32(-1, -1, ~0x7F, -1);
      const __m128i m2 = _mm_setr_epi32(-1, ~0x7F, -1, -1);
      // The four characters are written whatever matched (the scratch has
      // room), and the cells that match in front are kept: a short run ends
      // here without a loop per cell.
      while (x + 4 < used) {
        const auto* v = reinterpret_cast<const __m128i*>(cells + x + 1);
        const __m128i e0 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(v), m0), k0);
        const __m128i e1 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(v + 1), m1), k1);
        const __m128i e2 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(v + 2), m2), k2);
        int same = 4;
        if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(e0, e1), e2)) != 0xFFFF) {
          // One bit per byte of the four cells, twelve a cell.
          const std::uint64_t equal = static_cast<std::uint64_t>(_mm_movemask_epi8(e0)) |
                                      static_cast<std::uint64_t>(_mm_movemask_epi8(e1)) << 16 |
                                      static_cast<std::uint64_t>(_mm_movemask_epi8(e2)) << 32;
          same = __builtin_ctzll(~equal & 0xFFFFFFFFFFFFu) / 12;
        }
        const auto* b = reinterpret_cast<const std::uint8_t*>(cells + x + 1);
        out[0] = static_cast<std::uint8_t>(b[0] ^ U' ');
        out[1] = static_cast<std::uint8_t>(b[12] ^ U' ');
        out[2] = static_cast<std::uint8_t>(b[24] ^ U' ');
        out[3] = static_cast<std::uint8_t>(b[36] ^ U' ');
        out += same;
        count += static_cast<std::uint32_t>(same);
        x += same;
        if (same < 4) break;
      }
#endif
      while (x + 1 < used) {
        const Words n = words_of(cells[x + 1]);
        if ((n.w[0] & ~0x7Fu) != a0 || n.w[1] != a1 || n.w[2] != a2) break;
        *out++ = static_cast<std::uint8_t>((n.w[0] & 0x7F) ^ U' ');
        ++count;
        ++x;
      }
      continue;
    }
    // Other text in the run's attributes, such as wide characters mixed
    // with narrow ones, one cell or wide pair a step, with few branches.
    {
      bool again = false;
      while (true) {
        const Words v = words_of(cells[x]);
        const std::uint32_t wide = v.w[1] & (wide_bit | spacer_bit);
        if ((v.w[0] & ~char_bits) != a0 || (v.w[1] ^ wide) != a1 || v.w[2] != a2) {
          again = true;  // a new run starts here
          break;
        }
        // A wide character and its usual spacer, or a cell without the
        // wide flags; any other combination takes a marker of its own.
        const Words sp = words_of(cells[x + 1 < used ? x + 1 : x]);
        const std::uint32_t pair = static_cast<std::uint32_t>(
            (wide == wide_bit) & (x + 1 < used) & (sp.w[0] == a0) & (sp.w[1] == (a1 | spacer_bit)) &
            (sp.w[2] == a2));
        if (wide != 0 && pair == 0) break;
        const Coded coded = code_char((v.w[0] ^ U' ') & char_bits);
        const std::uint64_t word = pair ? (std::uint64_t{coded.bytes} << 8) | pair_marker : coded.bytes;
        std::memcpy(out, &word, sizeof word);  // the scratch has room for the spare bytes
        out += coded.length + pair;
        count += 1 + pair;
        x += static_cast<int>(1 + pair);
        if (x >= used) break;
      }
      if (x >= used) break;
      if (again) {
        --x;  // the loop's increment comes back to the cell
        continue;
      }
    }
    const Words v = words_of(cells[x]);
    const std::uint32_t c = (v.w[0] ^ U' ') & char_bits;
    const std::uint32_t wide = v.w[1] & (wide_bit | spacer_bit);
    *out++ = static_cast<std::uint8_t>(flag_marker | (wide >> 30));
    out = put_char(out, c);
    ++count;
  }
  if (header != nullptr) {
    const std::uint32_t head = count | present << count_bits;
    std::memcpy(header, &head, 4);
  }
  const auto size = static_cast<std::size_t>(out - scratch.data());
  // A reused line keeps its buffer unless it is too small or far too big for
  // this one. A new buffer takes what the allocator's 16-byte steps give
  // anyway (past its 8-byte header and the string's terminator), so the
  // slot of the oldest line, which takes the newest once the scrollback is
  // full, needs another less often, for no memory.
  if (data_.capacity() < size || data_.capacity() > 2 * size + 512) {
    std::string fresh;
    fresh.reserve(((size + 9 + 15) & ~std::size_t{15}) - 9);
    data_.swap(fresh);
  }
  data_.assign(reinterpret_cast<const char*>(scratch.data()), size);
}

void CompactLine::load(Row& row, int cols) const {
  if (row.cols() != cols) row.cells_.resize(static_cast<std::size_t>(cols));
  const int old_used = std::min(row.used_, cols);
  Cell* cells = row.cells_.data();
  const auto* p = reinterpret_cast<const std::uint8_t*>(data_.data());
  const auto* end = p + data_.size();
  int x = 0;
  std::uint32_t a0 = 0, a1 = 0, a2 = 0;
  while (p < end) {
    std::uint32_t head;
    std::memcpy(&head, p, 4);
    p += 4;
    for (std::uint32_t* a : {&a0, &a1, &a2}) {
      if ((head & 1u << count_bits) != 0) {
        std::memcpy(a, p, 4);
        p += 4;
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
      std::uint32_t wide = 0;
      if (b >= flag_marker) {
        wide = static_cast<std::uint32_t>(b & 3) << 30;
        ++p;
      }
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

void CompactLine::cut(int cols, std::vector<std::uint8_t>& scratch) {
  const bool extras_past = extras_ && !extras_->empty() && extras_->back().first >= cols;
  if (used_ <= cols && !extras_past) return;
  Row row;
  load(row, std::max(used_, cols));
  row.resize(cols);
  store(row, scratch);
}

std::size_t CompactLine::heap_bytes() const {
  std::size_t n = data_.capacity() > 15 ? data_.capacity() + 1 : 0;  // beyond the string's own buffer
  if (extras_) n += sizeof(Row::Extras) + extras_->capacity() * sizeof(Row::Extras::value_type);
  return n;
}

}  // namespace vt
