#include "os/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "os/fs_ops.hpp"
#include "os/unique_fd.hpp"

namespace os {

namespace fs = std::filesystem;

namespace {

// Linux gives up on path resolution after 40 links (path_resolution(7)).
constexpr int max_symlink_hops = 40;

// Mode of a file this module creates, before the umask: configuration is
// read by others but written only by its owner.
constexpr mode_t new_file_mode = 0644;

SysError error_of(const char* op, int code) { return SysError{op, code}; }

// Follows `path` through symbolic links to the file that is really meant.
// A missing final target is fine: it is the file to create.
SysResult<fs::path> resolve_final_target(fs::path path) {
  for (int hop = 0; hop < max_symlink_hops; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) < 0) {
      if (errno == ENOENT) return path;
      return last_error("lstat");
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return last_error("readlink");
    target.resize(static_cast<std::size_t>(n));
    fs::path next(target);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return error_of("readlink", ELOOP);
}

// Writes, flushes and closes; the caller removes the file on failure.
SysResult<void> fill_and_close(UniqueFd fd, std::string_view bytes, bool durable = true) {
  if (auto r = write_all(fd.get(), bytes); !r) return r;
  if (durable && ::fsync(fd.get()) < 0) return last_error("fsync");
  // close(2) can report a delayed write error (NFS); it still frees the fd.
  if (::close(fd.release()) < 0) return last_error("close");
  return {};
}

// Flushes a rename or a creation in `dir` to disk. Best effort: the content
// is already in place, and some file systems cannot fsync a directory.
void sync_directory(const fs::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// A fresh, exclusively created file beside `target`. The name starts with a
// dot so directory listings and globbing editors pass over it.
SysResult<std::pair<UniqueFd, fs::path>> create_temporary_beside(const fs::path& target,
                                                                 mode_t mode = new_file_mode) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto salt = static_cast<unsigned long>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (counter++ * 2654435761u));
    fs::path tmp = target;
    tmp.replace_filename("." + target.filename().string() + "." + std::to_string(::getpid()) +
                         "." + std::to_string(salt % 1000000007u) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{UniqueFd(fd), tmp};
    if (errno != EEXIST) return last_error("open");
  }
  return error_of("open", EEXIST);
}

}  // namespace

SysResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error("write");
    }
    if (n == 0) return error_of("write", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

SysResult<void> write_file_atomically(const fs::path& path, std::string_view bytes,
                                      const AtomicWriteOptions& options) {
  auto resolved = resolve_final_target(path);
  if (!resolved) return resolved.error();
  const fs::path& target = resolved.value();

  struct stat old;
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return last_error("stat");
  // rename(2) would refuse too, but only after the bytes were written.
  if (exists && S_ISDIR(old.st_mode)) return error_of("open", EISDIR);
  // The effective ids, as open(2) would check them.
  if (exists && options.only_if_writable && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) < 0)
    return last_error("access");

  // An exact mode is set from the start: the bytes are never readable by
  // more users than the mode allows, not even for a moment.
  auto created = create_temporary_beside(
      target, options.mode ? static_cast<mode_t>(*options.mode & 0777) : new_file_mode);
  if (!created) return created.error();
  auto [fd, tmp] = std::move(created.value());

  // Captured through a new name: clang 14 (the fuzz builds) cannot capture a
  // structured binding.
  auto fail = [&temporary = tmp](SysError error) -> SysResult<void> {
    ::unlink(temporary.c_str());
    return error;
  };
  if (options.mode) {
    if (::fchmod(fd.get(), static_cast<mode_t>(*options.mode & 07777)) < 0)
      return fail(last_error("fchmod"));
  } else if (exists) {
    // Owner first: changing it may clear set-id bits that fchmod then restores.
    // Only a privileged process may give a file away; otherwise the new file
    // is ours, which is what an editor's save would do too.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
      (void)::fchown(fd.get(), old.st_uid, old.st_gid);
    if (::fchmod(fd.get(), old.st_mode & 07777) < 0) return fail(last_error("fchmod"));
  }
  if (auto r = fill_and_close(std::move(fd), bytes, options.durable); !r) return fail(r.error());
  if (::rename(tmp.c_str(), target.c_str()) < 0) return fail(last_error("rename"));
  if (options.durable) sync_directory(target.parent_path());
  return {};
}

namespace {

// The exclusive creation itself: the file exists from the open on, and is
// filled in place.
SysResult<void> create_and_fill(const fs::path& path, std::string_view bytes, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode & 0777)));
  if (!fd) return last_error("open");
  if (auto r = fill_and_close(std::move(fd), bytes); !r) {
    // Ours alone: nobody could have had it before O_EXCL created it, and a
    // partial first-run file would be read as broken TOML next time.
    ::unlink(path.c_str());
    return r;
  }
  return {};
}

// File systems without hard links (FAT, some FUSE mounts) refuse link(2)
// with one of these.
bool links_unsupported(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS; }

}  // namespace

SysResult<void> create_file_exclusive(const fs::path& path, std::string_view bytes, unsigned mode) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return error_of("mkdir", ec.value());
  }
  if (bytes.empty()) {
    if (auto r = create_and_fill(path, bytes, mode); !r) return r;
    sync_directory(path.parent_path());
    return {};
  }
  // The bytes go into a temporary file first, which link(2) then names:
  // the name appears with the whole content or not at all, so a program
  // killed half-way never leaves a partial file that a later start would
  // take as the user's (an empty config.toml is read as the defaults, and
  // the commented first-run file would never be written again).
  auto created = create_temporary_beside(path, static_cast<mode_t>(mode & 0777));
  if (!created) return created.error();
  auto [fd, tmp] = std::move(created.value());
  const fs::path temporary = tmp;  // clang 14 cannot capture a structured binding
  auto filled = fill_and_close(std::move(fd), bytes);
  if (!filled) {
    ::unlink(temporary.c_str());
    return filled;
  }
  const int linked = ::link(temporary.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked < 0) {
    if (!links_unsupported(link_error)) return error_of("open", link_error);
    if (auto r = create_and_fill(path, bytes, mode); !r) return r;
  }
  sync_directory(path.parent_path());
  return {};
}

}  // namespace os
