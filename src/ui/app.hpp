#pragma once
// The application: entities, effects, tasks, windows, key bindings and the
// platform back end. One per process, on the UI thread. Include this header
// to get the whole framework API.
//
// Effects (notifications, events, releases, deferred calls) are queued while
// any update runs and flushed in a loop when the outermost update returns,
// so observers always see a consistent state.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/action.hpp"
#include "ui/channel.hpp"
#include "ui/clock.hpp"
#include "ui/detail/entity_store.hpp"
#include "ui/detail/executor.hpp"
#include "ui/detail/remote_queue.hpp"
#include "ui/detail/thread_pool.hpp"
#include "ui/detail/type_tag.hpp"
#include "ui/detail/unique_function.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/keymap.hpp"
#include "ui/platform.hpp"
#include "ui/result.hpp"
#include "ui/subscription.hpp"
#include "ui/task.hpp"
#include "ui/text_shaper.hpp"
#include "ui/window.hpp"

namespace ui {

class Gpu;

// The line saying the desktop could not open `url`, `why` being what
// App::open_url answered. The URL may come from a program's output, so its
// controls and invisible characters are written out and a long one is cut.
std::string open_url_failure_text(std::string_view url, std::string_view why);

enum class WindowEvent : std::uint8_t { Activation, Appearance, Bounds, Modifiers, Closed };

class App {
 public:
  App(std::unique_ptr<Platform> platform, std::unique_ptr<Clock> clock);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- Entities ----
  // build(Context<T>&) -> T. The entity exists (its weak handle works) while
  // build runs; it is alive once build returns.
  template <class T, class F>
  Entity<T> new_entity(F&& build);
  std::size_t entity_count() const { return store_->live_count(); }

  // f(E& value, App&) runs when the entity is released, before its value is
  // destroyed.
  template <class E, class F>
  Subscription observe_release(const Entity<E>& entity, F&& f);
  template <class E, class F>
  Subscription subscribe(const Entity<E>& entity, F&& f);  // f(const Ev&, App&)

  void notify(EntityId entity);
  // notify(), telling the windows that show the entity whether its content
  // streams (see Window::set_streaming).
  void notify_streaming(EntityId entity, bool streaming);
  void defer(detail::UniqueFunction<void(App&)> f);

  // ---- Tasks ----
  // f(AsyncApp) -> Async<>; see task.hpp.
  template <class F>
  Task spawn(F&& f) {
    return detail::spawn_task(*this, std::forward<F>(f));
  }
  // Fire-and-forget work on the background pool.
  void spawn_background(detail::UniqueFunction<void()> job);
  // The pool's threads: what one user may take of it is a share of these.
  unsigned background_threads() const;
  const Clock& clock() const { return *clock_; }
  Instant now() const { return clock_->now(); }

  // ---- Windows ----
  // build_root(Window&, App&) -> Entity<T>, where T is a View.
  template <class T, class F>
  Result<WindowHandle<T>> open_window(const WindowOptions& options, F&& build_root);
  // Open windows in the order they were opened.
  std::vector<AnyWindowHandle> windows() const;
  Window* window(WindowId id);
  Window* active_window();
  // f(Window&, App&) after the window's event of that kind.
  Subscription observe_window(WindowEvent kind, WindowId window,
                              std::function<void(Window&, App&)> f);
  // f(WindowId, App&) after any window has closed.
  Subscription on_window_closed(std::function<void(WindowId, App&)> f);

  // ---- Actions and keys ----
  // Application-level handler, f(const A&, App&): runs when no listener on
  // the focus path took the action.
  template <class A, class F>
  void on_action(F&& f);
  // To the active window's focus path, else to the application handlers.
  void dispatch_action(const Action& action);
  void bind_keys(std::vector<KeyBinding> bindings) { keymap_.add(std::move(bindings)); }
  void clear_key_bindings() { keymap_.clear(); }
  const Keymap& keymap() const { return keymap_; }
  // Inside a listener: let the action go on to the next listener.
  void propagate() { propagate_ = true; }
  // Inside a key listener: end the key's dispatch.
  void stop_propagation() { propagate_ = false; }

  // ---- Text ----
  // Fixed metrics until the program installs the real text system.
  TextShaper& text_shaper() { return *text_shaper_; }
  void set_text_shaper(std::unique_ptr<TextShaper> shaper) { text_shaper_ = std::move(shaper); }

