#pragma once
// The CLIPBOARD and PRIMARY selections, as owner (answering other clients'
// requests, in pieces through INCR when the data is large) and as requester
// (blocking up to a few seconds for the owner's answer, and a bounded time
// for a whole read, INCR included). UI thread only.

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/platform.hpp"
#include "ui/platform/x11/connection.hpp"

namespace ui::x11 {

// Data above this size goes through INCR, in pieces of this size; both stay
// well below any server's request limit.
inline constexpr std::size_t incr_chunk_bytes = 256 * 1024;
// Each INCR transfer we serve holds its data until the requestor has read
// it all; past this many open at once, further requests are refused (as
// the Wayland back end caps its transfers).
inline constexpr std::size_t max_incr_transfers = 16;
// A whole read, every request and INCR piece in it: an owner that keeps
// sending small pieces just in time would otherwise hold the UI thread for
// as long as it likes. Far above what a large paste from a working owner
// takes; the same bound as on Wayland.
inline constexpr auto max_read_time = std::chrono::seconds(10);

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
    // The bytes open transfers send, by kind (UTF8_STRING, STRING or an
    // image's type), so concurrent requestors share one copy.
    std::vector<std::pair<xcb_atom_t, std::weak_ptr<const std::string>>> sent;
  };
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point last_active;
    // What we added to our event mask on the requestor's window, for all
    // transfers to that window; taken away when the last one ends.
    std::uint32_t added_events = 0;
  };

  Owned* owned(xcb_atom_t selection);
  void answer(const xcb_selection_request_event_t& request);
  // Puts the data for one target on the requestor's property; false when
  // the target is not offered.
  bool put(Owned& owned, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target);
  bool start_transfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                      std::shared_ptr<const std::string> data);
  void send_chunk(Transfer& t);
  // Ends the transfers `drop` picks; window_gone when their requestor's
  // window no longer exists.
  void end_transfers(const std::function<bool(const Transfer&)>& drop, bool window_gone = false);
  // The selection converted to `target`, its type in `type`; `answered` is
  // false when the owner did not answer in time, stalled inside an INCR
  // transfer, or the read's deadline passed.
  std::optional<std::string> fetch(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t* type,
                                   bool* answered, std::chrono::steady_clock::time_point deadline);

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
