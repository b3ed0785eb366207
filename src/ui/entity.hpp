#pragma once
// Handles to views and models held by the application.
//
// Entity<T> is strong and reference-counted; WeakEntity<T> upgrades to an
// optional strong one. Children hold parents weakly, tasks and listeners hold
// weak handles, so dropping a window's root view frees the whole tree.
// Handles are UI-thread only.
//
//   auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
//   counter.update(app, [](Counter& c, Context<Counter>& cx) { ++c.n; cx.notify(); });
//   int n = counter.read(app).n;
//
// Updating (or reading) an entity inside its own update is a bug and ends
// the process with a message.

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "ui/detail/entity_store.hpp"

namespace ui {

class App;
template <class T>
class Context;
template <class T>
class Entity;
template <class T>
class WeakEntity;

namespace detail {
EntityStore& store_of(App& app);
void begin_update(App& app);
void end_update(App& app);
}  // namespace detail

class AnyEntity {
 public:
  AnyEntity() = default;
  AnyEntity(const AnyEntity& o) : store_(o.store_), id_(o.id_) {
    if (store_) store_->retain_strong(id_);
  }
  AnyEntity(AnyEntity&& o) noexcept
      : store_(std::exchange(o.store_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  AnyEntity& operator=(AnyEntity o) noexcept {
    std::swap(store_, o.store_);
    std::swap(id_, o.id_);
    return *this;
  }
  ~AnyEntity() {
    if (store_) store_->release_strong(id_);
  }

  EntityId id() const { return id_; }
  explicit operator bool() const { return store_ != nullptr; }
  const std::type_info* type() const { return store_ ? store_->type_of(id_) : nullptr; }

  template <class T>
  std::optional<Entity<T>> downcast() const {
    if (!store_ || *store_->type_of(id_) != typeid(T)) return std::nullopt;
    store_->retain_strong(id_);
    return Entity<T>(store_, id_);
  }

  friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.id_ == b.id_; }

 protected:
  // Adopts a strong count the caller already took.
  AnyEntity(detail::EntityStore* store, EntityId id) : store_(store), id_(id) {}
  detail::EntityStore* store_ = nullptr;
  EntityId id_ = 0;
};

template <class T>
class Entity : public AnyEntity {
 public:
  using value_type_tag = T;
  Entity() = default;

  WeakEntity<T> downgrade() const { return WeakEntity<T>(store_, id_); }

  const T& read(App&) const { return *static_cast<const T*>(store_->read(id_, typeid(T))); }

  // f(T&, Context<T>&); events and releases it causes are delivered when the
  // outermost update returns.
  template <class F>
  decltype(auto) update(App& app, F&& f) const {
    T& value = *static_cast<T*>(store_->lease(id_, typeid(T)));
    detail::begin_update(app);
    struct End {
      App& app;
      detail::EntityStore* store;
      EntityId id;
      ~End() {
        store->unlease(id);
        detail::end_update(app);
      }
    } end{app, store_, id_};
    Context<T> cx(app, id_);
    return std::invoke(std::forward<F>(f), value, cx);
  }

 private:
  friend class AnyEntity;
  friend class WeakEntity<T>;
  friend class App;
  Entity(detail::EntityStore* store, EntityId id) : AnyEntity(store, id) {}
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  WeakEntity(const WeakEntity& o) : store_(o.store_), id_(o.id_) {
    if (store_) store_->retain_weak(id_);
  }
  WeakEntity(WeakEntity&& o) noexcept
      : store_(std::exchange(o.store_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  WeakEntity& operator=(WeakEntity o) noexcept {
    std::swap(store_, o.store_);
    std::swap(id_, o.id_);
    return *this;
  }
  ~WeakEntity() {
    if (store_) store_->release_weak(id_);
  }

  EntityId id() const { return id_; }

  std::optional<Entity<T>> upgrade() const {
    if (!store_ || !store_->try_upgrade(id_)) return std::nullopt;
    return Entity<T>(store_, id_);
  }

  // Runs f(T&, Context<T>&) when the entity is still alive. Gives f's result
  // as an optional (a bool for void): empty when the entity is gone.
  template <class F>
  auto update(App& app, F&& f) const {
    using R = std::invoke_result_t<F, T&, Context<T>&>;
    auto strong = upgrade();
    if constexpr (std::is_void_v<R>) {
      if (!strong) return false;
      strong->update(app, std::forward<F>(f));
      return true;
    } else {
      if (!strong) return std::optional<R>();
      return std::optional<R>(strong->update(app, std::forward<F>(f)));
    }
  }

 private:
  friend class Entity<T>;
  template <class U>
  friend class Context;
  WeakEntity(detail::EntityStore* store, EntityId id) : store_(store), id_(id) {
    if (store_) store_->retain_weak(id_);
  }
  detail::EntityStore* store_ = nullptr;
  EntityId id_ = 0;
};

}  // namespace ui
