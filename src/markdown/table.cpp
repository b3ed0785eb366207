// Tables: drawn whole when they end, as a grid of light box lines with a
// bold header row, the columns fitted into the available width and each cell
// wrapped and aligned inside its column. A table too wide even for three
// columns of text per column falls back to one plain line per row.

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/renderer.hpp"
#include "markdown/sgr.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {

namespace {

std::string table_rule(const std::vector<std::size_t>& widths, std::string_view left, std::string_view junction,
                       std::string_view right) {
  std::string line(sgr::dim);
  line += left;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += junction;
    for (std::size_t n = 0; n < widths[i] + 2; ++n) line += "\u2500";
  }
  line += right;
  line += sgr::reset;
  line += '\n';
  return line;
}

std::string narrow_table(const std::vector<std::vector<std::string>>& rows) {
  const std::string bar = " " + std::string(sgr::dim) + "\u2502" + std::string(sgr::reset) + " ";
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += bar;
      text += row[i];
    }
    text += '\n';
  }
  return text;
}

// Column widths: the widest cell of each column (at least 1), then the
// widest column, the last of equals, gives up a column until they fit.
std::vector<std::size_t> column_widths(const std::vector<std::vector<std::string>>& rows, std::size_t cols,
                                       std::size_t space) {
  std::vector<std::size_t> widths(cols, 1);
  for (const std::vector<std::string>& row : rows)
    for (std::size_t i = 0; i < cols; ++i) widths[i] = std::max(widths[i], display_width(row[i]));
  std::size_t sum = 0;
  for (std::size_t w : widths) sum += w;
  while (sum > space) {
    std::size_t widest = 0;
    for (std::size_t i = 1; i < cols; ++i)
      if (widths[i] >= widths[widest]) widest = i;
    --widths[widest];
    --sum;
  }
  return widths;
}

void append_row_lines(std::string& text, const std::vector<std::vector<std::string>>& cells,
                      const std::vector<std::size_t>& widths, const std::vector<CellAlign>& aligns, bool header) {
  std::size_t height = 0;
  for (const auto& lines : cells) height = std::max(height, lines.size());
  const std::string bar = std::string(sgr::dim) + "\u2502" + std::string(sgr::reset);
  for (std::size_t i = 0; i < height; ++i) {
    text += bar;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string empty;
      const std::string& line = i < cells[c].size() ? cells[c][i] : empty;
      const std::size_t fill = widths[c] - std::min(widths[c], display_width(line));
      std::size_t before = 0;
      if (aligns[c] == CellAlign::Center) before = fill / 2;
      if (aligns[c] == CellAlign::Right) before = fill;
      text += ' ';
      text.append(before, ' ');
      if (header) text += sgr::bold;
      text += line;
      text += sgr::reset;
      text.append(fill - before, ' ');
      text += ' ';
      text += bar;
    }
    text += '\n';
  }
}

}  // namespace

void render_table(MarkdownRenderer& r) {
  if (!r.table) return;
  TableState table = std::move(*r.table);
  r.table.reset();
  const std::size_t cols = table.aligns.size();
  const std::size_t avail = available_width(r);
  const std::size_t space = avail > 3 * cols + 1 ? avail - (3 * cols + 1) : 0;
  for (std::vector<std::string>& row : table.rows) row.resize(cols);

  if (space < 3 * cols) {
    emit_lines(r, narrow_table(table.rows));
    return;
  }
  const std::vector<std::size_t> widths = column_widths(table.rows, cols, space);
  std::string text = table_rule(widths, "\u250c", "\u252c", "\u2510");
  for (std::size_t row = 0; row < table.rows.size(); ++row) {
    if (row == 1) text += table_rule(widths, "\u251c", "\u253c", "\u2524");
    std::vector<std::vector<std::string>> cells;
    cells.reserve(cols);
    for (std::size_t c = 0; c < cols; ++c) cells.push_back(wrap_styled(table.rows[row][c], widths[c], true));
    append_row_lines(text, cells, widths, table.aligns, row == 0);
  }
  text += table_rule(widths, "\u2514", "\u2534", "\u2518");
  emit_lines(r, text);
}

}  // namespace markdown
