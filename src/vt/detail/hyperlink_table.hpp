#pragma once
// The hyperlinks of one terminal. Equal links (same id and URI) are one
// shared object; the table keeps at most max_hyperlinks of them holding at
// most max_hyperlink_table_bytes of text. Touched under the terminal's lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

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

  bool has_room(std::size_t bytes) const;
  // Forgets every link no cell (nor the cursor) holds any more.
  void sweep();

  std::unordered_map<Key, std::shared_ptr<const Hyperlink>, KeyHash> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t misses_ = 0;      // requests for a link the table did not have
  std::uint64_t next_sweep_ = 0;  // the miss count at which the next sweep runs
  std::uint64_t retry_sweep_ = 0;  // when full: no sweep before this miss count
};

}  // namespace vt::detail
