#pragma once
// The tree of key contexts, focus targets and keyboard/action listeners that
// the elements of one frame register while they paint. Rebuilt every frame;
// listeners are shared so a dispatch keeps them alive to its end even when
// a listener causes a redraw.

#include <functional>
#include <memory>
#include <vector>

#include "ui/action.hpp"
#include "ui/focus.hpp"
#include "ui/input.hpp"
#include "ui/key_context.hpp"

namespace ui {
class App;
class Window;

using ActionListener = std::function<void(const Action&, Window&, App&)>;
using KeyDownListener = std::function<void(const KeyDownEvent&, Window&, App&)>;

namespace detail {

struct DispatchNode {
  int parent = -1;
  KeyContext context;
  FocusId focus = 0;
  struct OnAction {
    ActionTypeId type;
    DispatchPhase phase;
    std::shared_ptr<ActionListener> fn;
  };
  struct OnKeyDown {
    DispatchPhase phase;
    std::shared_ptr<KeyDownListener> fn;
  };
  std::vector<OnAction> actions;
  std::vector<OnKeyDown> key_down;
};

class DispatchTree {
 public:
  void clear() {
    nodes_.clear();
    stack_.clear();
    key_grab_.reset();
  }
  void push() {
    DispatchNode node;
    node.parent = stack_.empty() ? -1 : stack_.back();
    nodes_.push_back(std::move(node));
    stack_.push_back(static_cast<int>(nodes_.size()) - 1);
  }
  void pop() { stack_.pop_back(); }
  bool building() const { return !stack_.empty(); }
  DispatchNode& current() { return nodes_[static_cast<std::size_t>(stack_.back())]; }

  int node_of(FocusId focus) const {
    if (focus == 0) return -1;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].focus == focus) return static_cast<int>(i);
    return -1;
  }
  // Root first. Without a focused node the path ends at the root view's
  // outermost node, so the root view still hears actions and keys.
  std::vector<int> path_to(int node) const {
    std::vector<int> path;
    if (nodes_.empty()) return path;
    if (node < 0) node = nodes_.size() > 1 && nodes_[1].parent == 0 ? 1 : 0;
    for (int n = node; n >= 0; n = nodes_[static_cast<std::size_t>(n)].parent)
      path.push_back(n);
    return {path.rbegin(), path.rend()};
  }
  bool is_ancestor(int ancestor, int node) const {
    for (int n = node; n >= 0; n = nodes_[static_cast<std::size_t>(n)].parent)
      if (n == ancestor) return true;
    return false;
  }
  const DispatchNode& node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
  bool empty() const { return nodes_.empty(); }
  // The last one painted holds the keyboard: it lies on top.
  void grab_keys(std::shared_ptr<KeyDownListener> fn) { key_grab_ = std::move(fn); }
  const std::shared_ptr<KeyDownListener>& key_grab() const { return key_grab_; }

 private:
  std::vector<DispatchNode> nodes_;
  std::vector<int> stack_;
  std::shared_ptr<KeyDownListener> key_grab_;
};

}  // namespace detail
}  // namespace ui
