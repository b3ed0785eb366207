#pragma once
// Secrets from the kernel's random source: what a pane's shell marks its
// own reports with, so that program output cannot pass for them.

#include <cstddef>
#include <string>

#include "os/sys_result.hpp"

namespace os {

// `byte_count` bytes from getrandom(2) as lowercase hex (twice as many
// characters). Fails only where the call does (ENOSYS on a kernel without
// it); it waits for the pool once at boot and never after.
SysResult<std::string> random_hex(std::size_t byte_count);

}  // namespace os
