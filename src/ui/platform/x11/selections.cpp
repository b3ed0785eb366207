#include "ui/platform/x11/selections.hpp"

#include <algorithm>
#include <cstring>

namespace ui::x11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto answer_timeout = std::chrono::seconds(3);
// A transfer whose requestor stops asking for pieces for this long is
// dropped (looked for when another transfer starts).
constexpr auto stale_transfer = std::chrono::seconds(30);
// What a transfer needs from the requestor's window: its deletions of the
// property ask for the next piece, and its destruction ends the transfer.
constexpr std::uint32_t transfer_events =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// What a requester accepts at most, INCR pieces included: the clipboard is
// outside input.
constexpr std::size_t max_read_bytes = std::size_t{256} << 20;

template <class T>
const T& as(const xcb_generic_event_t& e) {
  return reinterpret_cast<const T&>(e);
}

}  // namespace

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len =
        c < 0xc0 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
    if (len == 1) {
      out += c < 0x80 ? static_cast<char>(c) : '?';
      ++i;
      continue;
    }
    if (i + len > s.size()) {
      out += '?';
      break;
    }
    // Two-byte sequences led by C2 or C3 are U+0080 to U+00FF.
    if (len == 2 && c <= 0xc3)
      out += static_cast<char>(((c & 0x1f) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3f));
    else
      out += '?';
    i += len;
  }
  return out;
}

Selections::Owned* Selections::owned(xcb_atom_t selection) {
  for (auto& o : owned_)
    if (o.selection == selection) return &o;
  return nullptr;
}

void Selections::own(xcb_atom_t selection, ClipboardItem item) {
  const xcb_timestamp_t time = conn_->server_time(window_);
  xcb_set_selection_owner(conn_->get(), window_, selection, time);
  // The server ignores the request when another client took the selection
  // with a later time; asking who owns it also means the change is done
  // before anyone is told the data is there.
  ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      conn_->get(), xcb_get_selection_owner(conn_->get(), selection), nullptr));
  conn_->wake();
  if (!owner || owner->owner != window_) {
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                [&](const Owned& o) { return o.selection == selection; }),
                 owned_.end());
    return;
  }
  if (Owned* o = owned(selection)) {
    o->item = std::move(item);
    o->time = time;
    o->sent.clear();  // open transfers keep the old bytes; new ones get these
  } else {
    owned_.push_back({selection, std::move(item), time, {}});
  }
}

bool Selections::handle(const xcb_generic_event_t& event) {
  switch (event_type(event)) {
    case XCB_SELECTION_REQUEST: {
      const auto& r = as<xcb_selection_request_event_t>(event);
      if (r.owner != window_) return false;
      answer(r);
      return true;
    }
    case XCB_SELECTION_CLEAR: {
      const auto& c = as<xcb_selection_clear_event_t>(event);
      if (c.owner != window_) return false;
      owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                  [&](const Owned& o) { return o.selection == c.selection; }),
                   owned_.end());
      return true;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& p = as<xcb_property_notify_event_t>(event);
      if (p.state != XCB_PROPERTY_DELETE) return false;
      for (auto& t : transfers_) {
        if (t.requestor != p.window || t.property != p.atom) continue;
        const bool done = t.offset == t.data->size() && t.offset != 0;
        send_chunk(t);
        // One transfer per requestor and property (a new request replaces
        // the old one).
        if (done)
          end_transfers([&](const Transfer& u) { return u.requestor == p.window && u.property == p.atom; });
        return true;
      }
      return false;
    }
    case XCB_DESTROY_NOTIFY: {
      // Not taken: other parts may watch the same window.
      const xcb_window_t gone = as<xcb_destroy_notify_event_t>(event).window;
      end_transfers([&](const Transfer& t) { return t.requestor == gone; }, true);
      return false;
    }
    default:
      return false;
  }
}

void Selections::answer(const xcb_selection_request_event_t& r) {
  // Clients from before ICCCM 2 leave the property out.
  const xcb_atom_t property = r.property != XCB_ATOM_NONE ? r.property : r.target;
  // We never ask ourselves (read() answers from memory), so a request that
  // names a window of ours comes from another client: serving it would
  // write our windows' properties and select events on them. Nobody waits
  // for an answer there, and a refusal landing on our own requesting window
  // could be taken for the answer to a read in flight, so none is sent.
  if (conn_->created(r.requestor)) return;
  Owned* o = owned(r.selection);
  const bool ok = o != nullptr && r.target != conn_->atoms().MULTIPLE &&
                  put(*o, r.requestor, property, r.target);
  xcb_selection_notify_event_t n{};
  n.response_type = XCB_SELECTION_NOTIFY;
  n.time = r.time;
  n.requestor = r.requestor;
  n.selection = r.selection;
  n.target = r.target;
  n.property = ok ? property : xcb_atom_t{XCB_ATOM_NONE};
  xcb_send_event(conn_->get(), 0, r.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&n));
  xcb_flush(conn_->get());
}

