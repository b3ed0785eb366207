#pragma once
// A value that differs between any two types: identity of event and drag
// payload types without RTTI lookups.

namespace ui::detail {

template <class T>
const void* type_tag() {
  static const char tag = 0;
  return &tag;
}

}  // namespace ui::detail
