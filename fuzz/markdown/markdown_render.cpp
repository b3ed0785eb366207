// Renders any bytes as a markdown page at a width the input chooses (20 to
// 200 columns). Properties: every line of the page ends with LF, and the
// page is at most (width + 512) × (input + 1) bytes, so no construct makes
// the output grow faster than the input (deep nesting once did).

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "markdown/page.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t width = 20 + data[0] % 181;
  const std::string_view text = fuzz::text(data + 1, size - 1);
  const markdown::PagerText page = markdown::render_for_pager(text, width);
  fuzz::expect(page.out.empty() || page.out.back() == '\n', "every line ends with LF");
  fuzz::expect(page.out.size() <= (width + 512) * (text.size() + 1), "the page grows at most linearly");
  return 0;
}
