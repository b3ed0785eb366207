#pragma once
// The hyperlinks of one terminal. Equal links (same id and URI) are one
// shared object; the table keeps at most max_hyperlinks of them holding at
// most max_hyperlink_table_bytes of text. Touched under the terminal's lock.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vt/row.hpp"

namespace vt::detail {

class HyperlinkTable {
 public:
  // The shared link for this id and URI, or null when the table is full of
  // links that cells still show: the text is then printed without one.
  std::shared_ptr<const Hyperlink> intern(std::string_view id, std::string_view uri);

  std::size_t size() const { return entries_.size(); }
  std::size_t text_bytes() const { return bytes_; }

 private:
  struct Key {
    std::string_view id, uri;  // into the link itself, which never changes
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  // Cells (and the cursor) hold `shown`, a handle of its own on the link:
  // when the last of them goes, wherever in the grid that happens (a row
  // erased, overwritten, scrolled out of the history, the history
  // cleared), its deleter hands the link back here, so the table learns of
  // every link that left the screen at no cost to the code that drops
  // cells, and never has to search for them.
  struct Entry {
    std::shared_ptr<const Hyperlink> link;
    std::weak_ptr<const Hyperlink> shown;
  };
  // A handle is a shared_ptr like any other: a copy of a cell or row taken
  // out of the terminal may be dropped on another thread, outside the
  // terminal's lock, so the list the deleters fill has a lock of its own.
  struct Released {
    std::mutex lock;
    std::vector<std::shared_ptr<const Hyperlink>> links;
  };

  std::shared_ptr<const Hyperlink> show(Entry& entry);
  // Forgets the links handed back since the last call that no cell took again.
  void forget_released();
  bool has_room(std::size_t bytes) const;

  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::size_t bytes_ = 0;
  // Shared with the handles' deleters, which may outlive the table when the
  // terminal is torn down.
  std::shared_ptr<Released> released_ = std::make_shared<Released>();
};

}  // namespace vt::detail
