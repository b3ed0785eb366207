#pragma once
// Test helpers that undo themselves at the end of a scope: a temporary
// directory, an environment variable, the process's umask and the effective
// user.

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zelta::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it (even after a test took its write permission away).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zelta") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The process's umask set to `mask` while it lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// A path's permission bits set to `mode` for one scope and given back after
// it, also when an assertion ends the test early: a folder left without
// them cannot be emptied, so the test's temporary folder stayed behind.
class ScopedMode {
 public:
  ScopedMode(std::filesystem::path path, mode_t mode) : path_(std::move(path)) {
    struct stat st {};
    ok_ = ::stat(path_.c_str(), &st) == 0 && ::chmod(path_.c_str(), mode) == 0;
    old_ = st.st_mode & 07777;
  }
  ~ScopedMode() {
    if (ok_) (void)::chmod(path_.c_str(), old_);
  }
  ScopedMode(const ScopedMode&) = delete;
  ScopedMode& operator=(const ScopedMode&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path path_;
  mode_t old_ = 0;
  bool ok_ = false;
};

// Permissions that root ignores, kept for one scope: as root, everything
// under `tree` is handed to nobody and the effective user of every thread
// (glibc's seteuid changes them all) becomes nobody; the saved user stays
// root, so the end of the scope comes back to it. Run by another user, it
// does nothing. ok() is false when the switch failed.
class ScopedNotRoot {
 public:
  explicit ScopedNotRoot(const std::filesystem::path& tree) {
    if (::geteuid() != 0) return;
    constexpr uid_t nobody = 65534;
    std::error_code ec;
    ok_ = ::lchown(tree.c_str(), nobody, nobody) == 0;
    for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
         ok_ && !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      ok_ = ::lchown(it->path().c_str(), nobody, nobody) == 0;
    ok_ = ok_ && !ec && ::seteuid(nobody) == 0;
    switched_ = ok_;
  }
  ~ScopedNotRoot() {
    if (switched_) (void)::seteuid(0);
  }
  ScopedNotRoot(const ScopedNotRoot&) = delete;
  ScopedNotRoot& operator=(const ScopedNotRoot&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
  bool switched_ = false;
};

// A full disk for one scope: writes past `bytes` fail with EFBIG, as they
// fail with ENOSPC on a full disk (the signal they would raise is ignored).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    struct rlimit small = before_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit before_ {};
  void (*handler_)(int);
};

}  // namespace zelta::test
