/*
 * Connects to a Wayland compositor and turns everything it sends into calls on windows and their
 * handlers. connect() fills one wl::State: the registry listener binds globals as they are
 * announced, and output listeners record modes and scales. One epoll fd gathers the socket, an
 * eventfd, two timers, the portal and transfer pipes; when it is readable, dispatch_events() must
 * run. That call reads the socket first, then serves timers, pipes, appearance changes and frames.
 * Once an error is recorded in the state the connection counts as lost, and windows are asked to
 * close.
 */
#include "ui/platform/wayland/wayland_platform.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/platform/wayland/appearance.hpp"
#include "ui/platform/wayland/scale.hpp"
#include "ui/platform/wayland/state.hpp"
#include "ui/platform/wayland/wayland_window.hpp"
#include "ui/platform/x11/desktop.hpp"
#include "ui/platform/x11/uri_list.hpp"

namespace ui {
namespace {

// Versions we speak, at most; the compositor's own may be lower.
constexpr std::uint32_t compositor_version = 4;
constexpr std::uint32_t wm_base_version = 3;
// Version 2 is the one that adds the scale and done events, which output_listener relies on to
// learn a scale and pass it on to the windows.
constexpr std::uint32_t output_version = 2;

// The fd is stored as the event's data, which is how dispatch_events tells one source from
// another. Without EPOLLET in `events` the watch is level-triggered, so a source that is not
// drained reports ready again at once.
void add_fd(int epoll, int fd, std::uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
}

// Walks a snapshot of the surfaces, so a window closed by an earlier callback is skipped and one
// opened meanwhile is not visited. `fn` is a plain function pointer: only lambdas without captures
// fit.
void for_each_window(wl::State& s, void (*fn)(WaylandWindow&)) {
  // A callback may close windows: look each one up again.
  std::vector<wl_surface*> surfaces;
  for (auto& [surface, w] : s.windows) surfaces.push_back(surface);
  for (wl_surface* surface : surfaces)
    if (auto it = s.windows.find(surface); it != s.windows.end()) fn(*it->second);
}

wl::Output* output_of(void* data) { return static_cast<wl::Output*>(data); }

const wl_output_listener output_listener = {
    .geometry = [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t transform) {
      // Values are stored as they arrive; the windows hear of them only at the output's done
      // event.
      output_of(data)->x = x;
      output_of(data)->y = y;
      output_of(data)->transform = transform;
    },
    .mode = [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
               std::int32_t) {
      // Modes other than the current one may be announced too and must not overwrite its size. A
      // negative size becomes 0, the same value as before any mode arrived.
      if (flags & WL_OUTPUT_MODE_CURRENT) {
        output_of(data)->width = std::max(width, 0);
        output_of(data)->height = std::max(height, 0);
      }
    },
    // A scale takes effect with the output's done: windows on it follow.
    .done = [](void* data, wl_output*) {
      for_each_window(*output_of(data)->state, [](WaylandWindow& w) { w.outputs_changed(); });
    },
    .scale = [](void* data, wl_output*, std::int32_t factor) {
      output_of(data)->scale = wl::clamp_output_scale(factor);
    },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

// Only the logical size is used (primary_display_bounds); it is read when
// asked for, so its done event has nothing to apply.
const zxdg_output_v1_listener xdg_output_listener = {
    .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .logical_size = [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
      output_of(data)->logical_width = std::max(width, 0);
      output_of(data)->logical_height = std::max(height, 0);
    },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// Called both when an output appears and when the xdg-output manager does, since the two may be
// announced in either order. The first check waits for the manager, the second keeps an output
// from getting a second xdg_output.
void watch_logical_size(wl::State& s, wl::Output& out) {
  if (s.xdg_outputs == nullptr || out.xdg_output != nullptr) return;
  out.xdg_output = zxdg_output_manager_v1_get_xdg_output(s.xdg_outputs, out.output);
  zxdg_output_v1_add_listener(out.xdg_output, &xdg_output_listener, &out);
}

// A compositor may treat a client that leaves pings unanswered as hung, so the pong goes out as
// soon as the ping is dispatched.
const xdg_wm_base_listener wm_base_listener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// Binds at the lower of the two versions, as asking for more than the compositor offers is a
// protocol error. With wm_base_version at 3, an offer of 6 binds version 3 and an offer of 2 binds
// version 2.
template <class T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* iface, std::uint32_t offered,
        std::uint32_t ours) {
  return static_cast<T*>(wl_registry_bind(registry, name, iface, std::min(offered, ours)));
}

// Runs for each global present at connect and for those that turn up later, such as a monitor
// plugged in. The null checks keep the first global of a kind and ignore repeats; outputs are the
// exception, and each one is added to the list.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* iface,
               std::uint32_t version) {
  wl::State& s = wl::state_of(data);
  // Building a string_view from a null pointer is undefined, so a missing name becomes an empty
  // one, which matches no interface.
  const std::string_view i = iface != nullptr ? iface : "";
  if (i == wl_compositor_interface.name && s.compositor == nullptr) {
    s.compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, compositor_version);
  } else if (i == wl_shm_interface.name && s.shm == nullptr) {
    s.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (i == xdg_wm_base_interface.name && s.wm_base == nullptr) {
    s.wm_base = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, wm_base_version);
    xdg_wm_base_add_listener(s.wm_base, &wm_base_listener, &s);
  } else if (i == zxdg_decoration_manager_v1_interface.name && s.decorations == nullptr) {
    s.decorations = bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface,
                                                     version, 1);
  } else if (i == wl_data_device_manager_interface.name && s.data_devices == nullptr) {
    s.data_devices = bind<wl_data_device_manager>(registry, name, &wl_data_device_manager_interface, version, 3);
    // Called after either manager is bound, since the clipboard's and the primary selection's may
    // arrive in any order and one may be absent.
    bind_data_devices(s);
  } else if (i == zwp_primary_selection_device_manager_v1_interface.name && s.primary_devices == nullptr) {
    s.primary_devices = bind<zwp_primary_selection_device_manager_v1>(
        registry, name, &zwp_primary_selection_device_manager_v1_interface, version, 1);
    bind_data_devices(s);
  } else if (i == wp_viewporter_interface.name && s.viewporter == nullptr) {
    s.viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
  } else if (i == wp_fractional_scale_manager_v1_interface.name && s.fractional == nullptr) {
    s.fractional = bind<wp_fractional_scale_manager_v1>(registry, name, &wp_fractional_scale_manager_v1_interface,
                                                        version, 1);
  } else if (i == xdg_activation_v1_interface.name && s.activation == nullptr) {
    s.activation = bind<xdg_activation_v1>(registry, name, &xdg_activation_v1_interface, version, 1);
  } else if (i == zxdg_output_manager_v1_interface.name && s.xdg_outputs == nullptr) {
    s.xdg_outputs = bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
    // Outputs announced before the manager are caught up here; later ones are handled as they are
    // added.
    for (auto& out : s.outputs) watch_logical_size(s, *out);
  } else if (i == wl_output_interface.name) {
    auto out = std::make_unique<wl::Output>();
    out->state = &s;
    out->name = name;
    out->output = bind<wl_output>(registry, name, &wl_output_interface, version, output_version);
    // The listener keeps the raw Output pointer. It stays valid while the vector grows because the
    // vector holds unique_ptrs, so the Output itself does not move.
    wl_output_add_listener(out->output, &output_listener, out.get());
    watch_logical_size(s, *out);
    s.outputs.push_back(std::move(out));
  } else if (i == wl_seat_interface.name && s.seat == nullptr) {
    wl::bind_seat(s, registry, name, version);
  }
}

