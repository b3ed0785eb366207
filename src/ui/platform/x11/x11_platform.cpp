/*
 * Connects to an X server, builds the state that the platform shares with its windows, and routes
 * events to whatever handles them. Connecting sets up the keyboard, helper window, selections and
 * pointer input, then reads the scale and desktop settings. From then on dispatch_events drains
 * the queue: keyboard, selections and XInput look first, then come root window and settings
 * manager changes, and what is left goes to the window it names. Windows deliver their frames only
 * once the queue is empty. A lost connection is reported to the windows once, as a request to
 * close.
 */
#include "ui/platform/x11/x11_platform.hpp"

#include <unistd.h>
#include <xcb/xcb_cursor.h>

#include <vector>

#include "ui/platform/x11/desktop.hpp"
#include "ui/platform/x11/desktop_settings.hpp"
#include "ui/platform/x11/state.hpp"
#include "ui/platform/x11/uri_list.hpp"
#include "ui/platform/x11/x11_window.hpp"

namespace ui {
namespace {

using x11::ReplyPtr;

// The cast checks nothing: the caller must have matched the event type first.
template <class T>
const T& as(const xcb_generic_event_t& e) {
  return reinterpret_cast<const T&>(e);
}

bool window_manager_running(x11::Connection& conn) {
  const std::string check = conn.read_property(
      conn.screen()->root, conn.atoms()._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
  // The property holds a 32-bit window id, so fewer than 4 bytes means none is set.
  return check.size() >= 4;
}

void read_scale(x11::State& s) {
  x11::Connection& conn = *s.conn;
  const std::string resources = conn.read_property(
      conn.screen()->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, false, 1 << 20);
  s.scale = x11::scale_for_dpi(x11::xft_dpi(resources));
}

// Finds the settings manager, watches its window and reads its settings.
void read_xsettings(x11::State& s) {
  x11::Connection& conn = *s.conn;
  ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      conn.get(), xcb_get_selection_owner(conn.get(), conn.atoms().xsettings_owner), nullptr));
  // Waiting for the reply may have moved events from the socket into xcb's queue, so the event
  // loop must look there before it sleeps.
  conn.wake();
  s.xsettings_owner = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
  if (s.xsettings_owner == XCB_WINDOW_NONE) {
    // The double-click time is not reset here: it keeps its last value.
    s.appearance = Appearance::Dark;
    return;
  }
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Events are selected before the settings are read, so a change made between the two steps still
  // brings a PropertyNotify and a new read.
  xcb_change_window_attributes(conn.get(), s.xsettings_owner, XCB_CW_EVENT_MASK, &mask);
  const std::string blob = conn.read_property(s.xsettings_owner, conn.atoms()._XSETTINGS_SETTINGS,
                                              conn.atoms()._XSETTINGS_SETTINGS, false, 1 << 20);
  s.appearance = x11::appearance_from_xsettings(blob);
  // A missing, non-numeric, zero or negative value leaves the current interval in place.
  if (auto t = x11::find_xsetting(blob, "Net/DoubleClickTime"); t && t->number && *t->number > 0)
    s.double_click_ms = static_cast<std::uint32_t>(*t->number);
}

// The window an event is about, for the events windows handle.
xcb_window_t event_window(const xcb_generic_event_t& e) {
  switch (x11::event_type(e)) {
    case XCB_KEY_PRESS: case XCB_KEY_RELEASE: case XCB_BUTTON_PRESS: case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY: case XCB_ENTER_NOTIFY: case XCB_LEAVE_NOTIFY:
      // Key, button, motion and crossing events have the same layout up to this field, so one cast
      // serves them all.
      return as<xcb_key_press_event_t>(e).event;
    case XCB_FOCUS_IN: case XCB_FOCUS_OUT:
      return as<xcb_focus_in_event_t>(e).event;
    case XCB_EXPOSE:
      return as<xcb_expose_event_t>(e).window;
    case XCB_CONFIGURE_NOTIFY:
      return as<xcb_configure_notify_event_t>(e).window;
    case XCB_MAP_NOTIFY:
      return as<xcb_map_notify_event_t>(e).window;
    case XCB_UNMAP_NOTIFY:
      return as<xcb_unmap_notify_event_t>(e).window;
    case XCB_REPARENT_NOTIFY:
      return as<xcb_reparent_notify_event_t>(e).window;
    case XCB_PROPERTY_NOTIFY:
      return as<xcb_property_notify_event_t>(e).window;
    case XCB_CLIENT_MESSAGE:
      return as<xcb_client_message_event_t>(e).window;
    case XCB_SELECTION_NOTIFY:
      return as<xcb_selection_notify_event_t>(e).requestor;
    default:
      return XCB_WINDOW_NONE;
  }
}

// Null when none of our windows is active; a modifier change is then reported to nobody.
X11Window* active_window(x11::State& s) {
  for (auto& [id, w] : s.windows)
    if (w->is_active()) return w;
  return nullptr;
}

void handle(x11::State& s, const xcb_generic_event_t& e) {
  x11::Connection& conn = *s.conn;
  const std::uint8_t type = x11::event_type(e);
  if (type == 0) return;  // an error for a request whose reply nobody waits for
  // XKB events all arrive under one event code and name no window of ours, so the active window is
  // told about the modifiers.
  if (s.keyboard && type == s.keyboard->event_base()) {
    if (s.keyboard->handle_xkb_event(e))
      if (X11Window* w = active_window(s))
        w->handler().on_input(ModifiersChangedEvent{s.keyboard->modifiers()});
    return;
  }
  // This comes before the checks below because a requestor's property deletions drive INCR
  // transfers. A DestroyNotify is looked at but not taken, so the settings manager check further
  // down still sees it.
  if (s.selections->handle(e)) return;
  // Extensions share the generic event type, so the opcode tells whose event it is. An XInput
  // event ends here even when it translates to nothing or its window is gone.
  if (type == XCB_GE_GENERIC && s.xinput &&
      as<xcb_ge_generic_event_t>(e).extension == s.xinput->opcode()) {
    if (auto p = s.xinput->translate(e))
      if (auto it = s.windows.find(p->window); it != s.windows.end()) it->second->on_pointer(*p);
    return;
  }

  const xcb_window_t root = conn.screen()->root;
  if (type == XCB_PROPERTY_NOTIFY) {
    const auto& p = as<xcb_property_notify_event_t>(e);
    conn.note_time(p.time);
    if (p.window == root && p.atom == XCB_ATOM_RESOURCE_MANAGER) {
      const float before = s.scale;
      read_scale(s);
      // The resource string holds much besides the DPI; windows hear only of edits that change the
      // scale.
      if (s.scale != before) {
        // The ids are copied and each is looked up again, because a callback that closes a window
        // would change the map under a running loop.
        std::vector<xcb_window_t> ids;
        for (auto& [id, w] : s.windows) ids.push_back(id);
        for (xcb_window_t id : ids)
          if (auto it = s.windows.find(id); it != s.windows.end()) it->second->scale_changed();
      }
      return;
    }
    if (p.window == s.xsettings_owner && p.window != XCB_WINDOW_NONE) {
      const Appearance before = s.appearance;
      read_xsettings(s);
      if (s.appearance != before) {
        std::vector<xcb_window_t> ids;
        for (auto& [id, w] : s.windows) ids.push_back(id);
        for (xcb_window_t id : ids)
          if (auto it = s.windows.find(id); it != s.windows.end())
            it->second->handler().on_appearance_changed();
      }
      return;
    }
  }
  // A new settings manager announces itself on the root window; the old
  // one's window going away means there is none.
  if ((type == XCB_CLIENT_MESSAGE && as<xcb_client_message_event_t>(e).window == root &&
       as<xcb_client_message_event_t>(e).data.data32[1] == conn.atoms().xsettings_owner) ||
      (type == XCB_DESTROY_NOTIFY && as<xcb_destroy_notify_event_t>(e).window == s.xsettings_owner &&
       s.xsettings_owner != XCB_WINDOW_NONE)) {
    const Appearance before = s.appearance;
    // The owner is asked for afresh, so this serves both cases: a new manager gets watched and
    // read, and with none left xsettings_owner becomes None.
    read_xsettings(s);
    if (s.appearance != before)
      for (auto& [id, w] : s.windows) w->handler().on_appearance_changed();
    return;
  }

  // Event types that event_window does not list give None, which matches no window, so they are
  // dropped here.
  if (auto it = s.windows.find(event_window(e)); it != s.windows.end()) it->second->handle(e);
}

}  // namespace

