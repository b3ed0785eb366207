#pragma once
// <xcb/xkb.h> names a struct member `explicit`, a C++ keyword; rename it for
// the length of the include.

#include <xcb/xcb.h>

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
