#pragma once
// Internal invariants. A broken invariant is a bug in Zelta, never bad input:
// input from outside (pty bytes, config, images, saved state) is capped,
// clamped or dropped before it could reach one of these.

namespace base {

// Prints "zelta: internal error at FILE:LINE: WHY" to stderr and aborts.
[[noreturn, gnu::cold]] void fail(const char* why, const char* file, int line);

inline void check(bool cond, const char* why, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
  if (!cond) [[unlikely]]
    fail(why, file, line);
}

}  // namespace base
