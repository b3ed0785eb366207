/*
 * Drives the UI thread's turns and the effect queue that links entities, subscriptions and
 * windows. Changes are queued as effects and drained first in, first out once no update is open;
 * draining refreshes windows, calls subscribers, runs deferred functions and destroys released
 * entities. Callbacks may queue effects, subscribe, unsubscribe or open windows while they run, so
 * the loops here work from copies or indexes. A turn takes in posted work, timers and ready tasks,
 * then closes windows, and draws last. Shutting down uses the same queue and window closing in a
 * fixed order.
 */
#include "ui/app.hpp"

#include <algorithm>
#include <cstdio>

#include "base/check.hpp"
#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"

namespace ui {

std::string open_url_failure_text(std::string_view url, std::string_view why) {
  constexpr std::size_t max_url_bytes = 200;
  std::string shown = unicode::with_stand_ins(url, true);
  if (shown.size() > max_url_bytes) {
    shown.resize(unicode::whole_characters_prefix(shown, max_url_bytes));
    shown += "\u2026";
  }
  return "couldn't open " + shown + ": " + std::string(why);
}

namespace detail {
Executor& executor_of(App& app) { return *app.executor_; }
std::shared_ptr<Executor> executor_ptr(App& app) { return app.executor_; }
const Clock& clock_of(App& app) { return *app.clock_; }
void submit_background(App& app, UniqueFunction<void()> job) { app.pool_->submit(std::move(job)); }
[[noreturn]] void task_exception() { base::fail("exception escaped a UI task", __FILE__, __LINE__); }
EntityStore& store_of(App& app) { return *app.store_; }
void begin_update(App& app) { ++app.update_depth_; }
// Each end must pair with one begin_update(). With updates nested two deep, the inner end leaves
// the depth at 1 and its flush returns at once; the outer end brings it to 0 and drains the queue.
void end_update(App& app) {
  --app.update_depth_;
  app.flush_effects();
}
// Only queues: the entity is destroyed by a later flush, never inside the call that let go of it.
void queue_release(App& app, EntityId id) {
  App::Effect e;
  e.kind = App::Effect::Kind::Release;
  e.entity = id;
  app.effects_.push_back(std::move(e));
}
}  // namespace detail

namespace {
unsigned pool_size() {
  // The library may answer 0 when the count is unknown, which gives 2 threads; 16 cores give 8.
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 2u, 8u);
}
}  // namespace

App::App(std::unique_ptr<Platform> platform, std::unique_ptr<Clock> clock)
    : platform_(std::move(platform)),
      clock_(std::move(clock)),
      ui_thread_(std::this_thread::get_id()),
      store_(new detail::EntityStore(this)),
      remote_(std::make_shared<detail::RemoteQueue>()),
      executor_(std::make_shared<detail::Executor>(remote_)),
      pool_(std::make_unique<detail::ThreadPool>(pool_size())),
      text_shaper_(std::make_unique<FixedTextShaper>()),
      alive_(std::make_shared<int>(0)) {}

App::~App() {
  shut_down();
  store_->detach_app();
}

void App::shut_down() {
  // The flag is set before any work, so the destructor's call does nothing after an explicit one,
  // nor does a call made from a callback during the shutdown.
  if (shut_down_) return;
  shut_down_ = true;
  // Windows first (their root views go), then every task frame, detached
  // ones too, before the entities those frames hold; then the releases.
  for (auto& w : windows_) closing_windows_.push_back(w->id());
  close_pending_windows();
  global_actions_.clear();
  keymap_.clear();
  executor_->destroy_all();
  flush_effects();
  pool_->stop();
  // Results that came back after the last turn: destroyed here, on the UI
  // thread, without running.
  remote_->close();
  executor_->destroy_all();
  flush_effects();
  subs_.clear();
  subs_by_target_.clear();
}

// ---- Effects ----

void App::notify(EntityId entity) {
  // An entity has at most one notification queued: five calls inside one update give one refresh
  // and one round of observers. The flush removes the id before it runs the observers, so a
  // notify() from one of them queues a new round.
  if (!pending_notify_.insert(entity).second) return;
  Effect e;
  e.kind = Effect::Kind::Notify;
  e.entity = entity;
  effects_.push_back(std::move(e));
  flush_effects();
}

void App::notify_streaming(EntityId entity, bool streaming) {
  // The streaming state is set first because notify() may flush, and so refresh these windows,
  // before it returns.
  for (auto& w : windows_)
    if (w->shows(entity)) w->set_streaming(streaming);
  notify(entity);
}

void App::emit(EntityId emitter, const void* type, std::shared_ptr<void> payload) {
  Effect e;
  e.kind = Effect::Kind::Emit;
  e.entity = emitter;
  e.event_type = type;
  e.payload = std::move(payload);
  effects_.push_back(std::move(e));
  flush_effects();
}

void App::defer(detail::UniqueFunction<void(App&)> f) {
  Effect e;
  e.kind = Effect::Kind::Defer;
  e.fn = std::move(f);
  effects_.push_back(std::move(e));
  flush_effects();
}

