#pragma once
// Start-up clean-up of the cache and configuration directories: shell-integration requests a
// crashed or killed run never consumed must not be replayed by a new shell
// that happens to reuse a session name, and its half-done writes must not
// pile up.

#include <chrono>
#include <filesystem>

namespace zelta::cli {

// Request files in "cd" and "run" younger than this survive a start, so a
// second instance starting next to a busy first one leaves its requests be.
inline constexpr std::chrono::seconds stale_request_age{60};

// Deletes every entry of <cache_dir>/cd and <cache_dir>/run modified
// strictly before now - stale_request_age (or whose time cannot be read),
// without following symbolic links and never removing a directory, then
// "cd_target" and "run_target" in the cache directory whatever their age.
// A "cd" or "run" that is itself a symbolic link is left alone. Also deletes
// the temporary files of atomic writes of workspaces.json, window.txt,
// last_version.txt, the shell integration's init.bash and init.zsh, and of
// the zsh start-up files in <cache_dir>/zdotdir that are as old (a run
// killed between the write and the rename left them), never a link or a
// directory.
// Every failure is ignored: this must never stop start-up.
void cleanup_stale_requests(const std::filesystem::path& cache_dir,
                            std::chrono::system_clock::time_point now);
void cleanup_stale_requests(const std::filesystem::path& cache_dir);

// The same for the configuration file's folder: the temporary files of
// atomic writes of that file (the first run's, the theme picker's edits),
// as old, never a link or a directory.
void cleanup_stale_config_temporaries(const std::filesystem::path& config_file,
                                      std::chrono::system_clock::time_point now);

}  // namespace zelta::cli
