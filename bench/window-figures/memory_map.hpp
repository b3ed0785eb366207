#pragma once
// What a process's resident memory is made of, read from the mappings in
// /proc/PID/smaps: the software Vulkan driver's compiler, each Vulkan
// driver the loader opened, the program itself (code, embedded fonts), the
// other libraries, the frame shared with the X server, thread stacks, the
// arenas malloc makes for threads, the main heap and other anonymous
// memory (large allocations, the driver's images and pipelines).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct MemoryPart {
  std::string name;
  long rss_kib = 0;
  long anon_kib = 0;  // of rss_kib: private copies (relocations in a library, or plain anonymous memory)
  int mappings = 0;
};

// The parts in a fixed order, largest libraries first; empty when smaps
// cannot be read. `binary` is the program's own file.
std::vector<MemoryPart> memory_parts(std::string_view smaps, const std::filesystem::path& binary);
std::vector<MemoryPart> memory_parts_of(pid_t pid, const std::filesystem::path& binary);

}  // namespace bench