// Only the seat in use and the outputs are taken down. For any other name the function returns
// without a change, and the proxy bound to that global is kept.
void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  wl::State& s = wl::state_of(data);
  if (s.seat != nullptr && name == s.seat_name) {
    wl::release_seat(s);
    return;
  }
  auto it = std::find_if(s.outputs.begin(), s.outputs.end(), [&](const auto& o) { return o->name == name; });
  if (it == s.outputs.end()) return;
  wl_output* gone = (*it)->output;
  // Holds the Output until the function returns, so it outlives its list entry while the windows
  // are being told.
  std::unique_ptr<wl::Output> keep = std::move(*it);
  if (keep->xdg_output != nullptr) zxdg_output_v1_destroy(keep->xdg_output);
  // Erased before the windows are told, so a scale they work out from s.outputs no longer counts
  // this output.
  s.outputs.erase(it);
  // The same snapshot walk as for_each_window, written out because the call needs `gone`, which a
  // plain function pointer cannot carry. The wl_output proxy is destroyed only afterwards, as the
  // windows are handed it to know which output left.
  std::vector<wl_surface*> surfaces;
  for (auto& [surface, w] : s.windows) surfaces.push_back(surface);
  for (wl_surface* surface : surfaces)
    if (auto w = s.windows.find(surface); w != s.windows.end()) w->second->on_output_entered(gone, false);
  if (wl_output_get_version(gone) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(gone);
  else
    wl_output_destroy(gone);
}

