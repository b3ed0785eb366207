#pragma once
// Reads the tab-separated expectation tables in data/: one row a line, fields
// split at tabs (an empty last field is kept).

#include <fstream>
#include <string>
#include <vector>

namespace keymap_test {

inline std::vector<std::vector<std::string>> read_table(const std::string& name) {
  std::ifstream in(std::string(ZELTA_TEST_DATA_DIR) + "/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace keymap_test
