#pragma once
// Elements: what a view's render() returns, rebuilt every frame.
//
// A frame runs three passes over the tree: request_layout (each element adds
// its layout node, children first), prepaint (bounds are known: hitboxes and
// element state), paint (scene primitives, listeners, key contexts).
//
// A view is an entity whose type has
//   AnyElement render(Window&, Context<Self>&);
// An Entity<V> of such a type is itself an element: laying it out renders
// the view (inside an update of it).

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "ui/entity.hpp"
#include "ui/geometry.hpp"
#include "ui/layout.hpp"

namespace ui {

class App;
class Window;
class AnyElement;

class Element {
 public:
  virtual ~Element() = default;
  virtual LayoutId request_layout(Window& window, App& app) = 0;
  virtual void prepaint(Bounds, Window&, App&) {}
  virtual void paint(Bounds bounds, Window& window, App& app) = 0;
};

template <class V>
concept View = requires(V& v, Window& w, Context<V>& cx) {
  { v.render(w, cx) } -> std::convertible_to<AnyElement>;
};

class AnyElement {
 public:
  AnyElement() = default;
  template <class E>
    requires std::derived_from<std::decay_t<E>, Element>
  AnyElement(E&& element) : element_(std::make_unique<std::decay_t<E>>(std::forward<E>(element))) {}
  template <class V>
  AnyElement(const Entity<V>& view);

  explicit operator bool() const { return element_ != nullptr; }
  LayoutId request_layout(Window& window, App& app);
  void prepaint(Window& window, App& app);
  void paint(Window& window, App& app);
  // Valid from prepaint on.
  Bounds bounds() const { return bounds_; }

 private:
  std::unique_ptr<Element> element_;
  LayoutId layout_ = 0;
  Bounds bounds_;
};

template <class V>
class ViewElement final : public Element {
 public:
  explicit ViewElement(Entity<V> view) : view_(std::move(view)) {}
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds, Window& window, App& app) override { child_.prepaint(window, app); }
  void paint(Bounds, Window& window, App& app) override { child_.paint(window, app); }

 private:
  Entity<V> view_;
  AnyElement child_;
};

template <class V>
AnyElement::AnyElement(const Entity<V>& view) : element_(std::make_unique<ViewElement<V>>(view)) {}

}  // namespace ui
