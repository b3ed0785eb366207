#include "os/trash.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>

#include "base/uri.hpp"
#include "os/fs_ops.hpp"
#include "os/unique_fd.hpp"

namespace os {
namespace {

using Refused = base::Result<void, std::string>;

// Two entries of one name may be in a trash at once; past this many the
// trash is refused rather than searched further.
constexpr int max_same_name = 1000;
// NAME.trashinfo, with a ".1000" counter, must still fit NAME_MAX (255).
constexpr std::size_t max_trash_name_bytes = 255 - std::string_view(".trashinfo").size() - 5;

std::string last_error_text() { return error_text(SysError{"", errno}); }

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(text, n);
}

// A directory below `dir_fd` that must be the user's own: opened without
// following a link (a link or a file in its place fails), and refused when
// someone else owns it, since they could read or swap what goes in.
base::Result<UniqueFd, std::string> open_own_dir(int dir_fd, const std::string& name, const std::string& shown,
                                                 bool create) {
  if (create && ::mkdirat(dir_fd, name.c_str(), 0700) != 0 && errno != EEXIST)
    return base::Failure{"can't make " + shown + ": " + last_error_text()};
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == ENOTDIR) return base::Failure{shown + " is not a directory"};
    return base::Failure{"can't open " + shown + ": " + last_error_text()};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::Failure{"can't read " + shown + ": " + last_error_text()};
  if (st.st_uid != ::getuid()) return base::Failure{shown + " belongs to another user"};
  return fd;
}

struct TrashDir {
  UniqueFd fd;
  std::string path;  // for messages
};

// The shared .Trash an administrator made (sticky, so users cannot touch
// each other's folders), else the user's own .Trash-$uid. A shared .Trash
// that is a link, not sticky, or where the user's folder cannot be made is
// passed over for the second.
base::Result<TrashDir, std::string> open_trash_dir(int top_fd, const std::string& topdir) {
  const std::string uid = std::to_string(::getuid());
  const std::string top = topdir == "/" ? "" : topdir;
  if (UniqueFd shared(::openat(top_fd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); shared) {
    struct stat st {};
    if (::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
      const std::string path = top + "/.Trash/" + uid;
      if (auto own = open_own_dir(shared.get(), uid, path, true)) return TrashDir{std::move(*own), path};
    }
  }
  const std::string path = top + "/.Trash-" + uid;
  auto own = open_own_dir(top_fd, ".Trash-" + uid, path, true);
  if (!own) return base::Failure{own.error()};
  return TrashDir{std::move(*own), path};
}

// The top of the path's file system when that is not the file system of
// the home trash; none for the home's own, and for a path that is itself a
// mount point (it cannot be moved into a folder below itself).
std::optional<std::string> top_of_other_file_system(const std::string& path) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return std::nullopt;
  struct stat home {};
  if (::stat(g_get_user_data_dir(), &home) != 0 && ::stat(g_get_home_dir(), &home) != 0) return std::nullopt;
  if (file.st_dev == home.st_dev) return std::nullopt;
  const auto parent = real_path(directory_of(path));
  struct stat st {};
  if (!parent || ::stat(parent->c_str(), &st) != 0 || st.st_dev != file.st_dev) return std::nullopt;
  std::string top = *parent;
  while (top != "/") {
    const std::string up = directory_of(top);
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != file.st_dev) break;
    top = up;
  }
  return top;
}

}  // namespace

base::Result<void, std::string> move_to_trash(const std::string& path) {
  // The local VFS, not g_file_new_for_path: the default one may load the
  // desktop's VFS modules and talk to their daemon over the bus.
  GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
  GError* error = nullptr;
  const bool ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string message = error ? error->message : "the trash refused";
  if (error) g_error_free(error);
  // The library refuses memory disks and mounts it counts as the system's
  // although the trash's rules allow a trash at their top; without this a
  // delete under a tmpfs /tmp would be a removal for good.
  if (auto top = top_of_other_file_system(path)) return move_to_top_trash(path, *top);
  return base::Failure{std::move(message)};
}

base::Result<void, std::string> move_to_top_trash(const std::string& path, const std::string& topdir) {
  const std::string source = without_trailing_slashes(path);
  const std::size_t slash = source.rfind('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/") return base::Failure{"can't trash " + path};
  const auto parent = real_path(directory_of(source));
  const auto top = real_path(topdir);
  if (!parent || !top) return base::Failure{"can't trash " + path + ": " + last_error_text()};
  // The info file names the entry relative to the top, so the disk can be
  // mounted elsewhere and its trash still restores to the right place.
  const std::string full = (*parent == "/" ? "" : *parent) + "/" + name;
  const std::string prefix = *top == "/" ? "/" : *top + "/";
  if (full.compare(0, prefix.size(), prefix) != 0) return base::Failure{path + " is not below " + topdir};
  const std::string info_text =
      "[Trash Info]\nPath=" +
      // A URI path: control characters and invalid UTF-8 in a name survive
      // the info file's text lines.
      base::percent_encode_path(full.substr(prefix.size())) + "\nDeletionDate=" + deletion_date() + "\n";

  UniqueFd top_fd(::open(top->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top_fd) return base::Failure{"can't open " + *top + ": " + last_error_text()};
  auto trash = open_trash_dir(top_fd.get(), *top);
  if (!trash) return base::Failure{trash.error()};
  auto files = open_own_dir(trash->fd.get(), "files", trash->path + "/files", true);
  if (!files) return base::Failure{files.error()};
  auto info = open_own_dir(trash->fd.get(), "info", trash->path + "/info", true);
  if (!info) return base::Failure{info.error()};

  std::string base_name = name;
  if (base_name.size() > max_trash_name_bytes) {
    std::size_t n = max_trash_name_bytes;
    while (n > 0 && (static_cast<unsigned char>(base_name[n]) & 0xC0) == 0x80) --n;  // whole characters
    base_name.resize(n);
  }
  for (int i = 1; i <= max_same_name; ++i) {
    const std::string candidate = i == 1 ? base_name : base_name + "." + std::to_string(i);
    const std::string info_name = candidate + ".trashinfo";
    // The info file comes first and exclusively: it reserves the name.
    UniqueFd info_fd(
        ::openat(info->get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info_fd) {
      if (errno == EEXIST) continue;
      return base::Failure{"can't write the trash's info: " + last_error_text()};
    }
    const SysResult<void> written = write_all(info_fd.get(), info_text);
    info_fd.reset();
    if (!written) {
      ::unlinkat(info->get(), info_name.c_str(), 0);
      return base::Failure{"can't write the trash's info: " + error_text(written.error())};
    }
    if (::renameat2(AT_FDCWD, source.c_str(), files->get(), candidate.c_str(), RENAME_NOREPLACE) == 0) return {};
    int code = errno;
    if (code == EINVAL || code == ENOSYS) {
      // A file system that cannot rename without replacing: check, then rename.
      struct stat st {};
      if (::fstatat(files->get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        code = EEXIST;
      } else if (::renameat(AT_FDCWD, source.c_str(), files->get(), candidate.c_str()) == 0) {
        return {};
      } else {
        code = errno;
      }
    }
    ::unlinkat(info->get(), info_name.c_str(), 0);
    if (code == EEXIST || code == ENOTEMPTY) continue;
    errno = code;
    return base::Failure{"can't move " + path + " to the trash: " + last_error_text()};
  }
  return base::Failure{"the trash at " + *top + " holds too many entries named " + name};
}

}  // namespace os
