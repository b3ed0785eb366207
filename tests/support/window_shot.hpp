#pragma once
// A screenshot of one X window, for the window tests: xwd writes it, convert
// turns it into a PPM, and the shared reader loads it.

#include <filesystem>
#include <optional>
#include <string>

#include "support/shot.hpp"
#include "support/xvfb.hpp"

namespace zelta::test {

// The window's pixels, with the xwd and PPM files left at the given paths
// (a test may keep the xwd as a PNG); none when a tool failed.
inline std::optional<Shot> shoot_window(const std::string& display, const std::string& window,
                                        const std::filesystem::path& xwd, const std::filesystem::path& ppm) {
  if (run_on(display, {"sh", "-c", "xwd -silent -id " + window + " > " + xwd.string()}) != 0) return std::nullopt;
  if (run_on(display, {"convert", "xwd:" + xwd.string(), "-depth", "8", "ppm:" + ppm.string()}) != 0)
    return std::nullopt;
  return read_ppm(ppm);
}

}  // namespace zelta::test
