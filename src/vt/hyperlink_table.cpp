#include "vt/detail/hyperlink_table.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "vt/term.hpp"

namespace vt::detail {

std::size_t HyperlinkTable::KeyHash::operator()(const Key& k) const {
  const std::size_t h = std::hash<std::string_view>{}(k.uri);
  return h ^ (std::hash<std::string_view>{}(k.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

bool HyperlinkTable::has_room(std::size_t bytes) const {
  return entries_.size() < max_hyperlinks && bytes_ + bytes <= max_hyperlink_table_bytes;
}

std::shared_ptr<const Hyperlink> HyperlinkTable::show(Entry& entry) {
  if (auto handle = entry.shown.lock()) return handle;
  // The handle points at the table's own link, so cells that show one link
  // at different times still compare equal by address.
  std::shared_ptr<const Hyperlink> handle(
      entry.link.get(), [released = released_, link = entry.link](const Hyperlink*) {
        const std::lock_guard hold(released->lock);
        released->links.push_back(link);
      });
  entry.shown = handle;
  return handle;
}

void HyperlinkTable::forget_released() {
  std::vector<std::shared_ptr<const Hyperlink>> links;
  {
    const std::lock_guard hold(released_->lock);
    if (released_->links.empty()) return;
    // At most one per link in the table: a link is handed back once per
    // handle, and only this table makes a new handle, after this call.
    links = std::exchange(released_->links, {});
  }
  for (const auto& link : links) {
    const auto it = entries_.find(Key{link->id, link->uri});
    if (it == entries_.end() || it->second.link != link || !it->second.shown.expired()) continue;
    bytes_ -= link->id.size() + link->uri.size();
    entries_.erase(it);
  }
}

std::shared_ptr<const Hyperlink> HyperlinkTable::intern(std::string_view id, std::string_view uri) {
  forget_released();
  if (auto it = entries_.find(Key{id, uri}); it != entries_.end()) return show(it->second);
  const std::size_t need = id.size() + uri.size();
  if (!has_room(need)) return nullptr;
  auto link = std::make_shared<const Hyperlink>(Hyperlink{std::string(id), std::string(uri)});
  auto [it, added] = entries_.emplace(Key{link->id, link->uri}, Entry{link, {}});
  bytes_ += need;
  return show(it->second);
}

}  // namespace vt::detail
