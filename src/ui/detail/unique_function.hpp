/*
 * Hides a callable of any fitting type behind a heap-allocated Base with one virtual call, so that
 * owners need to know only the signature.
 */
#pragma once
// A move-only std::function: tasks, posts and jobs own what they capture
// (channel payloads, results, handles) without having to be copyable.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ui::detail {

template <class Sig>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  // The first condition keeps a UniqueFunction argument out of this template, so a move takes over
  // impl_ instead of wrapping one function in another.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                              std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  UniqueFunction(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  // Needs a non-empty function, as there is no null test here.
  R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& fn) : f(std::move(fn)) {}
    explicit Impl(const F& fn) : f(fn) {}
    R call(Args... args) override { return std::invoke(f, std::forward<Args>(args)...); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace ui::detail