bool Selections::put(Owned& o, xcb_window_t requestor, xcb_atom_t property,
                     xcb_atom_t target) {
  const Atoms& a = conn_->atoms();
  const bool has_text = o.item.has_text();
  std::vector<std::pair<xcb_atom_t, const ClipboardImage*>> images;
  for (const auto& e : o.item.entries)
    if (const auto* img = std::get_if<ClipboardImage>(&e))
      images.emplace_back(conn_->intern(img->mime_type), img);

  if (target == a.TARGETS) {
    std::vector<xcb_atom_t> targets = {a.TARGETS, a.TIMESTAMP};
    if (has_text)
      targets.insert(targets.end(),
                     {a.UTF8_STRING, a.text_plain_utf8, XCB_ATOM_STRING, a.TEXT, a.text_plain});
    for (const auto& [atom, img] : images) targets.push_back(atom);
    conn_->set_property(requestor, property, XCB_ATOM_ATOM, 32, targets.data(),
                        static_cast<std::uint32_t>(targets.size()));
    return true;
  }
  if (target == a.TIMESTAMP) {
    conn_->set_property(requestor, property, XCB_ATOM_INTEGER, 32, &o.time, 1);
    return true;
  }

  // The kind of bytes the target asks for: UTF-8 or Latin-1 text, or an
  // image's own bytes.
  xcb_atom_t kind = XCB_ATOM_NONE, type = target;
  const ClipboardImage* image = nullptr;
  if (has_text && (target == a.UTF8_STRING || target == a.text_plain_utf8 || target == a.TEXT)) {
    kind = a.UTF8_STRING;
    if (target == a.TEXT) type = a.UTF8_STRING;
  } else if (has_text && (target == XCB_ATOM_STRING || target == a.text_plain)) {
    kind = XCB_ATOM_STRING;
  } else {
    for (const auto& [atom, img] : images)
      if (atom == target) {
        kind = atom;
        image = img;
        break;
      }
  }
  if (kind == XCB_ATOM_NONE) return false;

  std::shared_ptr<const std::string> data;
  auto sent = std::find_if(o.sent.begin(), o.sent.end(), [&](const auto& s) { return s.first == kind; });
  if (sent != o.sent.end()) data = sent->second.lock();
  if (!data) {
    if (image != nullptr)
      data = std::make_shared<const std::string>(image->bytes.begin(), image->bytes.end());
    else if (kind == a.UTF8_STRING)
      data = std::make_shared<const std::string>(o.item.joined_text());
    else
      data = std::make_shared<const std::string>(utf8_to_latin1(o.item.joined_text()));
    if (sent != o.sent.end())
      sent->second = data;
    else
      o.sent.emplace_back(kind, data);
  }

  if (data->size() <= incr_chunk_bytes) {
    conn_->set_property(requestor, property, type, 8, data->data(),
                        static_cast<std::uint32_t>(data->size()));
    return true;
  }
  return start_transfer(requestor, property, type, std::move(data));
}

bool Selections::start_transfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                std::shared_ptr<const std::string> data) {
  // INCR: announce the size, then write a piece each time the requestor
  // deletes the property; an empty piece ends the transfer. A new request
  // for the same property replaces the transfer there.
  const auto now = Clock::now();
  end_transfers([&](const Transfer& t) {
    return now - t.last_active > stale_transfer ||
           (t.requestor == requestor && t.property == property);
  });
  if (transfers_.size() >= max_incr_transfers) return false;
  // Our mask on the requestor's window may already hold what we need (the
  // root window, the settings manager's window, another transfer there);
  // only what is missing is added, and taken away again at the end.
  std::optional<std::uint32_t> added;
  for (const Transfer& t : transfers_)
    if (t.requestor == requestor) added = t.added_events;
  if (!added) added = conn_->add_events(requestor, transfer_events);
  if (!added) return false;  // the window is gone
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
  conn_->set_property(requestor, property, conn_->atoms().INCR, 32, &size, 1);
  transfers_.push_back({requestor, property, type, std::move(data), 0, now, *added});
  return true;
}

void Selections::end_transfers(const std::function<bool(const Transfer&)>& drop, bool window_gone) {
  std::vector<std::pair<xcb_window_t, std::uint32_t>> left;
  for (const Transfer& t : transfers_)
    if (drop(t)) left.emplace_back(t.requestor, t.added_events);
  if (left.empty()) return;
  transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(), drop), transfers_.end());
  if (window_gone) return;
  for (const auto& [window, added] : left) {
    const bool still_used = std::any_of(transfers_.begin(), transfers_.end(),
                                        [&](const Transfer& t) { return t.requestor == window; });
    if (!still_used) {
      conn_->remove_events(window, added);
      // Once per window, however many transfers it had.
      for (auto& l : left)
        if (l.first == window) l.second = 0;
    }
  }
}

void Selections::send_chunk(Transfer& t) {
  const std::size_t n = std::min(incr_chunk_bytes, t.data->size() - t.offset);
  conn_->set_property(t.requestor, t.property, t.type, 8, t.data->data() + t.offset,
                      static_cast<std::uint32_t>(n));
  t.offset += n;
  t.last_active = Clock::now();
  xcb_flush(conn_->get());
}

