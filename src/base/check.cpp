/*
 * Reports a broken invariant on stderr and aborts, so control never returns to the caller.
 */
#include "base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace base {

void fail(const char* why, const char* file, int line) {
  std::fprintf(stderr, "zelta: internal error at %s:%d: %s\n", file, line, why);
  std::fflush(stderr);
  std::abort();
}

}  // namespace base
