/*
 * Reads version texts as three numbers and keeps the last run version in a small file, to tell
 * when a newer one starts. The stored text is read before it is replaced, as the comparison needs
 * the old value. Both texts are then parsed the same way, and if either fails the answer is no.
 */
#include "app/last_version.hpp"

#include <charconv>
#include <fstream>
#include <system_error>

#include "base/ascii.hpp"
#include "os/atomic_file.hpp"

namespace zelta::app {
namespace {

// Long enough for any version text; a larger file is read only this far.
constexpr std::size_t max_version_file = 4096;

std::optional<std::uint64_t> leading_number(std::string_view part) {
  std::size_t digits = 0;
  while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + digits, value);
  // A run past 64 bits, such as 18446744073709551616, makes from_chars report an error and gives
  // none rather than a wrapped value.
  if (ec != std::errc() || end != part.data() + digits) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  text = base::trim(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  Version out{};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view part = text;
    // The first two parts must end at a dot: "1.2" yields 1, then finds no dot in "2" and fails.
    if (i < 2) {
      const std::size_t dot = text.find('.');
      if (dot == std::string_view::npos) return std::nullopt;
      part = text.substr(0, dot);
      text.remove_prefix(dot + 1);
    }
    const auto value = leading_number(part);
    if (!value) return std::nullopt;
    out[i] = *value;
  }
  return out;
}

bool update_last_version(const std::filesystem::path& path, std::string_view running) {
  std::optional<std::string> stored;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string text(max_version_file, '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      // Cut to the bytes actually read, or the zero padding would become part of the stored text.
      text.resize(static_cast<std::size_t>(in.gcount()));
      stored = std::move(text);
    }
  }
  if (stored && base::trim(*stored) == running) return false;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Replaced, not written in place: whatever stands there (a FIFO would
  // hold the start for ever) is not opened.
  [[maybe_unused]] auto written = os::write_file_atomically(path, running, {.mode = std::nullopt, .durable = false});
  if (!stored) return false;
  const auto old = parse_version(*stored);
  const auto now = parse_version(running);
  // Arrays compare element by element as numbers, so 1.10.0 is newer than 1.9.9.
  return old && now && *now > *old;
}

}  // namespace zelta::app