std::optional<std::string> Selections::fetch(xcb_atom_t selection, xcb_atom_t target,
                                             xcb_atom_t* type, bool* answered,
                                             Clock::time_point deadline) {
  // Each wait is for one answer or piece, and never past the read's end.
  const auto wait_time = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::min<std::chrono::milliseconds>(answer_timeout, left);
  };
  *answered = false;
  if (wait_time().count() <= 0) return std::nullopt;
  const xcb_atom_t prop = conn_->atoms()._ZELTA_SELECTION;
  xcb_delete_property(conn_->get(), window_, prop);
  xcb_convert_selection(conn_->get(), window_, selection, target, prop, conn_->time());
  // Only the answer to this request: a busy owner's late answer to an
  // earlier one (its list of targets) would otherwise be read as the text.
  EventPtr e = conn_->wait_for(
      [&](const xcb_generic_event_t& ev) {
        if (event_type(ev) != XCB_SELECTION_NOTIFY) return false;
        const auto& n = as<xcb_selection_notify_event_t>(ev);
        return n.requestor == window_ && n.selection == selection && n.target == target &&
               (n.property == prop || n.property == XCB_ATOM_NONE);
      },
      wait_time());
  *answered = e != nullptr;
  if (!e || as<xcb_selection_notify_event_t>(*e).property == XCB_ATOM_NONE) return std::nullopt;

  std::string data = conn_->read_property(window_, prop, XCB_GET_PROPERTY_TYPE_ANY, true,
                                          max_read_bytes, type);
  if (*type != conn_->atoms().INCR) return data;

  data.clear();
  for (;;) {
    EventPtr p = conn_->wait_for(
        [&](const xcb_generic_event_t& ev) {
          if (event_type(ev) != XCB_PROPERTY_NOTIFY) return false;
          const auto& n = as<xcb_property_notify_event_t>(ev);
          return n.window == window_ && n.atom == prop && n.state == XCB_PROPERTY_NEW_VALUE;
        },
        wait_time());
    // An owner that stalls inside a transfer is not asked for anything
    // else, as one that never answers.
    if (!p) {
      *answered = false;
      return std::nullopt;
    }
    std::string piece = conn_->read_property(window_, prop, XCB_GET_PROPERTY_TYPE_ANY, true,
                                             max_read_bytes, type);
    if (piece.empty()) return data;
    if (data.size() + piece.size() > max_read_bytes) {
      // Let the owner finish into a property nobody reads any more.
      xcb_delete_property(conn_->get(), window_, prop);
      return std::nullopt;
    }
    data += piece;
  }
}

std::optional<ClipboardItem> Selections::read(xcb_atom_t selection) {
  // The server says who owns it now: a SelectionClear telling us we lost it
  // may still wait in the queue.
  ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      conn_->get(), xcb_get_selection_owner(conn_->get(), selection), nullptr));
  conn_->wake();
  if (const Owned* o = owned(selection); o && owner && owner->owner == window_) return o->item;
  owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                              [&](const Owned& o) { return o.selection == selection; }),
               owned_.end());
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;

  const Atoms& a = conn_->atoms();
  const auto deadline = Clock::now() + max_read_time;
  xcb_atom_t type = XCB_ATOM_NONE;
  // An owner that lets a request go unanswered is not asked again: each
  // question would hold the window for the whole timeout.
  bool answered = true;
  std::vector<xcb_atom_t> offered;
  if (auto t = fetch(selection, a.TARGETS, &type, &answered, deadline); t && type == XCB_ATOM_ATOM) {
    offered = list_of(*t);
  }
  if (!answered) return std::nullopt;
  auto offers = [&](xcb_atom_t target) {
    // An owner that cannot list its targets may still convert to text.
    return offered.empty() || std::find(offered.begin(), offered.end(), target) != offered.end();
  };
  for (xcb_atom_t target : {a.UTF8_STRING, a.text_plain_utf8, xcb_atom_t{XCB_ATOM_STRING}}) {
    if (target == XCB_ATOM_NONE || !offers(target)) continue;
    auto text = fetch(selection, target, &type, &answered, deadline);
    if (!answered) return std::nullopt;
    // Text only as text: bytes of another type are not typed into a pane.
    if (!text || (type != target && type != a.UTF8_STRING && type != XCB_ATOM_STRING)) continue;
    if (type == XCB_ATOM_STRING) *text = latin1_to_utf8(*text);
    return ClipboardItem::text(std::move(*text));
  }
  for (xcb_atom_t target : offered) {
    // A list of targets can be long, and each name is a round trip.
    if (Clock::now() >= deadline) return std::nullopt;
    const std::string name = conn_->atom_name(target);
    if (name.rfind("image/", 0) != 0) continue;
    auto bytes = fetch(selection, target, &type, &answered, deadline);
    if (!answered) return std::nullopt;
    if (bytes) {
      ClipboardItem item;
      item.entries.emplace_back(
          ClipboardImage{name, std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
      return item;
    }
  }
  return std::nullopt;
}

}  // namespace ui::x11