const wl_registry_listener registry_listener = {.global = on_global, .global_remove = on_global_remove};

// EPROTO means the compositor rejected a request, and only then are the code, interface and object
// id meaningful. Code 3 on xdg_surface 12 ends in "protocol error 3 on xdg_surface@12"; without an
// interface name it reads "an object@12".
std::string describe_error(wl_display* display) {
  const wl_interface* iface = nullptr;
  std::uint32_t id = 0;
  const int err = wl_display_get_error(display);
  if (err == EPROTO) {
    const std::uint32_t code = wl_display_get_protocol_error(display, &iface, &id);
    return "the Wayland compositor reported a protocol error " + std::to_string(code) + " on " +
           (iface != nullptr && iface->name != nullptr ? iface->name : "an object") + "@" + std::to_string(id);
  }
  if (err == 0) return "the connection to the Wayland compositor was lost";
  return std::string("the connection to the Wayland compositor was lost: ") + std::strerror(err);
}

}  // namespace

namespace wl {

// Adds 1 to the eventfd's counter, which makes the epoll fd readable. Several wakes before the
// next dispatch merge into one, since a single read there resets the counter to 0.
void wake(const State& s) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(s.wake, &one, sizeof one);
}

// Key repeat stops along with the keyboard focus, since there is no longer a window to repeat
// into. The entry in s.windows is not touched here.
void forget_window(State& s, WaylandWindow* window) {
  if (s.keyboard_focus == window) {
    s.keyboard_focus = nullptr;
    s.repeat.stop();
  }
  if (s.pointer_focus == window) s.pointer_focus = nullptr;
  if (s.drag_window == window) s.drag_window = nullptr;
}

}  // namespace wl