Result<std::unique_ptr<X11Platform>> X11Platform::connect(const char* display) {
  using R = Result<std::unique_ptr<X11Platform>>;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display, &screen);
  // xcb_connect returns a connection object even on failure, so the error has to be asked for, and
  // the object still has to be disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    // A null display makes xcb use DISPLAY, so the message names that value instead.
    const char* name = display != nullptr ? display : std::getenv("DISPLAY");
    return R::failure(std::string("cannot connect to the X server at \"") +
                      (name != nullptr ? name : "") + "\"");
  }
  auto s = std::make_unique<x11::State>();
  s->conn = std::make_unique<x11::Connection>(c, screen);
  x11::Connection& conn = *s->conn;
  s->hostname = x11::local_hostname();

  auto keyboard = x11::Keyboard::create(c, display);
  // Without a keyboard connecting fails, whereas XInput and the cursor context may be missing and
  // stay null.
  if (!keyboard) return R::failure(std::move(keyboard).error());
  s->keyboard = *std::move(keyboard);

  xcb_screen_t* scr = conn.screen();
  const std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Selected before the scale and settings are read below, so no change slips in between. The
  // structure mask is also what brings a new settings manager's announcement, a client message
  // sent to the root window.
  xcb_change_window_attributes(c, scr->root, XCB_CW_EVENT_MASK, &root_events);

  s->helper = xcb_generate_id(c);
  // Reading a selection through INCR waits for property changes on this window; without this mask
  // the pieces would go unnoticed.
  const std::uint32_t helper_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // An input-only window has no pixels and needs depth 0, which is what XCB_COPY_FROM_PARENT
  // amounts to here. It is never mapped.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, s->helper, scr->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &helper_events);
  // Selections keeps a plain pointer to the connection. State declares conn first and so destroys
  // it last, after the members that use it.
  s->selections = std::make_unique<x11::Selections>(conn, s->helper);
  s->xinput = x11::XInput::create(c, scr->root);

  s->has_wm = window_manager_running(conn);
  read_scale(*s);
  read_xsettings(*s);
  if (xcb_cursor_context_new(c, scr, &s->cursors) < 0) s->cursors = nullptr;
  xcb_flush(c);
  // The replies awaited during set-up may have left events in xcb's queue before anyone polls the
  // socket.
  conn.wake();
  return std::unique_ptr<X11Platform>(new X11Platform(std::move(s)));
}

