#pragma once
// div(): the box element. Builder calls take and return the element by
// value, so `d = std::move(d).child(x)` is safe. For now it carries what keyboard dispatch needs:
// children, a key context, a focus target and key and action listeners.
//
//   return div()
//       .key_context("Terminal")
//       .track_focus(focus_)
//       .on_action<Copy>(cx.listener([](Pane& p, const Copy&, Window&, Context<Pane>&) { ... }))
//       .child(std::move(body));

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/action.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/input.hpp"
#include "ui/key_context.hpp"

namespace ui {

class Div final : public Element {
 public:
  Div key_context(std::string_view context) && {
    context_ = KeyContext::parse(context);
    return std::move(*this);
  }
  Div track_focus(const FocusHandle& handle) && {
    focus_ = handle;
    return std::move(*this);
  }
  // f(const A&, Window&, App&). The first listener on the way out from the
  // focused element takes the action unless it calls app.propagate().
  template <class A, class F>
  Div on_action(F f) && {
    return std::move(*this).add_action<A>(DispatchPhase::Bubble, std::move(f));
  }
  template <class A, class F>
  Div capture_action(F f) && {
    return std::move(*this).add_action<A>(DispatchPhase::Capture, std::move(f));
  }
  // f(const KeyDownEvent&, Window&, App&); app.stop_propagation() ends it.
  template <class F>
  Div on_key_down(F f) && {
    key_down_.push_back({DispatchPhase::Bubble, std::move(f)});
    return std::move(*this);
  }
  template <class F>
  Div capture_key_down(F f) && {
    key_down_.push_back({DispatchPhase::Capture, std::move(f)});
    return std::move(*this);
  }
  Div child(AnyElement element) && {
    children_.push_back(std::move(element));
    return std::move(*this);
  }
  Div children(std::vector<AnyElement> elements) && {
    for (auto& e : elements) children_.push_back(std::move(e));
    return std::move(*this);
  }

  void paint(Window& window, App& app) override;

 private:
  template <class A, class F>
  Div add_action(DispatchPhase phase, F f) && {
    actions_.push_back({action_type_id<A>(), phase,
                        [f = std::move(f)](const Action& a, Window& w, App& app) {
                          f(static_cast<const A&>(a), w, app);
                        }});
    return std::move(*this);
  }
  struct OnAction {
    ActionTypeId type;
    DispatchPhase phase;
    std::function<void(const Action&, Window&, App&)> fn;
  };
  struct OnKeyDown {
    DispatchPhase phase;
    std::function<void(const KeyDownEvent&, Window&, App&)> fn;
  };
  KeyContext context_;
  std::optional<FocusHandle> focus_;
  std::vector<OnAction> actions_;
  std::vector<OnKeyDown> key_down_;
  std::vector<AnyElement> children_;
};

inline Div div() { return Div(); }

}  // namespace ui
