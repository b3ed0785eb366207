#include "vt/row.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {
namespace {

// Fills n cells with c. Output in a background colour scrolls a blank row
// of that colour in with every line: four cells (48 bytes) a step from
// three registers, where a fill of 12-byte values goes a word at a time.
void fill_cells(Cell* out, int n, Cell c) {
  int i = 0;
#if defined(__SSE2__)
  alignas(16) Cell four[4] = {c, c, c, c};
  const auto* p = reinterpret_cast<const __m128i*>(four);
  const __m128i a = _mm_load_si128(p), b = _mm_load_si128(p + 1), d = _mm_load_si128(p + 2);
  for (; i + 4 <= n; i += 4) {
    auto* v = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(v, a);
    _mm_storeu_si128(v + 1, b);
    _mm_storeu_si128(v + 2, d);
  }
#endif
  for (; i < n; ++i) out[i] = c;
}

}  // namespace

Row::Row(const Row& other)
    : cells_(other.cells_),
      extras_(other.extras_ ? std::make_unique<Extras>(*other.extras_) : nullptr),
      used_(other.used_),
      wrapped_(other.wrapped_) {}

Row& Row::operator=(const Row& other) {
  if (this != &other) {
    Row copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Row::clear_cells(int from, int to) {
  std::memset(static_cast<void*>(cells_.data() + from), 0,
              static_cast<std::size_t>(to - from) * sizeof(Cell));
}

void Row::erase(int from, int to, Cell blank) {
  from = std::max(from, 0);
  to = std::min(to, cols());
  if (from >= to) return;
  if (extras_) drop_extras(from, to);
  if (blank.is_default_blank()) {
    // Cells past used_ are already default blanks.
    const int end = std::min(to, used_);
    if (from < end) clear_cells(from, end);
    if (to >= used_ && from < used_) used_ = from;
    return;
  }
  std::fill(cells_.begin() + from, cells_.begin() + to, blank);
  mark_used(to);
}

void Row::reset(Cell blank) {
  if (blank.is_default_blank()) {
    clear_cells(0, used_);
    used_ = 0;
  } else {
    fill_cells(cells_.data(), cols(), blank);
    used_ = cols();
  }
  extras_.reset();
  wrapped_ = false;
}

void Row::resize(int cols) {
  cells_.resize(static_cast<std::size_t>(cols));
  used_ = std::min(used_, cols);
  if (extras_) drop_extras(cols, 1 << 30);
}

const CellExtra* Row::extra(int col) const {
  if (!extras_) return nullptr;
  for (const auto& [c, e] : *extras_)
    if (c == col) return &e;
  return nullptr;
}

CellExtra& Row::extra_for(int col) {
  if (!extras_) extras_ = std::make_unique<Extras>();
  auto it = std::lower_bound(extras_->begin(), extras_->end(), col,
                             [](const auto& entry, int c) { return entry.first < c; });
  if (it == extras_->end() || it->first != col) it = extras_->insert(it, {col, CellExtra{}});
  cells_[static_cast<std::size_t>(col)].set_has_extra(true);
  return it->second;
}

void Row::drop_extras(int from, int to) {
  if (!extras_) return;
  std::erase_if(*extras_, [&](const auto& entry) {
    if (entry.first < from || entry.first >= to) return false;
    if (entry.first < cols()) cells_[static_cast<std::size_t>(entry.first)].set_has_extra(false);
    return true;
  });
}

void Row::shift_extras(int from, int delta) {
  if (!extras_) return;
  for (auto& entry : *extras_)
    if (entry.first >= from) entry.first += delta;
  std::erase_if(*extras_,
                [&](const auto& entry) { return entry.first < 0 || entry.first >= cols(); });
}

}  // namespace vt