  // ---- Desktop ----
  // The desktop asked the running application to reopen (its icon used
  // again); f(App&) runs each time, with or without windows. No Linux back
  // end asks yet, so reopen() is the hook one would call.
  void on_reopen(std::function<void(App&)> f) { reopen_handler_ = std::move(f); }
  void reopen() {
    if (reopen_handler_) reopen_handler_(*this);
  }
  Platform& platform() { return *platform_; }
  std::optional<Bounds> primary_display_bounds() const { return platform_->primary_display_bounds(); }
  // The largest window size, in logical pixels, whose swapchain the GPU can
  // make: its largest image at the platform's scale. None until the GPU
  // device is open (the first window opens it after its root view is built,
  // so that the view's work, such as starting a pane's program, runs while
  // the device is made), and where windows do not draw through the GPU.
  std::optional<Size> largest_window_size();
  std::optional<ClipboardItem> read_clipboard() { return platform_->read_clipboard(); }
  void write_clipboard(ClipboardItem item) { platform_->write_clipboard(std::move(item)); }
  std::optional<std::string> read_primary() { return platform_->read_primary(); }
  void write_primary(std::string text) { platform_->write_primary(std::move(text)); }
  // Nothing when the URL was handed to the desktop's opener, else why not
  // ("xdg-open not found"), for the caller to show.
  std::optional<std::string> open_url(std::string_view url) { return platform_->open_url(url); }
  void reveal_path(std::string_view path) { platform_->reveal_path(path); }
  void hide() { platform_->hide(); }
  void hide_others() { platform_->hide_others(); }
  void activate() { platform_->activate(); }

  // ---- Run loop ----
  // Runs until quit(): epoll over the back end's fd, the waker and a timerfd
  // for the earliest timer.
  void run(std::function<void(App&)> on_launch);
  void quit();
  bool quit_requested() const { return quit_; }

  // One turn without waiting: posts from other threads, ready tasks, due
  // timers, effects, window closes and frames. True when anything happened.
  bool run_once();
  // Blocks up to timeout for the waker or the back end (not for timers).
  void wait_for_wake(std::chrono::milliseconds timeout);
  bool has_pending_background() const { return executor_->pending_background > 0; }
  // Ends every task, closes every window and releases everything, so the
  // destructor finds nothing alive. Called by the destructor too.
  void shut_down();

 private:
  template <class T>
  friend class Context;
  friend class Window;
  friend detail::Executor& detail::executor_of(App&);
  friend std::shared_ptr<detail::Executor> detail::executor_ptr(App&);
  friend const Clock& detail::clock_of(App&);
  friend void detail::submit_background(App&, detail::UniqueFunction<void()>);
  friend detail::EntityStore& detail::store_of(App&);
  friend void detail::begin_update(App&);
  friend void detail::end_update(App&);
  friend void detail::queue_release(App&, EntityId);

  enum class SubKind : std::uint8_t { Event, Observe, Release, Window, WindowClosed };
  using Callback = std::function<void(void*, App&)>;
  struct Sub {
    SubKind kind;
    std::uint64_t target;
    const void* event_type = nullptr;
    std::shared_ptr<Callback> fn;
  };
  struct Effect {
    enum class Kind : std::uint8_t { Notify, Emit, Release, Defer } kind = Kind::Defer;
    EntityId entity = 0;
    const void* event_type = nullptr;
    std::shared_ptr<void> payload;
    detail::UniqueFunction<void(App&)> fn;
  };

  EntityId reserve_entity() { return store_->reserve(); }
  void emit(EntityId emitter, const void* type, std::shared_ptr<void> payload);
  Subscription add_sub(SubKind kind, std::uint64_t target, const void* event_type, Callback fn);
  void run_subs(SubKind kind, std::uint64_t target, const void* event_type, void* arg);
  void flush_effects();
  void release_now(EntityId id);
  void close_pending_windows();
  bool draw_dirty_windows();
  Result<Window*> add_window_begin(const WindowOptions& options);
  // Attaches the renderer (opening the GPU device on first use); on failure
  // the window closes and the error says why.
  Result<void> add_window_finish(Window& w, AnyEntity root, AnyElement (*render)(const AnyEntity&),
                                 bool focus);
  void abandon_window(WindowId id);
  bool dispatch_global_action(const Action& action);
  void window_event(WindowEvent kind, Window& window);
  // Presentation (window_present.cpp): one GPU device for every window,
  // made when the first window with a surface opens. The error is for the
  // user ("no Vulkan device: …").
  Result<void> attach_renderer(Window& window);
  void recover_lost_device();

  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Clock> clock_;
  std::thread::id ui_thread_;
  detail::EntityStore* store_;
  std::shared_ptr<detail::RemoteQueue> remote_;
  std::shared_ptr<detail::Executor> executor_;
  std::unique_ptr<detail::ThreadPool> pool_;
  std::unique_ptr<TextShaper> text_shaper_;
  std::shared_ptr<Gpu> gpu_;
  std::shared_ptr<int> alive_;  // subscriptions check it before unsubscribing

  std::deque<Effect> effects_;
  std::unordered_set<EntityId> pending_notify_;
  int update_depth_ = 0;
  bool flushing_ = false;

  std::map<std::uint64_t, Sub> subs_;
  std::map<std::pair<SubKind, std::uint64_t>, std::vector<std::uint64_t>> subs_by_target_;
  std::uint64_t next_sub_ = 1;

  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<WindowId> closing_windows_;
  WindowId next_window_ = 1;
  int dispatch_depth_ = 0;

  Keymap keymap_;
  struct GlobalAction {
    ActionTypeId type;
    std::shared_ptr<std::function<void(const Action&, App&)>> fn;
  };
  std::vector<GlobalAction> global_actions_;
  bool propagate_ = false;
  bool quit_ = false;
  std::function<void(App&)> reopen_handler_;
  bool shut_down_ = false;
};

}  // namespace ui

#include "ui/context.hpp"
