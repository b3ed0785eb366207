#pragma once
// The CLIPBOARD and PRIMARY selections, as owner (answering other clients'
// requests, in pieces through INCR when the data is large) and as requester
// (blocking up to a few seconds for the owner's answer, INCR included).
// UI thread only.

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform.hpp"
#include "ui/platform/x11/connection.hpp"

namespace ui::x11 {

// Data above this size goes through INCR, in pieces of this size; both stay
// well below any server's request limit.
inline constexpr std::size_t incr_chunk_bytes = 256 * 1024;

class Selections {
 public:
  // window: an unmapped window of ours that owns the selections and
  // receives the data we ask for.
  Selections(Connection& conn, xcb_window_t window) : conn_(&conn), window_(window) {}

  void own(xcb_atom_t selection, ClipboardItem item);
  // None when nobody owns the selection, the owner offers no text or
  // image, or does not answer in time.
  std::optional<ClipboardItem> read(xcb_atom_t selection);

  // Events the owner side needs; each returns whether it took the event.
  bool handle(const xcb_generic_event_t& event);

 private:
  struct Owned {
    xcb_atom_t selection;
    ClipboardItem item;
    xcb_timestamp_t time;
  };
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point started;
  };

  Owned* owned(xcb_atom_t selection);
  void answer(const xcb_selection_request_event_t& request);
  // Puts the data for one target on the requestor's property; false when
  // the target is not offered.
  bool put(const Owned& owned, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target);
  void send_chunk(Transfer& t);
  // The selection converted to `target`, its type in `type`; `answered` is
  // false when the owner did not answer in time.
  std::optional<std::string> fetch(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t* type, bool* answered);

  Connection* conn_;
  xcb_window_t window_;
  std::vector<Owned> owned_;
  std::vector<Transfer> transfers_;
};

// Latin-1 (the STRING target) to and from UTF-8; characters Latin-1 lacks
// become '?'.
std::string latin1_to_utf8(std::string_view s);
std::string utf8_to_latin1(std::string_view s);

}  // namespace ui::x11
