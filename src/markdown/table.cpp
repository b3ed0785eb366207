// Tables, in their narrow form for now: one plain line per row, the cells
// joined by dim bars.

#include <string>

#include "markdown/renderer.hpp"
#include "markdown/sgr.hpp"

namespace markdown {

void render_table(MarkdownRenderer& r) {
  if (!r.table) return;
  TableState table = std::move(*r.table);
  r.table.reset();
  const std::size_t cols = table.aligns.size();
  const std::string bar = " " + std::string(sgr::dim) + "\u2502" + std::string(sgr::reset) + " ";
  std::string text;
  for (std::vector<std::string>& row : table.rows) {
    row.resize(cols);
    for (std::size_t i = 0; i < cols; ++i) {
      if (i > 0) text += bar;
      text += row[i];
    }
    text += '\n';
  }
  emit_lines(r, text);
}

}  // namespace markdown