Result<std::unique_ptr<WaylandPlatform>> WaylandPlatform::connect(const char* display) {
  using R = Result<std::unique_ptr<WaylandPlatform>>;
  // libwayland-client is opened at run time, so this has to succeed before any wl_ function is
  // called.
  if (auto loaded = wl::load(); !loaded) return R::failure(std::move(loaded).error());
  wl_display* d = wl_display_connect(display);
  if (d == nullptr) {
    // Only for the message: a null `display` makes libwayland look at $WAYLAND_DISPLAY itself.
    const char* name = display != nullptr ? display : std::getenv("WAYLAND_DISPLAY");
    return R::failure(std::string("cannot connect to the Wayland compositor at \"") + (name != nullptr ? name : "") +
                      "\"");
  }
  auto s = std::make_unique<wl::State>();
  s->display = d;
  s->hostname = x11::local_hostname();
  s->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  s->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s->repeat_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  s->drag_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  s->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The platform owns the state from here on, so each failure return below goes through its
  // destructor, which closes the fds that were opened and disconnects the display.
  std::unique_ptr<WaylandPlatform> platform(new WaylandPlatform(std::move(s)));
  wl::State& st = *platform->state_;
  if (st.epoll < 0 || st.wake < 0 || st.repeat_timer < 0 || st.drag_timer < 0 || st.xkb == nullptr)
    return R::failure("cannot set up the Wayland event loop");
  add_fd(st.epoll, wl_display_get_fd(d), EPOLLIN);
  add_fd(st.epoll, st.wake, EPOLLIN);
  add_fd(st.epoll, st.repeat_timer, EPOLLIN);
  add_fd(st.epoll, st.drag_timer, EPOLLIN);

  st.registry = wl_display_get_registry(d);
  wl_registry_add_listener(st.registry, &registry_listener, &st);
  // The globals, then what binding them sent (output modes and scales, the
  // seat's capabilities).
  for (int i = 0; i < 2; ++i)
    if (wl_display_roundtrip(d) < 0) return R::failure(describe_error(d));
  // These two are required to make a window. The other globals may be missing, and their pointers
  // then stay null.
  if (st.compositor == nullptr || st.wm_base == nullptr)
    return R::failure("the Wayland compositor offers no xdg-shell windows");
  st.portal = wl::PortalAppearance::connect();
  if (st.portal) {
    st.appearance = st.portal->current();
    // A portal without an fd is read once above and then not watched.
    if (st.portal->fd() >= 0) add_fd(st.epoll, st.portal->fd(), EPOLLIN);
  }
  return platform;
}

WaylandPlatform::WaylandPlatform(std::unique_ptr<wl::State> state) : state_(std::move(state)) {}