void App::flush_effects() {
  // A callback run by the loop below may queue effects and land here again. The inner call
  // returns, and the outer loop reaches the new effects at the end of the queue, so callbacks
  // never nest through this path.
  if (flushing_ || update_depth_ > 0) return;
  flushing_ = true;
  while (!effects_.empty()) {
    // Taken out of the queue before it is handled, since handlers push to the same queue.
    Effect e = std::move(effects_.front());
    effects_.pop_front();
    switch (e.kind) {
      case Effect::Kind::Notify:
        pending_notify_.erase(e.entity);
        for (auto& w : windows_)
          if (w->shows(e.entity)) w->refresh();
        run_subs(SubKind::Observe, e.entity, nullptr, nullptr);
        break;
      case Effect::Kind::Emit:
        run_subs(SubKind::Event, e.entity, e.event_type, e.payload.get());
        break;
      case Effect::Kind::Release:
        release_now(e.entity);
        break;
      case Effect::Kind::Defer:
        e.fn(*this);
        break;
    }
  }
  flushing_ = false;
}

void App::release_now(EntityId id) {
  // Release observers get the value while it still exists, so the store's destroy() has to stay
  // last. Without a value they are skipped, but the registrations and the store's entry still go.
  if (void* value = store_->released_value(id)) run_subs(SubKind::Release, id, nullptr, value);
  // Registrations that target the released entity end with it.
  for (SubKind kind : {SubKind::Event, SubKind::Observe, SubKind::Release}) {
    auto it = subs_by_target_.find({kind, id});
    if (it == subs_by_target_.end()) continue;
    for (std::uint64_t sub : it->second) subs_.erase(sub);
    subs_by_target_.erase(it);
  }
  store_->destroy(id);
}

Subscription App::add_sub(SubKind kind, std::uint64_t target, const void* event_type, Callback fn) {
  const std::uint64_t id = next_sub_++;
  subs_.emplace(id, Sub{kind, target, event_type, std::make_shared<Callback>(std::move(fn))});
  subs_by_target_[{kind, target}].push_back(id);
  // The app may be gone when a subscription ends, so the weak pointer is tested before any member
  // is touched. Erasing nothing means the target's release or the window's closing already removed
  // the registration.
  return Subscription([this, alive = std::weak_ptr<int>(alive_), id, kind, target] {
    if (alive.expired()) return;
    if (subs_.erase(id) == 0) return;
    auto it = subs_by_target_.find({kind, target});
    if (it == subs_by_target_.end()) return;
    auto& ids = it->second;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    if (ids.empty()) subs_by_target_.erase(it);
  });
}

void App::run_subs(SubKind kind, std::uint64_t target, const void* event_type, void* arg) {
  auto it = subs_by_target_.find({kind, target});
  if (it == subs_by_target_.end()) return;
  // A copy: callbacks may subscribe or unsubscribe.
  const std::vector<std::uint64_t> ids = it->second;
  for (std::uint64_t id : ids) {
    auto sub = subs_.find(id);
    // Ids come from the copy, so one may have been removed by an earlier callback: with 4, 5 and 6
    // registered, if 4 cancels 5, only 4 and 6 run. A subscription added meanwhile waits for the
    // next round.
    if (sub == subs_.end() || sub->second.event_type != event_type) continue;
    auto fn = sub->second.fn;  // alive for the call even if it unsubscribes
    (*fn)(arg, *this);
  }
}

// ---- Tasks ----

void App::spawn_background(detail::UniqueFunction<void()> job) { pool_->submit(std::move(job)); }
unsigned App::background_threads() const { return pool_->size(); }

// ---- Windows ----

Result<Window*> App::add_window_begin(const WindowOptions& options) {
  // An id is used up even when the platform fails to open the window, so ids are not reused.
  const WindowId id = next_window_++;
  std::unique_ptr<Window> w(new Window(*this, id));
  auto platform_window = platform_->open_window(options, *w);
  if (!platform_window) return Result<Window*>::failure(std::move(platform_window).error());
  w->platform_ = std::move(platform_window.value());
  Window* window = w.get();
  windows_.push_back(std::move(w));
  return window;
}

Result<void> App::add_window_finish(Window& w, AnyEntity root, AnyElement (*render)(const AnyEntity&),
                                    bool focus) {
  w.root_ = std::move(root);
  w.render_root_ = render;
  // Only now: whatever the root view started (a pane's program) runs while
  // the GPU device is made, which takes the longest part of a start.
  if (auto attached = attach_renderer(w); !attached) {
    w.close();
    return attached;
  }
  w.refresh();
  if (focus) w.activate();
  return {};
}

std::vector<AnyWindowHandle> App::windows() const {
  std::vector<AnyWindowHandle> out;
  for (const auto& w : windows_)
    if (!w->closing_) out.emplace_back(w->id());
  return out;
}

Window* App::window(WindowId id) {
  for (auto& w : windows_)
    if (w->id() == id) return w.get();
  return nullptr;
}

Window* App::active_window() {
  for (auto& w : windows_)
    if (!w->closing_ && w->is_active()) return w.get();
  return nullptr;
}

