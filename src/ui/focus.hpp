#pragma once
// Keyboard focus targets. A FocusHandle is reference-counted; an element
// ties it to itself with track_focus() while it renders, and the window's
// focus path runs from the root element to that element. When the last copy
// of a handle goes, a window that had it focused has no focus.

#include <cstdint>
#include <memory>

namespace ui {

class Window;
using FocusId = std::uint64_t;

namespace detail {
struct FocusCell {
  FocusId id;
};
}  // namespace detail

class FocusHandle {
 public:
  // A new, distinct focus target.
  FocusHandle();

  FocusId id() const { return cell_->id; }
  // The handle itself is the focused one.
  bool is_focused(const Window& window) const;
  // The focused element is this handle's element or inside it.
  bool contains_focused(const Window& window) const;
  void focus(Window& window) const;

  friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id() == b.id(); }

 private:
  friend class Window;
  std::shared_ptr<detail::FocusCell> cell_;
};

}  // namespace ui
