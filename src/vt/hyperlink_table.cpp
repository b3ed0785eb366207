#include "vt/detail/hyperlink_table.hpp"

#include <functional>
#include <string>

#include "vt/term.hpp"

namespace vt::detail {

std::size_t HyperlinkTable::KeyHash::operator()(const Key& k) const {
  const std::size_t h = std::hash<std::string_view>{}(k.uri);
  return h ^ (std::hash<std::string_view>{}(k.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

bool HyperlinkTable::has_room(std::size_t bytes) const {
  return entries_.size() < max_hyperlinks && bytes_ + bytes <= max_hyperlink_table_bytes;
}

void HyperlinkTable::sweep() {
  // The table holds one reference; any other is a cell's or the cursor's.
  std::erase_if(entries_, [this](const auto& entry) {
    if (entry.second.use_count() > 1) return false;
    bytes_ -= entry.second->id.size() + entry.second->uri.size();
    return true;
  });
}

std::shared_ptr<const Hyperlink> HyperlinkTable::intern(std::string_view id, std::string_view uri) {
  if (auto it = entries_.find(Key{id, uri}); it != entries_.end()) return it->second;
  ++misses_;
  const std::size_t need = id.size() + uri.size();
  // A sweep is a pass over the whole table, so it runs once per
  // hyperlink_sweep_interval new links, and when the table is full unless
  // the last sweep found every link in use fewer new links ago than that.
  if (misses_ >= next_sweep_ || (!has_room(need) && misses_ >= retry_sweep_)) {
    sweep();
    next_sweep_ = misses_ + hyperlink_sweep_interval;
    if (!has_room(need)) retry_sweep_ = misses_ + hyperlink_sweep_interval;
  }
  if (!has_room(need)) return nullptr;
  auto link = std::make_shared<const Hyperlink>(Hyperlink{std::string(id), std::string(uri)});
  entries_.emplace(Key{link->id, link->uri}, link);
  bytes_ += need;
  return link;
}

}  // namespace vt::detail
