#pragma once
// A value or the reason it could not be had. Reading failures are values:
// bad configuration never throws and never aborts.

#include <string>
#include <utility>
#include <variant>

#include "config/toml/document.hpp"

namespace config {

// A failure while reading the document: the message and where it arose.
struct ReadError {
  std::string message;
  toml::Position pos;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class E>
struct Failure {
  E error;
};
template <class E>
Failure(E) -> Failure<E>;

template <class T, class E = ReadError>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace config