Subscription App::observe_window(WindowEvent kind, WindowId window,
                                 std::function<void(Window&, App&)> f) {
  // Window id and event kind share one key: window 3 with Closed, whose value is 4, gives 3 * 256
  // + 4 = 772. window_event() and the clean-up in close_pending_windows() must pack it the same
  // way.
  const std::uint64_t target = (window << 8) | static_cast<std::uint64_t>(kind);
  return add_sub(SubKind::Window, target, nullptr, [f = std::move(f)](void* w, App& app) {
    f(*static_cast<Window*>(w), app);
  });
}

Subscription App::on_window_closed(std::function<void(WindowId, App&)> f) {
  return add_sub(SubKind::WindowClosed, 0, nullptr, [f = std::move(f)](void* id, App& app) {
    f(*static_cast<WindowId*>(id), app);
  });
}

void App::window_event(WindowEvent kind, Window& window) {
  const std::uint64_t target = (window.id() << 8) | static_cast<std::uint64_t>(kind);
  // Holds back the effects that observers queue until the last observer has run.
  ++update_depth_;
  run_subs(SubKind::Window, target, nullptr, &window);
  --update_depth_;
  flush_effects();
}

void App::close_pending_windows() {
  // A dispatch in progress may still be using a window, so closing waits; the ids stay queued and
  // run_once() tries again.
  if (dispatch_depth_ > 0) return;
  while (!closing_windows_.empty()) {
    const WindowId id = closing_windows_.front();
    closing_windows_.erase(closing_windows_.begin());
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [id](const auto& w) { return w->id() == id; });
    // An id can be queued twice, for instance by shut_down() after a close request; the second
    // finds no window and is skipped.
    if (it == windows_.end()) continue;
    // Out of the list before observers run, so window() no longer finds it, while the object
    // itself lives until the reset below.
    std::unique_ptr<Window> w = std::move(*it);
    windows_.erase(it);
    w->pending_timeout_.cancel();
    w->root_ = AnyEntity();
    // Keeps window_event() from flushing on its own: effects queued while closing, releases
    // included, run only after the window is destroyed.
    ++update_depth_;
    window_event(WindowEvent::Closed, *w);
    WindowId closed = id;
    run_subs(SubKind::WindowClosed, 0, nullptr, &closed);
    --update_depth_;
    // Observers of this window end with it.
    for (int k = 0; k <= static_cast<int>(WindowEvent::Closed); ++k) {
      // The loop ends at Closed, so that must remain the last enumerator, or observers of later
      // kinds would be left behind.
      auto sit = subs_by_target_.find({SubKind::Window, (id << 8) | static_cast<std::uint64_t>(k)});
      if (sit == subs_by_target_.end()) continue;
      for (std::uint64_t sub : sit->second) subs_.erase(sub);
      subs_by_target_.erase(sit);
    }
    w.reset();
    flush_effects();
  }
}

bool App::draw_dirty_windows() {
  bool drew = false;
  // By index, because drawing may run code that opens a window and grows the vector; the reference
  // is to the window itself, which does not move.
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    Window& w = *windows_[i];
    if (w.closing_ || !w.is_dirty()) continue;
    // While pacing holds the next frame back (output streaming in notifies
    // the window every few milliseconds), building it would be work thrown
    // away: it is built once, when it may be shown.
    if (w.frame_held_back()) continue;
    w.draw();
    drew = true;
  }
  return drew;
}

// ---- Actions ----

bool App::dispatch_global_action(const Action& action) {
  // Shared copies keep the handlers alive and the loop valid if one of them registers another.
  std::vector<std::shared_ptr<std::function<void(const Action&, App&)>>> handlers;
  for (const auto& g : global_actions_)
    if (g.type == action.type_id()) handlers.push_back(g.fn);
  bool handled = false;
  for (const auto& h : handlers) {
    // Cleared before each handler, so the chain stops at the first one that does not call
    // propagate().
    propagate_ = false;
    (*h)(action, *this);
    handled = true;
    if (!propagate_) break;
  }
  flush_effects();
  return handled;
}

void App::dispatch_action(const Action& action) {
  if (Window* w = active_window()) {
    w->dispatch_action_now(action);
  } else {
    dispatch_global_action(action);
  }
}

// ---- Run loop ----

void App::quit() {
  quit_ = true;
  // Wakes a loop that is blocked waiting, so it sees the flag without some other event.
  remote_->wake();
}

bool App::run_once() {
  base::check(std::this_thread::get_id() == ui_thread_, "run loop off the UI thread");
  bool any = false;
  for (auto& work : remote_->take()) {
    work();
    any = true;
  }
  flush_effects();
  // Timers go before tasks so that a task made ready by a timer can run in the same turn. The |=
  // form calls each step whatever the earlier ones returned.
  any |= executor_->fire_due_timers(clock_->now());
  any |= executor_->run_ready();
  flush_effects();
  if (!closing_windows_.empty()) {
    close_pending_windows();
    any = true;
  }
  any |= draw_dirty_windows();
  return any || executor_->has_work() || !effects_.empty();
}

}  // namespace ui