// Proxies have to go before wl_display_disconnect, which frees the connection they belong to. This
// also runs after a lost connection and after a connect() that failed halfway, hence the checks
// for null pointers and negative fds.
WaylandPlatform::~WaylandPlatform() {
  wl::State& s = *state_;
  for (wl::Transfer& t : s.transfers) ::close(t.fd);
  s.transfers.clear();
  if (s.display != nullptr) {
    release_data_devices(s);
    release_seat(s);
    s.portal.reset();
    if (s.cursor_surface != nullptr) wl_surface_destroy(s.cursor_surface);
    if (s.cursor_theme != nullptr) wl_cursor_theme_destroy(s.cursor_theme);
    for (auto& o : s.outputs) {
      if (o->xdg_output != nullptr) zxdg_output_v1_destroy(o->xdg_output);
      wl_output_destroy(o->output);
    }
    // Each of these types is a wl_proxy underneath. wl_proxy_destroy frees the client's side only
    // and sends no request; the disconnect below ends the compositor's side.
    auto destroy = [](auto* proxy) {
      if (proxy != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    };
    if (s.xdg_outputs != nullptr) zxdg_output_manager_v1_destroy(s.xdg_outputs);
    destroy(s.activation);
    destroy(s.fractional);
    destroy(s.viewporter);
    destroy(s.primary_devices);
    destroy(s.data_devices);
    destroy(s.decorations);
    destroy(s.wm_base);
    destroy(s.shm);
    destroy(s.compositor);
    destroy(s.registry);
    wl_display_disconnect(s.display);
  }
  if (s.xkb != nullptr) {
    // The keys are released before the xkb context is let go.
    s.keys.reset();
    xkb_context_unref(s.xkb);
  }
  for (int fd : {s.epoll, s.wake, s.repeat_timer, s.drag_timer})
    if (fd >= 0) ::close(fd);
}

// An epoll fd can itself be polled: it is readable while any source added to it is ready, so the
// caller's loop needs to watch only this one.
int WaylandPlatform::fd() const { return state_->epoll; }
const std::string& WaylandPlatform::error() const { return state_->error; }

// The largest integer scale among the outputs, so outputs at 1 and 2 give 2. Without outputs it is
// 1.
float WaylandPlatform::scale_factor() const {
  std::int32_t best = 1;
  for (const auto& o : state_->outputs) best = std::max(best, o->scale);
  return static_cast<float>(best);
}

// The first output's logical size; no position, as Wayland gives windows
// none.
std::optional<Bounds> WaylandPlatform::primary_display_bounds() const {
  // An output whose size cannot be worked out is passed over for the next one; the result is empty
  // when none has a size.
  for (const auto& o : state_->outputs) {
    if (auto size = wl::output_logical_size({o->width, o->height, o->transform, o->scale, o->logical_width,
                                             o->logical_height}))
      return Bounds{{0, 0}, *size};
  }
  return std::nullopt;
}

void WaylandPlatform::connection_lost() {
  wl::State& s = *state_;
  // Setting the error makes lost() true, so the handlers run once even if closing a window leads
  // back here.
  if (s.lost()) return;
  s.error = describe_error(s.display);
  std::fprintf(stderr, "zelta: %s\n", s.error.c_str());
  // The socket stays readable (or hung up) forever: stop waiting on it.
  ::epoll_ctl(s.epoll, EPOLL_CTL_DEL, wl_display_get_fd(s.display), nullptr);
  s.repeat.stop();
  // Every window is gone with the compositor.
  for_each_window(s, [](WaylandWindow& w) { w.handler().on_close_requested(); });
}

void WaylandPlatform::dispatch_events() {
  wl::State& s = *state_;
  std::uint64_t count;
  // Resets the eventfd, and does so even after the connection is lost, as an undrained counter
  // would keep the epoll fd readable. The fd is non-blocking, so with no wake pending the read
  // just fails.
  [[maybe_unused]] ssize_t n = ::read(s.wake, &count, sizeof count);
  if (s.lost()) return;

  epoll_event events[16];
  // A zero timeout: this only collects what is ready and does not wait. Sources beyond the 16
  // slots are still ready at the next call.
  const int ready = ::epoll_wait(s.epoll, events, 16, 0);
  const int display_fd = wl_display_get_fd(s.display);
  // Taken before any event is dispatched, since dispatching may start or end a drag read. The -1
  // for an absent source matches no fd that epoll reports.
  const int portal_fd = s.portal ? s.portal->fd() : -1;
  const int drag_fd = s.drag_read ? s.drag_read->fd : -1;
  bool repeat_due = false, transfers_ready = false, portal_ready = false, drag_ready = false;
  for (int i = 0; i < ready; ++i) {
    // Sources are only noted here and served after the compositor's events, so a key release
    // waiting in the socket is handled before a due repeat fires.
    const int fd = events[i].data.fd;
    if (fd == s.repeat_timer) {
      repeat_due = true;
    } else if (fd == s.drag_timer || fd == drag_fd) {
      drag_ready = true;
    } else if (fd == portal_fd) {
      portal_ready = true;
    } else if (fd != display_fd && fd != s.wake) {
      // Whatever is none of the known fds is taken for a transfer's pipe, so a new kind of source
      // added to the epoll set needs its own branch above.
      transfers_ready = true;
    }
  }

  // Events the GPU driver read from the socket wait in our queue already.
  bool failed = wl_display_dispatch_pending(s.display) < 0;
  while (!failed && wl_display_prepare_read(s.display) != 0) failed = wl_display_dispatch_pending(s.display) < 0;
  if (!failed) {
    // From a successful wl_display_prepare_read on, exactly one of read_events or cancel_read must
    // follow, or other threads reading this connection would be left waiting. Requests are flushed
    // first so the compositor has them before we look for replies.
    wl_display_flush(s.display);
    pollfd p{display_fd, POLLIN, 0};
    // A hang-up or socket error also leads to the read, which then fails and so reports the lost
    // connection.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      failed = wl_display_read_events(s.display) < 0;
    } else {
      wl_display_cancel_read(s.display);
    }
    if (!failed) failed = wl_display_dispatch_pending(s.display) < 0;
  }
  if (failed || wl_display_get_error(s.display) != 0) {
    connection_lost();
    return;
  }

  if (repeat_due) {
    std::uint64_t expirations;
    // Reading the expirations makes the timer unreadable again; otherwise epoll would report it on
    // every pass.
    n = ::read(s.repeat_timer, &expirations, sizeof expirations);
    fire_key_repeat(s);
  }
  if (transfers_ready || !s.transfers.empty()) pump_transfers(s);
  if (drag_ready) {
    std::uint64_t expirations;
    // The pipe may be what set drag_ready, with the timer not expired. The timer is non-blocking,
    // so this read then fails harmlessly.
    n = ::read(s.drag_timer, &expirations, sizeof expirations);
    pump_drag_list(s);
  }
  if (portal_ready && s.portal->process()) {
    s.appearance = s.portal->current();
    for_each_window(s, [](WaylandWindow& w) { w.handler().on_appearance_changed(); });
  }

  // A frame is presented by the GPU driver over this same connection, and
  // it may read our events into the queue, where the socket no longer shows
  // them: come back for them rather than sleep on them.
  bool framed = false;
  std::vector<wl_surface*> surfaces;
  for (auto& [surface, w] : s.windows) surfaces.push_back(surface);
  // `|=` does not short-circuit, so every window still open gets its deliver_frame call even after
  // an earlier one returned true.
  for (wl_surface* surface : surfaces)
    if (auto it = s.windows.find(surface); it != s.windows.end()) framed |= it->second->deliver_frame();
  if (framed) wl::wake(s);

  // A full socket takes the rest when it can; until then we wait for it.
  const bool blocked = wl_display_flush(s.display) < 0 && errno == EAGAIN;
  // EPOLLOUT is watched only while requests are stuck: a socket with room is nearly always
  // writable and would keep waking the loop. EPOLL_CTL_MOD replaces the whole mask, so EPOLLIN is
  // given again.
  if (blocked != s.flush_blocked) {
    s.flush_blocked = blocked;
    epoll_event ev{};
    ev.events = EPOLLIN | (blocked ? EPOLLOUT : 0u);
    ev.data.fd = display_fd;
    ::epoll_ctl(s.epoll, EPOLL_CTL_MOD, display_fd, &ev);
  }
  // Catches errors raised since the earlier check, by the handlers, the frames or the flush
  // itself.
  if (wl_display_get_error(s.display) != 0) connection_lost();
}

