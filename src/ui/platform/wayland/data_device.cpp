// The clipboard and the primary selection, as owner and as reader, and
// files dropped from other programs. Data moves through pipes: reads wait
// for the owner a few seconds at most per piece and a bounded time in all
// (pipe_reader.hpp); what we send goes out a piece at a
// time as the reader's pipe takes it, so a slow reader never blocks the UI
// thread. UI thread only.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ui/platform/wayland/pipe_reader.hpp"
#include "ui/platform/wayland/state.hpp"
#include "ui/platform/wayland/wayland_window.hpp"
#include "ui/platform/x11/uri_list.hpp"

namespace ui::wl {
namespace {

// Offers list their types; a list past these is not a real one.
constexpr std::size_t max_offered_types = 256;
constexpr std::size_t max_type_length = 256;
// Readers that stop reading keep their transfer (and its memory) alive;
// past this many, the oldest is dropped.
constexpr std::size_t max_transfers = 16;

constexpr const char* text_types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
constexpr const char* uri_list = "text/uri-list";

// Our sources offer this type too, so a selection event tells whether the
// selection is still ours: a compositor may refuse to take a source (a
// stale serial) without cancelling it. The process id tells two Zelta
// instances apart.
const std::string& own_marker() {
  static const std::string marker = "application/x-zelta-source-" + std::to_string(::getpid());
  return marker;
}

// Whether the selection the compositor announces is still ours. Until the
// round trip after our request is back, announcements that are not ours
// were sent before the compositor got to it and change nothing; after that,
// anything else means another program took it, or (shown to an unfocused
// window only when the focus comes back) that ours was refused.
template <class Source, class Destroy>
void follow_selection(State& s, void* offer, Source*& source, std::optional<OwnedSelection>& owned, Destroy destroy) {
  if (!owned) return;
  auto it = offer != nullptr ? s.offers.find(offer) : s.offers.end();
  if (it != s.offers.end() && it->second->has(own_marker())) {
    owned->pending = false;
    return;
  }
  if (owned->pending && owned->check != nullptr) return;
  if (owned->check != nullptr) wl_callback_destroy(owned->check);
  owned.reset();
  if (source != nullptr) destroy(source);
  source = nullptr;
}

// The round trip after a request to take a selection. A compositor shows
// selections only to the window with the keyboard: to a focused one, one
// that took ours has shown it by now, and silence means it refused (a stale
// serial), which no compositor has to say. An unfocused window hears
// nothing either way, and a source destroyed after a silent acceptance
// would empty the clipboard: it stays until the compositor cancels it or
// shows another selection, which it does at the latest when the focus
// comes back. Until then reads are answered from memory, as a compositor
// that took the source (the usual case) would answer them.
template <bool primary>
void on_selection_checked(void* data, wl_callback* callback, std::uint32_t) {
  State& s = *static_cast<State*>(data);
  wl_callback_destroy(callback);
  auto& owned = primary ? s.primary_owned : s.clipboard_owned;
  if (!owned || owned->check != callback) return;
  owned->check = nullptr;
  if (!owned->pending || s.keyboard_focus == nullptr) return;
  owned.reset();
  if constexpr (primary) {
    if (s.primary_source != nullptr) zwp_primary_selection_source_v1_destroy(s.primary_source);
    s.primary_source = nullptr;
  } else {
    if (s.clipboard_source != nullptr) wl_data_source_destroy(s.clipboard_source);
    s.clipboard_source = nullptr;
  }
}

const wl_callback_listener clipboard_check_listener = {.done = on_selection_checked<false>};
const wl_callback_listener primary_check_listener = {.done = on_selection_checked<true>};

void drop_check(std::optional<OwnedSelection>& owned) {
  if (owned && owned->check != nullptr) wl_callback_destroy(owned->check);
}

void note_type(State& s, void* offer, const char* mime) {
  auto it = s.offers.find(offer);
  if (it == s.offers.end() || mime == nullptr) return;
  const std::size_t length = ::strnlen(mime, max_type_length + 1);
  if (length > max_type_length || it->second->mime_types.size() >= max_offered_types) return;
  it->second->mime_types.emplace_back(mime, length);
}

void destroy_data_offer(State& s, wl_data_offer* offer) {
  if (offer == nullptr) return;
  s.offers.erase(offer);
  wl_data_offer_destroy(offer);
}

void destroy_primary_offer(State& s, zwp_primary_selection_offer_v1* offer) {
  if (offer == nullptr) return;
  s.offers.erase(offer);
  zwp_primary_selection_offer_v1_destroy(offer);
}

std::optional<std::string> receive(State& s, void* offer, bool primary, const std::string& mime,
                                   std::chrono::steady_clock::time_point deadline, bool* silent = nullptr) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  if (primary)
    zwp_primary_selection_offer_v1_receive(static_cast<zwp_primary_selection_offer_v1*>(offer), mime.c_str(), fds[1]);
  else
    wl_data_offer_receive(static_cast<wl_data_offer*>(offer), mime.c_str(), fds[1]);
  ::close(fds[1]);
  wl_display_flush(s.display);
  auto data = read_pipe(fds[0], deadline, silent);
  ::close(fds[0]);
  return data;
}

// What an owned item sends for a type; none for types it does not hold.
std::shared_ptr<const std::string> bytes_for(const ClipboardItem& item, std::string_view mime) {
  for (const char* t : text_types)
    if (mime == t) return std::make_shared<const std::string>(item.joined_text());
  for (const auto& e : item.entries)
    if (const auto* image = std::get_if<ClipboardImage>(&e); image != nullptr && image->mime_type == mime)
      return std::make_shared<const std::string>(image->bytes.begin(), image->bytes.end());
  return nullptr;
}

void end_transfer(State& s, std::size_t index) {
  ::epoll_ctl(s.epoll, EPOLL_CTL_DEL, s.transfers[index].fd, nullptr);
  ::close(s.transfers[index].fd);
  s.transfers.erase(s.transfers.begin() + static_cast<std::ptrdiff_t>(index));
}

void start_transfer(State& s, int fd, std::shared_ptr<const std::string> bytes) {
  if (!bytes) {
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (s.transfers.size() >= max_transfers) end_transfer(s, 0);
  s.transfers.push_back(Transfer{fd, std::move(bytes), 0});
  epoll_event ev{};
  ev.events = EPOLLOUT;
  ev.data.fd = fd;
  ::epoll_ctl(s.epoll, EPOLL_CTL_ADD, fd, &ev);
  pump_transfers(s);
}

// A write to a pipe whose reader has gone must fail, not raise SIGPIPE in
// the whole program: the signal is held back for the call and a pending
// one taken.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  const ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    const timespec none{};
    while (sigtimedwait(&pipe_set, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

// ---- Offers from others ----

const wl_data_offer_listener data_offer_listener = {
    .offer = [](void* data, wl_data_offer* offer, const char* mime) { note_type(state_of(data), offer, mime); },
    .source_actions = [](void*, wl_data_offer*, std::uint32_t) {},
    .action = [](void*, wl_data_offer*, std::uint32_t) {},
};

const zwp_primary_selection_offer_v1_listener primary_offer_listener = {
    .offer = [](void* data, zwp_primary_selection_offer_v1* offer, const char* mime) {
      note_type(state_of(data), offer, mime);
    },
};

void arm_drag_timer(State& s, std::optional<PipeCollector::Clock::time_point> at) {
  itimerspec spec{};
  if (at) {
    const auto left = std::max(*at - PipeCollector::Clock::now(), PipeCollector::Clock::duration(1));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  ::timerfd_settime(s.drag_timer, 0, &spec, nullptr);
}

void stop_drag_read(State& s) {
  if (!s.drag_read) return;
  ::epoll_ctl(s.epoll, EPOLL_CTL_DEL, s.drag_read->fd, nullptr);
  ::close(s.drag_read->fd);
  s.drag_read.reset();
  arm_drag_timer(s, std::nullopt);
}

void end_drag(State& s, bool tell) {
  WaylandWindow* window = s.drag_window;
  const bool entered = s.drag_paths && !s.drag_paths->empty();
  stop_drag_read(s);
  if (s.drag_offer != nullptr && s.drag_offer != s.clipboard_offer) destroy_data_offer(s, s.drag_offer);
  s.drag_offer = nullptr;
  s.drag_window = nullptr;
  s.drag_paths.reset();
  if (tell && entered && window != nullptr)
    window->handler().on_input(FileDropEvent{FileDropEvent::Phase::Exited, s.pointer_position, {}});
}

// A drop whose paths are known: the source hears it was taken, the window
// gets the paths.
void finish_drop(State& s, std::vector<std::string> paths) {
  WaylandWindow* window = s.drag_window;
  if (!paths.empty() && s.drag_offer != nullptr &&
      wl_data_offer_get_version(s.drag_offer) >= WL_DATA_OFFER_FINISH_SINCE_VERSION)
    wl_data_offer_finish(s.drag_offer);
  s.drag_paths.reset();
  end_drag(s, false);
  if (window != nullptr && !paths.empty())
    window->handler().on_input(FileDropEvent{FileDropEvent::Phase::Dropped, s.pointer_position, std::move(paths)});
}

void on_drag_enter(void* data, wl_data_device*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                   wl_fixed_t y, wl_data_offer* offer) {
  State& s = state_of(data);
  // A drop still waiting for its list is given up for the new drag.
  end_drag(s, true);
  auto it = s.windows.find(surface);
  if (offer == nullptr) return;
  s.drag_offer = offer;
  s.drag_serial = serial;
  s.drag_window = it == s.windows.end() ? nullptr : it->second;
  s.pointer_position = Point{static_cast<float>(wl_fixed_to_double(x)), static_cast<float>(wl_fixed_to_double(y))};
  auto o = s.offers.find(offer);
  const bool paths = s.drag_window != nullptr && o != s.offers.end() && o->second->has(uri_list);
  wl_data_offer_accept(offer, serial, paths ? uri_list : nullptr);
  if (wl_data_offer_get_version(offer) >= WL_DATA_OFFER_SET_ACTIONS_SINCE_VERSION)
    wl_data_offer_set_actions(offer, paths ? WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY : 0,
                              paths ? WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY : 0);
  if (!paths) return;
  // Asked for at once, so drop targets can show the paths while hovering;
  // read as it comes (pump_drag_list), never waited for here: a source
  // that does not answer would hold the window at every enter.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    s.drag_paths = std::vector<std::string>{};
    return;
  }
  // Only our end: the source's writes may block as they like.
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  wl_data_offer_receive(offer, uri_list, fds[1]);
  ::close(fds[1]);
  wl_display_flush(s.display);
  const auto now = PipeCollector::Clock::now();
  s.drag_read.emplace(DragListRead{fds[0], PipeCollector(now, now + max_read_time), false});
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fds[0];
  ::epoll_ctl(s.epoll, EPOLL_CTL_ADD, fds[0], &ev);
  arm_drag_timer(s, s.drag_read->collector.give_up_at());
}

void on_drag_motion(void* data, wl_data_device*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  State& s = state_of(data);
  s.pointer_position = Point{static_cast<float>(wl_fixed_to_double(x)), static_cast<float>(wl_fixed_to_double(y))};
  if (s.drag_window != nullptr && s.drag_paths && !s.drag_paths->empty())
    s.drag_window->handler().on_input(FileDropEvent{FileDropEvent::Phase::Moved, s.pointer_position, *s.drag_paths});
}

void on_drop(void* data, wl_data_device*) {
  State& s = state_of(data);
  if (s.drag_read) {
    // The list is still coming: the drop waits for it (pump_drag_list).
    s.drag_read->dropped = true;
    return;
  }
  finish_drop(s, s.drag_paths ? std::move(*s.drag_paths) : std::vector<std::string>{});
}

const wl_data_device_listener data_device_listener = {
    .data_offer = [](void* data, wl_data_device*, wl_data_offer* offer) {
      State& s = state_of(data);
      s.offers[offer] = std::make_unique<Offer>();
      wl_data_offer_add_listener(offer, &data_offer_listener, &s);
    },
    .enter = on_drag_enter,
    // The compositor leaves after a drop too; a drop waiting for its list
    // keeps the offer until the list is read.
    .leave = [](void* data, wl_data_device*) {
      State& s = state_of(data);
      if (!(s.drag_read && s.drag_read->dropped)) end_drag(s, true);
    },
    .motion = on_drag_motion,
    .drop = on_drop,
    .selection = [](void* data, wl_data_device*, wl_data_offer* offer) {
      State& s = state_of(data);
      if (s.clipboard_offer != offer && s.clipboard_offer != s.drag_offer) destroy_data_offer(s, s.clipboard_offer);
      s.clipboard_offer = offer;
      follow_selection(s, offer, s.clipboard_source, s.clipboard_owned, wl_data_source_destroy);
    },
};

const zwp_primary_selection_device_v1_listener primary_device_listener = {
    .data_offer = [](void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
      State& s = state_of(data);
      s.offers[offer] = std::make_unique<Offer>();
      zwp_primary_selection_offer_v1_add_listener(offer, &primary_offer_listener, &s);
    },
    .selection = [](void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
      State& s = state_of(data);
      if (s.primary_offer != offer) destroy_primary_offer(s, s.primary_offer);
      s.primary_offer = offer;
      follow_selection(s, offer, s.primary_source, s.primary_owned, zwp_primary_selection_source_v1_destroy);
    },
};

// ---- Our own sources ----

void on_send(State& s, bool primary, const char* mime, int fd) {
  const std::optional<OwnedSelection>& owned = primary ? s.primary_owned : s.clipboard_owned;
  if (!owned || mime == nullptr) {
    ::close(fd);
    return;
  }
  start_transfer(s, fd, bytes_for(owned->item, mime));
}

const wl_data_source_listener data_source_listener = {
    .target = [](void*, wl_data_source*, const char*) {},
    .send = [](void* data, wl_data_source*, const char* mime, int fd) { on_send(state_of(data), false, mime, fd); },
    .cancelled = [](void* data, wl_data_source* source) {
      State& s = state_of(data);
      if (s.clipboard_source == source) {
        s.clipboard_source = nullptr;
        drop_check(s.clipboard_owned);
        s.clipboard_owned.reset();
      }
      wl_data_source_destroy(source);
    },
    .dnd_drop_performed = [](void*, wl_data_source*) {},
    .dnd_finished = [](void*, wl_data_source*) {},
    .action = [](void*, wl_data_source*, std::uint32_t) {},
};

const zwp_primary_selection_source_v1_listener primary_source_listener = {
    .send = [](void* data, zwp_primary_selection_source_v1*, const char* mime, int fd) {
      on_send(state_of(data), true, mime, fd);
    },
    .cancelled = [](void* data, zwp_primary_selection_source_v1* source) {
      State& s = state_of(data);
      if (s.primary_source == source) {
        s.primary_source = nullptr;
        drop_check(s.primary_owned);
        s.primary_owned.reset();
      }
      zwp_primary_selection_source_v1_destroy(source);
    },
};

std::vector<std::string> types_of(const ClipboardItem& item) {
  std::vector<std::string> types;
  bool text = false;
  for (const auto& e : item.entries) {
    if (std::holds_alternative<std::string>(e)) {
      text = true;
    } else if (const auto* image = std::get_if<ClipboardImage>(&e); image != nullptr && !image->mime_type.empty()) {
      types.push_back(image->mime_type);
    }
  }
  if (text || types.empty()) types.insert(types.begin(), std::begin(text_types), std::end(text_types));
  types.push_back(own_marker());
  return types;
}

}  // namespace

void bind_data_devices(State& s) {
  if (s.seat == nullptr) return;
  if (s.data_devices != nullptr && s.data_device == nullptr) {
    s.data_device = wl_data_device_manager_get_data_device(s.data_devices, s.seat);
    wl_data_device_add_listener(s.data_device, &data_device_listener, &s);
  }
  if (s.primary_devices != nullptr && s.primary_device == nullptr) {
    s.primary_device = zwp_primary_selection_device_manager_v1_get_device(s.primary_devices, s.seat);
    zwp_primary_selection_device_v1_add_listener(s.primary_device, &primary_device_listener, &s);
  }
}

void release_data_devices(State& s) {
  end_drag(s, false);
  destroy_data_offer(s, s.clipboard_offer);
  s.clipboard_offer = nullptr;
  destroy_primary_offer(s, s.primary_offer);
  s.primary_offer = nullptr;
  if (s.clipboard_source != nullptr) wl_data_source_destroy(s.clipboard_source);
  if (s.primary_source != nullptr) zwp_primary_selection_source_v1_destroy(s.primary_source);
  s.clipboard_source = nullptr;
  s.primary_source = nullptr;
  drop_check(s.clipboard_owned);
  drop_check(s.primary_owned);
  s.clipboard_owned.reset();
  s.primary_owned.reset();
  if (s.data_device != nullptr) {
    if (wl_data_device_get_version(s.data_device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
      wl_data_device_release(s.data_device);
    else
      wl_data_device_destroy(s.data_device);
  }
  if (s.primary_device != nullptr) zwp_primary_selection_device_v1_destroy(s.primary_device);
  s.data_device = nullptr;
  s.primary_device = nullptr;
}

std::optional<ClipboardItem> read_selection(State& s, bool primary) {
  // Our own selection comes from memory: asking the compositor would have
  // us write into a pipe that this same thread is waiting to read.
  if (const auto& owned = primary ? s.primary_owned : s.clipboard_owned) return owned->item;
  void* offer = primary ? static_cast<void*>(s.primary_offer) : static_cast<void*>(s.clipboard_offer);
  if (offer == nullptr || s.lost()) return std::nullopt;
  auto it = s.offers.find(offer);
  if (it == s.offers.end()) return std::nullopt;
  const std::vector<std::string> types = it->second->mime_types;  // a copy: reading dispatches nothing, but be safe
  const auto deadline = std::chrono::steady_clock::now() + max_read_time;
  // An owner silent on one request is not asked for another type either.
  bool silent = false;
  auto text = first_answer(types, text_types, [&](const std::string& t, bool& quiet) {
    auto bytes = receive(s, offer, primary, t, deadline, &quiet);
    silent = quiet;
    return bytes;
  });
  if (text) return ClipboardItem::text(std::move(*text));
  if (primary || silent) return std::nullopt;
  for (const std::string& t : types) {
    if (t.rfind("image/", 0) != 0) continue;
    if (auto bytes = receive(s, offer, false, t, deadline, &silent)) {
      ClipboardItem item;
      item.entries.emplace_back(ClipboardImage{t, std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
      return item;
    }
    if (silent) return std::nullopt;
  }
  return std::nullopt;
}

void own_selection(State& s, bool primary, ClipboardItem item) {
  if (s.lost()) return;
  const std::vector<std::string> types = types_of(item);
  if (primary) {
    if (s.primary_device == nullptr) return;
    auto* source = zwp_primary_selection_device_manager_v1_create_source(s.primary_devices);
    zwp_primary_selection_source_v1_add_listener(source, &primary_source_listener, &s);
    for (const auto& t : types) zwp_primary_selection_source_v1_offer(source, t.c_str());
    zwp_primary_selection_device_v1_set_selection(s.primary_device, source, s.serial);
    if (s.primary_source != nullptr) zwp_primary_selection_source_v1_destroy(s.primary_source);
    s.primary_source = source;
    drop_check(s.primary_owned);
    s.primary_owned = OwnedSelection{std::move(item)};
    s.primary_owned->check = wl_display_sync(s.display);
    wl_callback_add_listener(s.primary_owned->check, &primary_check_listener, &s);
  } else {
    if (s.data_device == nullptr) return;
    wl_data_source* source = wl_data_device_manager_create_data_source(s.data_devices);
    wl_data_source_add_listener(source, &data_source_listener, &s);
    for (const auto& t : types) wl_data_source_offer(source, t.c_str());
    wl_data_device_set_selection(s.data_device, source, s.serial);
    if (s.clipboard_source != nullptr) wl_data_source_destroy(s.clipboard_source);
    s.clipboard_source = source;
    drop_check(s.clipboard_owned);
    s.clipboard_owned = OwnedSelection{std::move(item)};
    s.clipboard_owned->check = wl_display_sync(s.display);
    wl_callback_add_listener(s.clipboard_owned->check, &clipboard_check_listener, &s);
  }
  wl_display_flush(s.display);
}

void pump_drag_list(State& s) {
  if (!s.drag_read) return;
  using Progress = PipeCollector::Progress;
  const auto now = PipeCollector::Clock::now();
  Progress progress = s.drag_read->collector.read_from(s.drag_read->fd, now);
  if (progress == Progress::Reading) progress = s.drag_read->collector.check(now);
  if (progress == Progress::Reading) {
    arm_drag_timer(s, s.drag_read->collector.give_up_at());
    return;
  }
  const bool dropped = s.drag_read->dropped;
  std::vector<std::string> paths;
  if (progress == Progress::Done) paths = x11::paths_from_uri_list(s.drag_read->collector.take(), s.hostname);
  stop_drag_read(s);
  if (dropped) {
    // Nothing read (a source that never answered) refuses the drop.
    finish_drop(s, std::move(paths));
    return;
  }
  s.drag_paths = std::move(paths);
  if (s.drag_window != nullptr && !s.drag_paths->empty())
    s.drag_window->handler().on_input(FileDropEvent{FileDropEvent::Phase::Entered, s.pointer_position, *s.drag_paths});
}

void pump_transfers(State& s) {
  for (std::size_t i = 0; i < s.transfers.size();) {
    Transfer& t = s.transfers[i];
    bool done = false;
    while (t.offset < t.bytes->size()) {
      const ssize_t n = write_without_sigpipe(t.fd, t.bytes->data() + t.offset, t.bytes->size() - t.offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        done = true;  // the reader went away
        break;
      }
      t.offset += static_cast<std::size_t>(n);
    }
    if (done || t.offset >= t.bytes->size()) {
      end_transfer(s, i);
      continue;
    }
    ++i;
  }
}

}  // namespace ui::wl
