#pragma once
// Context<T>: what an update of an entity of type T gets besides the value.
// Included by app.hpp; also holds the template definitions that need the
// complete App.

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ui/app.hpp"

namespace ui {

namespace detail {
template <class F>
struct callable_args : callable_args<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct callable_args<R (C::*)(A...) const> {
  using type = std::tuple<A...>;
};
template <class C, class R, class... A>
struct callable_args<R (C::*)(A...)> {
  using type = std::tuple<A...>;
};
// The decayed type of argument I of a non-generic callable.
template <class F, std::size_t I>
using arg_t = std::decay_t<std::tuple_element_t<I, typename callable_args<std::decay_t<F>>::type>>;
}  // namespace detail

template <class T>
class Context {
 public:
  Context(App& app, EntityId id) : app_(&app), id_(id) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  App& app() const { return *app_; }
  operator App&() const { return *app_; }
  EntityId entity_id() const { return id_; }
  WeakEntity<T> weak_entity() const { return WeakEntity<T>(app_->store_, id_); }
  // Empty while the entity is still being built.
  std::optional<Entity<T>> entity() const { return weak_entity().upgrade(); }

  // Redraw the windows that show this entity; wake its observers.
  void notify() { app_->notify(id_); }
  // The same, saying whether the entity's content streams: output arriving
  // faster than anyone reads it, which the windows showing it draw in fewer
  // frames (Window::set_streaming).
  void notify_streaming(bool streaming) { app_->notify_streaming(id_, streaming); }
  // Delivered to subscribers after the outermost update returns, in order.
  template <class E>
  void emit(E event) {
    app_->emit(id_, detail::type_tag<E>(), std::make_shared<E>(std::move(event)));
  }

  // f(T&, const E&, Context<T>&) for each E that `emitter` emits. E is taken
  // from f's second parameter unless given.
  template <class E = void, class U, class F>
  Subscription subscribe(const Entity<U>& emitter, F f) {
    using Ev = std::conditional_t<std::is_void_v<E>, detail::arg_t<F, 1>, E>;
    return app_->add_sub(App::SubKind::Event, emitter.id(), detail::type_tag<Ev>(),
                         [weak = weak_entity(), f = std::move(f)](void* ev, App& app) {
                           weak.update(app, [&](T& self, Context<T>& cx) {
                             f(self, *static_cast<const Ev*>(ev), cx);
                           });
                         });
  }
  // f(T&, Context<T>&) whenever `other` notifies.
  template <class U, class F>
  Subscription observe(const Entity<U>& other, F f) {
    return app_->add_sub(App::SubKind::Observe, other.id(), nullptr,
                         [weak = weak_entity(), f = std::move(f)](void*, App& app) {
                           weak.update(app, [&](T& self, Context<T>& cx) { f(self, cx); });
                         });
  }
  // f(T&, U& released, Context<T>&) when `other` is released.
  template <class U, class F>
  Subscription observe_release(const Entity<U>& other, F f) {
    return app_->add_sub(App::SubKind::Release, other.id(), nullptr,
                         [weak = weak_entity(), f = std::move(f)](void* value, App& app) {
                           weak.update(app, [&](T& self, Context<T>& cx) {
                             f(self, *static_cast<U*>(value), cx);
                           });
                         });
  }
  // f(T&, Window&, Context<T>&) after the window's event of that kind.
  template <class F>
  Subscription observe_window(WindowEvent kind, Window& window, F f) {
    return app_->observe_window(kind, window.id(),
                                [weak = weak_entity(), f = std::move(f)](Window& w, App& app) {
                                  weak.update(app, [&](T& self, Context<T>& cx) { f(self, w, cx); });
                                });
  }

  // f(WeakEntity<T>, AsyncApp) -> Async<>.
  template <class F>
  Task spawn(F&& f) {
    return detail::spawn_task(*app_, std::forward<F>(f), weak_entity());
  }
  // f(T&, Context<T>&) after the current update and its effects.
  template <class F>
  void defer(F f) {
    app_->defer([weak = weak_entity(), f = std::move(f)](App& app) mutable { weak.update(app, f); });
  }
  // f(T&, Window&, Context<T>&) after the window's next frame.
  template <class F>
  void on_next_frame(Window& window, F f) {
    window.on_next_frame([weak = weak_entity(), f = std::move(f)](Window& w, App& app) mutable {
      weak.update(app, [&](T& self, Context<T>& cx) { f(self, w, cx); });
    });
  }
  // An element listener that holds this view weakly:
  // f(T&, const Event&, Window&, Context<T>&); does nothing once T is gone.
  template <class F>
  auto listener(F f) const {
    return [weak = weak_entity(), f = std::move(f)](const auto& event, Window& w, App& app) {
      weak.update(app, [&](T& self, Context<T>& cx) { f(self, event, w, cx); });
    };
  }

