#pragma once
// last_version.txt in the cache directory: the version that last ran, so a
// newer one can show its release notes once.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelta::app {

// Major, minor, patch.
using Version = std::array<std::uint64_t, 3>;

// Surrounding white space and leading "v"s removed, then three parts split
// at "." (the third is the whole rest), each beginning with ASCII digits
// whose run is its value; what follows the digits is ignored. "1.2.3-rc1" is
// 1.2.3, "1.2.3.4" is 1.2.3; "1.2", "1.x.3" and runs past 64 bits are none.
std::optional<Version> parse_version(std::string_view text);

// Reads the file at `path` (absent: none), writes `running` there unless it
// already holds it (trimmed), and tells whether the running version is newer
// than the one read: release notes are due. A first run, an equal or newer
// stored version or one that does not parse is not. Write failures are
// ignored.
bool update_last_version(const std::filesystem::path& path, std::string_view running);

}  // namespace zelta::app
