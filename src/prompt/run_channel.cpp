/*
 * Hands a shell its request as a file in a "run" or "cd" folder under the cache directory, and
 * builds the keystrokes that type a command at the prompt instead.
 */
#include "prompt/run_channel.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/atomic_file.hpp"

namespace zelta::prompt {

namespace fs = std::filesystem;

namespace {

// Creates `dir` as 0700, or makes an existing one 0700.
bool private_directory(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  // lstat does not follow a symbolic link, so a link standing in the directory's place is refused,
  // as is a directory of another user.
  if (::lstat(dir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  return (st.st_mode & 0777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

}  // namespace

std::string typed_command_line(std::string_view command) {
  std::string out = "\x05\x15";
  out += command;
  out += '\r';
  return out;
}

bool write_run_request(const fs::path& cache_dir, bool run, std::string_view session,
                       std::string_view bytes) {
  // The id becomes a file name: nothing may make it point elsewhere.
  if (session.empty() || session == "." || session == ".." ||
      session.find('/') != std::string_view::npos || session.find('\0') != std::string_view::npos)
    return false;
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  // create_directories also returns false for a directory that already exists, so the error code
  // decides.
  if (ec) return false;
  const fs::path dir = cache_dir / (run ? "run" : "cd");
  if (!private_directory(dir)) return false;
  return os::write_file_atomically(dir / session, bytes, {.mode = 0600, .durable = false})
      .ok();
}

}  // namespace zelta::prompt
