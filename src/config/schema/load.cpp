/*
 * Finds, reads, parses and validates config.toml, falling back to the defaults when no usable
 * configuration comes out. load_config_at drives the sequence: text first, then parse_config, then
 * validate_config, and the first-run file only when the text could not be read. Outcomes worth
 * telling the user travel in LoadedConfig::message; other read failures stay silent.
 */
#include "config/schema/load.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "config/schema/first_run.hpp"
#include "config/schema/validate.hpp"
#include "config/toml/error_text.hpp"
#include "os/atomic_file.hpp"
#include "os/cache_dir.hpp"
#include "os/read_file.hpp"

namespace config {

namespace fs = std::filesystem;

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only begin overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      // E0 needs a second byte of at least A0 to exclude overlong forms; ED stops at 9F to keep
      // out the surrogates from U+D800.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      // F0 90 begins U+10000, the first code point needing four bytes, and F4 8F ends at U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Must precede the read of the second byte: a sequence cut off by the end of the text fails
    // here.
    if (n - i < len) return false;
    const auto second = static_cast<std::uint8_t>(text[i + 1]);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

std::string errno_text(int code) { return std::generic_category().message(code); }

}  // namespace

fs::path config_path() {
  if (const char* value = std::getenv("ZELTA_CONFIG"); value != nullptr && is_valid_utf8(value)) {
    return fs::path(value);
  }
  const auto home = os::home_dir();
  if (!home) return fs::path("/.config/zelta/config.toml");
  return *home / ".config/zelta/config.toml";
}

Result<std::string, std::string> read_config_text(const fs::path& path) {
  os::SysResult<std::string> text = os::read_regular_file(path, max_config_bytes);
  if (!text.ok()) {
    switch (text.error().code) {
      case EINVAL: return Failure{std::string("not a regular file")};
      // load_config_at recognises this reason by its text, so both places must use the same
      // constant.
      case EFBIG: return Failure{std::string(config_too_large)};
      default: return Failure{errno_text(text.error().code)};
    }
  }
  if (!is_valid_utf8(*text)) return Failure{std::string("not valid UTF-8 text")};
  return std::move(*text);
}

LoadedConfig load_config() { return load_config_at(config_path()); }

LoadedConfig load_config_at(const fs::path& path) {
  auto text = read_config_text(path);
  if (text.ok()) {
    auto parsed = parse_config(*text);
    if (!parsed.ok()) return {default_config(), "config error: " + first_error_line(parsed.error())};
    auto valid = validate_config(*parsed);
    std::optional<std::string> message;
    // A failed check adds a message but keeps the parsed values. It has to run before `parsed` is
    // moved from below.
    if (!valid) message = std::move(valid).error();
    return {std::move(*parsed), std::move(message)};
  }
  if (text.error() == config_too_large) return {default_config(), "config error: " + text.error()};
  // Anything that exists (following symbolic links) is the user's, readable
  // or not, and is never overwritten. A file created since the check is not
  // truncated either: the exclusive create refuses it.
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec) (void)os::create_file_exclusive(path, first_run_text());
  return {default_config(), std::nullopt};
}

}  // namespace config
