/*
 * Creates and removes directory trees, renames without overwriting and resolves paths through
 * direct POSIX calls, keeping no state between calls. The functions that change the disk return a
 * step name with the errno behind it, so errno has to be read before another call can alter it.
 * Removal goes from remove_tree, which finds out what the path is, to remove_below, which walks
 * with an explicit stack of open directories and deletes each one after its contents.
 */
#include "os/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/unique_fd.hpp"

namespace os {

std::string error_text(const SysError& error) {
  return error.message() + " (os error " + std::to_string(error.code) + ")";
}

std::optional<std::string> real_path(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it has to be freed here once
  // copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SysResult<void> make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  // Saved first, because the stat in is_directory may overwrite errno and the caller has to see
  // mkdir's own code.
  const int code = errno;
  // Losing a race against another process that creates the same directory also ends here, as a
  // success.
  if (code == EEXIST && is_directory(path)) return {};
  return SysError{"mkdir", code};
}

}  // namespace

SysResult<void> create_dirs(const std::string& path) {
  if (path.empty()) return SysError{"mkdir", ENOENT};
  // The common case first: the parent exists.
  if (auto r = make_dir(path); r.ok() || r.error().code != ENOENT) return r;
  // Walk down from the top, creating each missing component.
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string prefix = path.substr(0, pos);
    // For "/a//b" the prefixes are "/a", "/a/" and "/a//b"; one that ends in a slash names a
    // directory already dealt with.
    if (prefix.empty() || prefix.back() == '/') continue;
    if (auto r = make_dir(prefix); !r) return r;
  }
  return {};
}

SysResult<void> rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call; other
  // codes, EEXIST included, are final.
  if (errno != EINVAL && errno != ENOSYS) return last_error("renameat2");
  // The file system cannot rename without replacing: check, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return SysError{"rename", EEXIST};
  if (errno != ENOENT) return last_error("lstat");
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error("rename");
  return {};
}

namespace {

struct OpenDir {
  DIR* dir = nullptr;
  std::string name;  // in the parent directory; empty for the top
};

// Goes depth first with one open descriptor per level. After the first failure nothing more is
// read or deleted: the loop only closes what is still on the stack.
SysResult<void> remove_below(UniqueFd top_fd, const std::string& top) {
  std::vector<OpenDir> stack;
  DIR* first = ::fdopendir(top_fd.get());
  // fdopendir takes the descriptor over only on success, so top_fd gives it up after this check
  // and not before.
  if (!first) return last_error("fdopendir");
  (void)top_fd.release();
  stack.push_back({first, {}});
  SysResult<void> result{};
  while (!stack.empty()) {
    DIR* dir = stack.back().dir;
    const int fd = ::dirfd(dir);
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = result.ok() ? ::readdir(dir) : nullptr;
    if (!entry) {
      if (result.ok() && errno != 0) result = last_error("readdir");
      const std::string name = std::move(stack.back().name);
      ::closedir(dir);
      stack.pop_back();
      if (result.ok()) {
        const int rc = stack.empty() ? ::rmdir(top.c_str())
                                     : ::unlinkat(::dirfd(stack.back().dir), name.c_str(), AT_REMOVEDIR);
        if (rc != 0) result = last_error("rmdir");
      }
      continue;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool directory = entry->d_type == DT_DIR;
    // Some file systems do not fill in the type. The stat must not follow links, or a link to a
    // directory would be entered instead of unlinked.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = last_error("fstatat");
        continue;
      }
      directory = S_ISDIR(st.st_mode);
    }
    if (!directory) {
      if (::unlinkat(fd, name.c_str(), 0) != 0) result = last_error("unlinkat");
      continue;
    }
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      result = last_error("openat");
      continue;
    }
    DIR* sub_dir = ::fdopendir(sub);
    // A failed fdopendir leaves the descriptor with the caller, so it is closed by hand.
    if (!sub_dir) {
      result = last_error("fdopendir");
      ::close(sub);
      continue;
    }
    stack.push_back({sub_dir, name});
  }
  return result;
}

}  // namespace

SysResult<void> remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error("lstat");
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return last_error("unlink");
    return {};
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return last_error("open");
  return remove_below(std::move(fd), path);
}

}  // namespace os
