#pragma once
// A value, or the reason it could not be had: the one shape of a failure that
// is not a bug (a file that will not open, a config value of the wrong type, a
// pattern that does not compile). Libraries keep their own error type and name
// the result after it (os::SysResult<T> is Result<T, SysError>).
//
// Reading the value of a failure, or the error of a success, is a bug in
// Zelta: it ends the process through base::check instead of reading garbage.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/check.hpp"

namespace base {

// A failure on its way into a Result: `return base::Failure{error};`. Any
// error that E can be built from will do (Failure{"text"} for a std::string).
template <class E>
struct Failure {
  // A constructor, not an aggregate: Failure(x) must compile under clang 14,
  // which has no parenthesised aggregate initialisation.
  explicit Failure(E e) : error(std::move(e)) {}
  E error;
};
template <class E>
Failure(E) -> Failure<E>;

namespace detail {
// A bare E converts to a Result only where it cannot be taken for a value:
// `return SysError{...};` reads well, but in Result<std::string, std::string>
// only Failure says which of the two is meant.
template <class T, class E>
inline constexpr bool bare_error_converts =
    !std::is_convertible_v<const E&, T> && !std::is_convertible_v<const T&, E>;
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T> && !std::is_reference_v<E>, "hold values, not references");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
    requires std::is_constructible_v<E, F>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}
  template <class G>
    requires(std::is_same_v<G, E> && detail::bare_error_converts<T, E>)
  Result(G error) : state_(std::in_place_index<1>, std::move(error)) {}
  static Result failure(E error) { return Result(Failure<E>{std::move(error)}); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // value() names the caller in the failure message; * and -> cannot take
  // the extra arguments and name this file.
  T& value(const char* file = __builtin_FILE(), int line = __builtin_LINE()) & {
    check(ok(), "value of a failed Result", file, line);
    return *std::get_if<0>(&state_);
  }
  const T& value(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const& {
    check(ok(), "value of a failed Result", file, line);
    return *std::get_if<0>(&state_);
  }
  T&& value(const char* file = __builtin_FILE(), int line = __builtin_LINE()) && {
    check(ok(), "value of a failed Result", file, line);
    return std::move(*std::get_if<0>(&state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const& {
    check(!ok(), "error of a successful Result", file, line);
    return *std::get_if<1>(&state_);
  }
  E&& error(const char* file = __builtin_FILE(), int line = __builtin_LINE()) && {
    check(!ok(), "error of a successful Result", file, line);
    return std::move(*std::get_if<1>(&state_));
  }

 private:
  std::variant<T, E> state_;
};

// Success carries nothing: `return {};`. With no value to take it for,
// anything that converts to E is an error (`return "cannot write";`).
template <class E>
class [[nodiscard]] Result<void, E> {
  static_assert(!std::is_reference_v<E>, "hold values, not references");

 public:
  Result() = default;
  template <class F>
    requires std::is_constructible_v<E, F>
  Result(Failure<F> failure) : error_(std::in_place, std::move(failure.error)) {}
  template <class G>
    requires std::is_convertible_v<G, E>
  Result(G&& error) : error_(std::in_place, std::forward<G>(error)) {}
  static Result failure(E error) { return Result(Failure<E>{std::move(error)}); }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // For generic code and for saying "this cannot fail here".
  void value(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
    check(ok(), "value of a failed Result", file, line);
  }

  const E& error(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const& {
    check(!ok(), "error of a successful Result", file, line);
    return *error_;
  }
  E&& error(const char* file = __builtin_FILE(), int line = __builtin_LINE()) && {
    check(!ok(), "error of a successful Result", file, line);
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

}  // namespace base
