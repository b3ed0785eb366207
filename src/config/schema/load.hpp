#pragma once
// Where config.toml lives, and loading it when a window opens: first run,
// reading, validation. Loading never fails; it yields a Config and at most
// one message for the user. Runs on the UI thread; nothing is cached, so each
// call sees the environment and the file as they are now.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/schema/config.hpp"
#include "config/schema/result.hpp"

namespace config {

// ZELTA_CONFIG verbatim when it is set and valid UTF-8 (no "~" expansion; an
// empty value is an empty path; start-up makes a relative one absolute
// against the folder Zelta started in, so the editor opened from a pane in
// another folder, the watcher and the theme picker mean one file).
// Otherwise <home>/.config/zelta/config.toml, home being $HOME when set and
// not empty, else the user database's entry, else nothing
// ("/.config/zelta/config.toml").
std::filesystem::path config_path();

// A configuration is a few kilobytes; reading a file of many megabytes would
// hold the window back for seconds before it opens, so it is refused unread.
inline constexpr std::size_t max_config_bytes = std::size_t{1} << 20;
// read_config_text's reason for a file past max_config_bytes. Unlike the other
// reasons it reaches the user as a reading error: "config error: {}".
inline constexpr std::string_view config_too_large = "file is larger than 1 MiB";

// The whole file as UTF-8 text, or the reason it could not be had: the
// system's error text, config_too_large, or a note that the bytes are not
// UTF-8. Only regular files are read, so a FIFO or a device never blocks the
// UI thread.
Result<std::string, std::string> read_config_text(const std::filesystem::path& path);

struct LoadedConfig {
  Config config;
  std::optional<std::string> message;  // for the window's sticky error toast
};

// - A readable file that parses gives its Config, even when a check fails;
//   the first failing check is the message.
// - A file that does not parse gives default_config() and "config error: "
//   with the first line of the reader's error; so does a file larger than
//   max_config_bytes, with config_too_large.
// - A path that exists but cannot be read as text (no permission, not UTF-8,
//   a directory) gives default_config() and no message; it is never written.
// - A missing file is created with first_run_text() (its directory too);
//   failures are silent and the result is default_config() without message.
LoadedConfig load_config();
LoadedConfig load_config_at(const std::filesystem::path& path);

}  // namespace config
