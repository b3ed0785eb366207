#pragma once
// A value or a message for the user. Failures that are not bugs travel as
// values; the message is shown as it is.

#include <string>

#include "base/result.hpp"

namespace ui {

template <class T>
using Result = base::Result<T, std::string>;

}  // namespace ui
