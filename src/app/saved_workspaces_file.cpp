// The workspaces file on disk: loading with its backup and corrupt copies,
// saving, deleting.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/saved_workspaces.hpp"
#include "app/workspaces_json.hpp"
#include "os/atomic_file.hpp"
#include "os/cache_dir.hpp"
#include "os/read_file.hpp"
#include "unicode/utf8.hpp"

namespace zelta::app {
namespace fs = std::filesystem;

namespace {

// Far above what any number of workspaces takes; a file past it is not
// ours to read.
constexpr std::size_t max_workspaces_file_bytes = 64u << 20;

fs::path beside(const fs::path& path, std::string_view suffix) { return fs::path(path.string() + std::string(suffix)); }

os::SysResult<std::string> read_workspaces_text(const fs::path& path) {
  return os::read_regular_file(path, max_workspaces_file_bytes);
}

// Something is at the path, but it cannot be read (no permission, a failing
// disk, not a file, too big).
bool unreadable(const os::SysResult<std::string>& text) { return !text.ok() && text.error().code != ENOENT; }

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size};
}

std::optional<fs::path> workspaces_json_path() {
  const auto dir = os::cache_dir();
  if (!dir) return std::nullopt;
  return *dir / "workspaces.json";
}

LoadedWorkspaces load_workspaces(const fs::path& path) {
  // A file that cannot be read (a directory, a FIFO, a failing disk) is
  // nobody's to move, nor to replace: it may hold every workspace the user
  // pinned. One that is not UTF-8 is set aside like malformed JSON: left in
  // place, the first save replaced it.
  const os::SysResult<std::string> text = read_workspaces_text(path);
  if (!text.ok()) return LoadedWorkspaces{{}, std::nullopt, unreadable(text)};
  std::optional<SavedFile> file;
  if (unicode::to_valid_utf8(*text) == *text) file = read_workspaces_json(*text);
  if (!file) {
    std::error_code ec;
    fs::rename(path, beside(path, ".corrupt"), ec);
    return {};
  }
  if (file->version < workspaces_file_version) {
    // Made once: a later load of the same old file keeps the first copy.
    (void)os::create_file_exclusive(beside(path, ".v" + std::to_string(file->version) + ".bak"), *text, 0600);
  }
  LoadedWorkspaces loaded;
  loaded.workspaces = std::move(file->workspaces);
  clean_saved_workspaces(loaded.workspaces);
  if (!loaded.workspaces.empty()) loaded.stamp = file_stamp(path);
  return loaded;
}

std::optional<FileStamp> save_workspaces_file(const fs::path& path, const std::vector<RawWorkspace>& workspaces,
                                              const std::optional<FileStamp>& owned, bool durable) {
  if (workspaces.empty()) {
    if (owned && file_stamp(path) == owned) ::unlink(path.c_str());
    return std::nullopt;
  }
  // Replacing a file this window did not restore or write last is what
  // several windows do; replacing one nobody could read loses what it holds.
  if ((!owned || file_stamp(path) != owned) && unreadable(read_workspaces_text(path))) return std::nullopt;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const std::string text = write_workspaces_json(workspaces);
  if (!os::write_file_atomically(path, text, os::AtomicWriteOptions{0600, durable})) return std::nullopt;
  return file_stamp(path);
}

}  // namespace zelta::app