X11Platform::X11Platform(std::unique_ptr<x11::State> state) : state_(std::move(state)) {}

X11Platform::~X11Platform() {
  // The cursor context and helper window go while the connection is still there: state_ is
  // destroyed only after this body. The flush sends the destroy request out.
  if (state_->cursors != nullptr) xcb_cursor_context_free(state_->cursors);
  xcb_destroy_window(state_->conn->get(), state_->helper);
  xcb_flush(state_->conn->get());
}

int X11Platform::fd() const { return state_->conn->poll_fd(); }

float X11Platform::scale_factor() const { return state_->scale; }
Appearance X11Platform::appearance() const { return state_->appearance; }

void X11Platform::dispatch_events() {
  x11::State& s = *state_;
  x11::Connection& conn = *s.conn;
  // Cleared before the queue is drained, so a wake asked for by a handler during this call
  // survives into the next round.
  conn.take_wake();
  while (x11::EventPtr e = conn.next_event()) handle(s, *e);
  if (conn.broken() && !lost_) {
    // The server went away: every window is gone with it.
    lost_ = true;
    conn.forget_socket();
    std::vector<xcb_window_t> ids;
    for (auto& [id, w] : s.windows) ids.push_back(id);
    for (xcb_window_t id : ids)
      if (auto it = s.windows.find(id); it != s.windows.end())
        it->second->handler().on_close_requested();
    conn.take_wake();  // frames asked for before the loss will not come
    return;
  }
  // A handler may close windows or ask for frames while frames go out.
  std::vector<xcb_window_t> ids;
  for (auto& [id, w] : s.windows) ids.push_back(id);
  // Gathered with |= rather than a short-circuiting ||, so the remaining windows still get their
  // call after one has delivered a frame.
  bool framed = false;
  for (xcb_window_t id : ids)
    if (auto it = s.windows.find(id); it != s.windows.end()) framed |= it->second->deliver_frame();
  // A frame is presented by the GPU driver over this same connection, and
  // its round trips may read events into xcb's queue, where the socket no
  // longer shows them: come back for them rather than sleep on them.
  if (framed) conn.wake();
  // Sends what handlers and frames have buffered before the caller goes back to sleep on the
  // socket.
  xcb_flush(conn.get());
}

Result<std::unique_ptr<PlatformWindow>> X11Platform::open_window(const WindowOptions& options,
                                                                 PlatformWindowHandler& handler) {
  using R = Result<std::unique_ptr<PlatformWindow>>;
  if (lost_ || state_->conn->broken()) return R::failure("the connection to the X server was lost");
  return std::unique_ptr<PlatformWindow>(std::make_unique<X11Window>(*state_, options, handler));
}

std::optional<Bounds> X11Platform::primary_display_bounds() const {
  const xcb_screen_t* scr = state_->conn->screen();
  // Pixels become logical units: a 3840 by 2160 screen at scale 2 gives 1920 by 1080.
  return Bounds{{0, 0},
                {static_cast<float>(scr->width_in_pixels) / state_->scale,
                 static_cast<float>(scr->height_in_pixels) / state_->scale}};
}

std::optional<ClipboardItem> X11Platform::read_clipboard() {
  // May hold the UI thread until the owner answers, for about max_read_time (10 s) at worst; a
  // selection we own ourselves is answered from memory.
  return state_->selections->read(state_->conn->atoms().CLIPBOARD);
}

void X11Platform::write_clipboard(ClipboardItem item) {
  state_->selections->own(state_->conn->atoms().CLIPBOARD, std::move(item));
}

std::optional<std::string> X11Platform::read_primary() {
  auto item = state_->selections->read(XCB_ATOM_PRIMARY);
  if (!item) return std::nullopt;
  return item->joined_text();
}

void X11Platform::write_primary(std::string text) {
  state_->selections->own(XCB_ATOM_PRIMARY, ClipboardItem::text(std::move(text)));
}

std::optional<std::string> X11Platform::open_url(std::string_view url) { return x11::open_url_with_desktop(url); }
void X11Platform::reveal_path(std::string_view path) { x11::reveal_path_with_desktop(path); }

void X11Platform::hide() {
  for (auto& [id, w] : state_->windows) w->minimize();
}

void X11Platform::activate() {
  // The map is unordered, so with several windows open no particular one is picked.
  if (!state_->windows.empty()) state_->windows.begin()->second->activate();
}

}  // namespace ui
