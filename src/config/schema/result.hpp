#pragma once
// A value or the reason it could not be had. Reading failures are values:
// bad configuration never throws and never aborts.

#include <string>

#include "base/result.hpp"
#include "config/toml/document.hpp"

namespace config {

// A failure while reading the document: the message and where it arose.
struct ReadError {
  std::string message;
  toml::Position pos;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

using base::Failure;

template <class T, class E = ReadError>
using Result = base::Result<T, E>;

}  // namespace config
