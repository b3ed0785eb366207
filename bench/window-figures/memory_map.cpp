/*
 * Turns the smaps text of a process into a table of resident memory by purpose. The text is parsed
 * into mappings in the order given, then each mapping is added to one row, chosen by its path or,
 * for anonymous memory, by its permissions, its address and the mapping just before it. That last
 * test needs the list in address order, as the kernel writes it.
 */
#include "memory_map.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

namespace fs = std::filesystem;

// glibc gives each extra malloc arena a heap of its own, reserved 64 MiB at
// a time and aligned to its size (HEAP_MAX_SIZE on 64-bit systems).
constexpr std::uint64_t arena_heap_bytes = std::uint64_t{64} << 20;
// A thread's stack sits right above its guard page(s): an inaccessible
// anonymous mapping, far smaller than the 64 MiB an arena leaves reserved.
constexpr std::uint64_t max_guard_bytes = std::uint64_t{1} << 20;

// The end is exclusive, so two mappings touch when one's end equals the next one's begin. The
// sizes stay 0 until the lines below the header fill them in.
struct Mapping {
  std::uint64_t begin = 0, end = 0;
  std::string perms;
  std::string path;  // empty for anonymous memory
  long rss_kib = 0, anon_kib = 0;
};

// Reads digits without a 0x prefix and stops at the first other character; text with no hex digit
// gives 0.
std::uint64_t hex(std::string_view s) {
  std::uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return v;
}

std::vector<Mapping> parse(std::string_view smaps) {
  std::vector<Mapping> out;
  std::istringstream in{std::string(smaps)};
  for (std::string line; std::getline(in, line);) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    // In "7f00-7f10 r--p 0 08:01 5" the dash is at 4, the first space at 9 and the colon later, so
    // it is a header.
    const bool header = dash != std::string::npos && space != std::string::npos && dash < space &&
                        line.find(':') > space;  // "Rss:" lines have their colon before any space
    if (header) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      // Takes the rest of the line, so a path with spaces stays whole; with nothing left, path
      // stays empty, which marks anonymous memory.
      std::getline(fields >> std::ws, path);
      Mapping m;
      m.begin = hex(std::string_view(range).substr(0, dash));
      m.end = hex(std::string_view(range).substr(dash + 1));
      m.perms = perms;
      m.path = path;
      out.push_back(std::move(m));
      continue;
    }
    if (out.empty()) continue;
    // atol skips the padding and stops before the unit: "Rss:   132 kB" gives 132.
    auto value = [&](std::string_view key) -> long { return std::atol(line.c_str() + key.size()); };
    if (line.rfind("Rss:", 0) == 0) out.back().rss_kib = value("Rss:");
    if (line.rfind("Anonymous:", 0) == 0) out.back().anon_kib = value("Anonymous:");
  }
  return out;
}

bool anonymous(const Mapping& m) { return m.path.empty(); }
bool shared_memory(const Mapping& m) {
  return m.path.rfind("/SYSV", 0) == 0 || m.path.rfind("/memfd:", 0) == 0 || m.path.rfind("/dev/shm/", 0) == 0;
}

}  // namespace

std::vector<MemoryPart> memory_parts(std::string_view smaps, const fs::path& binary) {
  const std::vector<Mapping> maps = parse(smaps);
  if (maps.empty()) return {};
  const std::string self = binary.string();
  const std::string self_name = binary.filename().string();

  // Fixed rows first, so two readings line up; each Vulkan driver file the
  // loader opened gets a row of its own after them.
  std::vector<MemoryPart> parts;
  // These names must match the ones passed to add below letter for letter, or a second row would
  // appear at the end.
  for (const char* name : {"LLVM (the software driver's compiler)", "zelta (code, embedded fonts, data)",
                           "other shared libraries", "frame shared with the X server",
                           "main heap ([heap])", "malloc arenas of other threads", "thread stacks",
                           "other anonymous (large blocks, driver memory)"})
    parts.push_back({name});
  auto add = [&](const std::string& name, const Mapping& m) {
    auto it = std::find_if(parts.begin(), parts.end(), [&](const MemoryPart& p) { return p.name == name; });
    if (it == parts.end()) it = parts.insert(parts.end(), MemoryPart{name});
    it->rss_kib += m.rss_kib;
    it->anon_kib += m.anon_kib;
    ++it->mappings;
  };

  for (std::size_t i = 0; i < maps.size(); ++i) {
    const Mapping& m = maps[i];
    if (m.path == "[heap]") {
      add("main heap ([heap])", m);
    } else if (m.path == "[stack]") {
      add("thread stacks", m);
    } else if (!m.path.empty() && m.path.front() == '[') {
      add("other anonymous (large blocks, driver memory)", m);  // vdso, vvar, vsyscall
    } else if (shared_memory(m)) {
      add("frame shared with the X server", m);
    } else if (anonymous(m)) {
      const Mapping* below = i > 0 ? &maps[i - 1] : nullptr;
      // A 4 KiB "---p" mapping ending where this one begins marks a stack; a 60 MiB one is too
      // large to be a guard.
      const bool guarded = below != nullptr && anonymous(*below) && below->end == m.begin &&
                           below->perms.rfind("---", 0) == 0 && below->end - below->begin <= max_guard_bytes;
      if (m.perms.rfind("---", 0) == 0) {
        // Tested before the guard, so an arena heap is still counted as one when a small
        // inaccessible mapping lies right below it.
        add("other anonymous (large blocks, driver memory)", m);  // reserved, never resident
      } else if (m.begin % arena_heap_bytes == 0) {
        add("malloc arenas of other threads", m);
      } else if (guarded) {
        add("thread stacks", m);
      } else {
        add("other anonymous (large blocks, driver memory)", m);
      }
    } else if (m.path == self || fs::path(m.path).filename() == self_name) {
      add("zelta (code, embedded fonts, data)", m);
    } else if (m.path.find("libLLVM") != std::string::npos) {
      add("LLVM (the software driver's compiler)", m);
    } else if (const std::string file = fs::path(m.path).filename().string(); file.rfind("libvulkan_", 0) == 0) {
      add("Vulkan driver " + file, m);
    } else {
      add("other shared libraries", m);
    }
  }
  return parts;
}

// If smaps cannot be read the text is empty and so is the result, on which print_parts leaves out
// its table.
std::vector<MemoryPart> memory_parts_of(pid_t pid, const fs::path& binary) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::stringstream text;
  text << in.rdbuf();
  return memory_parts(text.str(), binary);
}

}  // namespace bench