  template <class U, class F>
  Entity<U> new_entity(F&& build) {
    return app_->new_entity<U>(std::forward<F>(build));
  }
  FocusHandle focus_handle() const { return FocusHandle(); }

 private:
  App* app_;
  EntityId id_;
};

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
  const EntityId id = reserve_entity();
  ++update_depth_;
  T* value;
  {
    Context<T> cx(*this, id);
    value = new T(std::invoke(std::forward<F>(build), cx));
  }
  store_->fill(id, value, [](void* p) { delete static_cast<T*>(p); }, typeid(T));
  Entity<T> entity(store_, id);
  --update_depth_;
  flush_effects();
  return entity;
}

template <class E, class F>
Subscription App::observe_release(const Entity<E>& entity, F&& f) {
  return add_sub(SubKind::Release, entity.id(), nullptr,
                 [f = std::forward<F>(f)](void* value, App& app) { f(*static_cast<E*>(value), app); });
}

template <class E, class F>
Subscription App::subscribe(const Entity<E>& entity, F&& f) {
  using Ev = detail::arg_t<F, 0>;
  return add_sub(SubKind::Event, entity.id(), detail::type_tag<Ev>(),
                 [f = std::forward<F>(f)](void* ev, App& app) { f(*static_cast<const Ev*>(ev), app); });
}

template <class A, class F>
void App::on_action(F&& f) {
  global_actions_.push_back(
      {action_type_id<A>(),
       std::make_shared<std::function<void(const Action&, App&)>>(
           [f = std::forward<F>(f)](const Action& a, App& app) { f(static_cast<const A&>(a), app); })});
}

template <class T, class F>
Result<WindowHandle<T>> App::open_window(const WindowOptions& options, F&& build_root) {
  static_assert(View<T>, "a window's root view needs AnyElement render(Window&, Context<T>&)");
  auto begun = add_window_begin(options);
  if (!begun) return Result<WindowHandle<T>>::failure(std::move(begun).error());
  Window& window = **begun;
  const WindowId id = window.id();
  Entity<T> root = std::invoke(std::forward<F>(build_root), window, *this);
  auto finished = add_window_finish(
      window, std::move(root),
      [](const AnyEntity& e) -> AnyElement { return AnyElement(*e.downcast<T>()); },
      options.focus);
  if (!finished) return Result<WindowHandle<T>>::failure(std::move(finished).error());
  return WindowHandle<T>(id);
}

template <class T>
template <class F>
auto WindowHandle<T>::update(App& app, F&& f) const {
  using R = std::invoke_result_t<F, T&, Window&, Context<T>&>;
  Window* w = app.window(id_);
  std::optional<Entity<T>> root;
  if (w != nullptr) root = w->root_view().template downcast<T>();
  if constexpr (std::is_void_v<R>) {
    if (!root) return false;
    root->update(app, [&](T& v, Context<T>& cx) { f(v, *w, cx); });
    return true;
  } else {
    if (!root) return std::optional<R>();
    return std::optional<R>(root->update(app, [&](T& v, Context<T>& cx) { return f(v, *w, cx); }));
  }
}

template <class T>
std::optional<Entity<T>> WindowHandle<T>::root(App& app) const {
  Window* w = app.window(id_);
  if (w == nullptr) return std::nullopt;
  return w->root_view().template downcast<T>();
}

template <class T>
std::optional<WindowHandle<T>> AnyWindowHandle::downcast(App& app) const {
  Window* w = app.window(id_);
  if (w == nullptr || !w->root_view().template downcast<T>()) return std::nullopt;
  return WindowHandle<T>(id_);
}

template <class V>
LayoutId ViewElement<V>::request_layout(Window& window, App& app) {
  window.mark_view(view_.id());
  child_ = view_.update(app, [&](V& v, Context<V>& cx) { return AnyElement(v.render(window, cx)); });
  return child_.request_layout(window, app);
}

}  // namespace ui