// The round trips in here dispatch events for the other windows as well, so their handlers may run
// before this returns. On failure the unique_ptr destroys the half-opened window.
Result<std::unique_ptr<PlatformWindow>> WaylandPlatform::open_window(const WindowOptions& options,
                                                                     PlatformWindowHandler& handler) {
  using R = Result<std::unique_ptr<PlatformWindow>>;
  wl::State& s = *state_;
  if (s.lost()) return R::failure(s.error);
  auto window = std::make_unique<WaylandWindow>(s, options, handler);
  // Nothing may be drawn before the first configure: wait for it here, a
  // bounded number of round trips.
  for (int i = 0; i < 8 && !window->configured(); ++i) {
    if (wl_display_roundtrip(s.display) < 0) {
      connection_lost();
      return R::failure(s.error);
    }
  }
  if (!window->configured()) return R::failure("the Wayland compositor did not configure the window");
  return std::unique_ptr<PlatformWindow>(std::move(window));
}

// The bool picks the selection: false is the clipboard, true the primary selection.
std::optional<ClipboardItem> WaylandPlatform::read_clipboard() { return wl::read_selection(*state_, false); }
void WaylandPlatform::write_clipboard(ClipboardItem item) { wl::own_selection(*state_, false, std::move(item)); }

std::optional<std::string> WaylandPlatform::read_primary() {
  auto item = wl::read_selection(*state_, true);
  if (!item) return std::nullopt;
  return item->joined_text();
}

void WaylandPlatform::write_primary(std::string text) {
  wl::own_selection(*state_, true, ClipboardItem::text(std::move(text)));
}

std::optional<std::string> WaylandPlatform::open_url(std::string_view url) {
  return x11::open_url_with_desktop(url);
}
void WaylandPlatform::reveal_path(std::string_view path) { x11::reveal_path_with_desktop(path); }

void WaylandPlatform::activate() {
  // The map is ordered by surface pointer, so with several windows the one activated follows from
  // addresses, not from opening order or focus.
  if (!state_->windows.empty()) state_->windows.begin()->second->activate();
}

}  // namespace ui
