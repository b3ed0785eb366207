#pragma once
// A registration (event subscription, observer, listener) that ends when
// this object is dropped. Safe to drop after the application is gone.

#include <utility>

#include "ui/detail/unique_function.hpp"

namespace ui {

class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(detail::UniqueFunction<void()> unsubscribe)
      : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(Subscription&& o) noexcept : unsubscribe_(std::move(o.unsubscribe_)) {
    o.unsubscribe_ = {};
  }
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      unsubscribe_ = std::move(o.unsubscribe_);
      o.unsubscribe_ = {};
    }
    return *this;
  }
  ~Subscription() { reset(); }

  // Keeps the registration for as long as its target lives.
  void detach() { unsubscribe_ = {}; }
  void reset() {
    if (unsubscribe_) {
      auto f = std::move(unsubscribe_);
      unsubscribe_ = {};
      f();
    }
  }

 private:
  detail::UniqueFunction<void()> unsubscribe_;
};

}  // namespace ui
