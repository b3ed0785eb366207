// Fuzzes the workspaces.json reader: whatever the file holds, reading never
// crashes, and what it accepts, once cleaned, is written as a file that
// reads back as version 3 with the same workspaces, tabs and panes.

#include <cstddef>
#include <cstdint>

#include "app/saved_workspaces.hpp"
#include "app/workspaces_json.hpp"
#include "fuzz_support.hpp"

namespace {

using zelta::app::RawWorkspace;

// Everything but the ratios, which normalising may move by a rounding.
bool same_panes(const std::vector<RawWorkspace>& a, const std::vector<RawWorkspace>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t w = 0; w < a.size(); ++w) {
    if (a[w].name != b[w].name || a[w].active_tab != b[w].active_tab || a[w].tabs.size() != b[w].tabs.size())
      return false;
    for (std::size_t t = 0; t < a[w].tabs.size(); ++t) {
      const auto& x = a[w].tabs[t];
      const auto& y = b[w].tabs[t];
      if (x.title != y.title || x.active != y.active) return false;
      if (panes::leaves_in_order(x.layout) != panes::leaves_in_order(y.layout)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = zelta::app::read_workspaces_json(fuzz::text(data, size));
  if (!file) return 0;
  zelta::app::clean_saved_workspaces(file->workspaces);
  const auto again = zelta::app::read_workspaces_json(zelta::app::write_workspaces_json(file->workspaces));
  fuzz::expect(again.has_value(), "the written file reads back");
  fuzz::expect(again->version == zelta::app::workspaces_file_version, "the written file is version 3");
  fuzz::expect(same_panes(file->workspaces, again->workspaces), "the written file keeps every pane");
  return 0;
}
