#pragma once
// Elements: what a view's render() returns, rebuilt every frame.
//
// A view is an entity whose type has
//   AnyElement render(Window&, Context<Self>&);
// An Entity<V> of such a type is itself an element: painting it renders the
// view (inside an update of it) and paints what came back.

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "ui/entity.hpp"

namespace ui {

class App;
class Window;
class AnyElement;

class Element {
 public:
  virtual ~Element() = default;
  // Registers listeners, contexts and focus targets with the window, and
  // paints.
  virtual void paint(Window& window, App& app) = 0;
};

template <class V>
concept View = requires(V& v, Window& w, Context<V>& cx) {
  { v.render(w, cx) } -> std::convertible_to<AnyElement>;
};

template <class V>
class ViewElement final : public Element {
 public:
  explicit ViewElement(Entity<V> view) : view_(std::move(view)) {}
  void paint(Window& window, App& app) override;

 private:
  Entity<V> view_;
};

class AnyElement {
 public:
  AnyElement() = default;
  template <class E>
    requires std::derived_from<std::decay_t<E>, Element>
  AnyElement(E&& element) : element_(std::make_unique<std::decay_t<E>>(std::forward<E>(element))) {}
  template <class V>
  AnyElement(const Entity<V>& view) : element_(std::make_unique<ViewElement<V>>(view)) {}

  explicit operator bool() const { return element_ != nullptr; }
  void paint(Window& window, App& app) {
    if (element_) element_->paint(window, app);
  }

 private:
  std::unique_ptr<Element> element_;
};

}  // namespace ui
