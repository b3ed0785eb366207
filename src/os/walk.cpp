#include "os/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "os/gitignore.hpp"
#include "os/unique_fd.hpp"

namespace os {

namespace {

// A git repository's rules that hold for its whole work tree. `above` and
// `strip` turn a path relative to the walk's root into one relative to the
// work tree's top: drop `strip` bytes, put `above` in front.
struct Repo {
  IgnoreRules exclude;
  std::shared_ptr<const IgnoreRules> global;
  std::string above;
  std::size_t strip = 0;
};

// The ignore files of one directory, chained to its parent's.
struct Dir {
  std::shared_ptr<const Dir> parent;
  IgnoreRules dot_ignore, gitignore;
  std::string above;      // for a directory above the root: the path from it to the root, ending in '/'
  std::size_t strip = 0;  // for a directory inside: the bytes of its relative path and its '/'
  bool repo_top = false;  // a work tree's top: .gitignore files further up are not its own
  std::shared_ptr<const Repo> repo;
};

// Ignore files in the walked tree are read only when they are no link (as
// git does); the user's own files, often linked from a dotfile folder, are
// followed.
std::optional<std::string> read_capped(int dirfd, const char* path, bool follow = false) {
  UniqueFd fd(::openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  char buffer[16384];
  while (text.size() < ignore_file_limit) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

IgnoreRules read_rules(int dirfd, const char* path, bool follow = false) {
  const auto text = read_capped(dirfd, path, follow);
  return text ? IgnoreRules::parse(*text) : IgnoreRules();
}

std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::string trim_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Where the repository whose work tree has its top at `top` keeps
// info/exclude: its ".git" directory, or for a ".git" file (linked work
// trees, submodules) the directory it names, or that one's common directory.
std::string exclude_file_of(const std::string& top) {
  const std::string dot_git = join(top, ".git");
  struct stat st {};
  if (::stat(dot_git.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return join(dot_git, "info/exclude");
  const auto text = read_capped(AT_FDCWD, dot_git.c_str());
  if (!text || !text->starts_with("gitdir:")) return {};
  std::string gitdir = trim_line(text->substr(7));
  gitdir.erase(0, gitdir.find_first_not_of(' '));
  if (gitdir.empty()) return {};
  if (gitdir[0] != '/') gitdir = join(top, gitdir);
  if (const auto common = read_capped(AT_FDCWD, join(gitdir, "commondir").c_str())) {
    std::string dir = trim_line(*common);
    if (!dir.empty()) gitdir = dir[0] == '/' ? dir : join(gitdir, dir);
  }
  return join(gitdir, "info/exclude");
}

std::shared_ptr<const Repo> open_repo(const std::string& top, const std::shared_ptr<const IgnoreRules>& global,
                                      const WalkOptions& options, std::string above, std::size_t strip) {
  auto repo = std::make_shared<Repo>();
  if (options.git_rules) {
    const std::string exclude = exclude_file_of(top);
    if (!exclude.empty()) repo->exclude = read_rules(AT_FDCWD, exclude.c_str(), true);
  }
  repo->global = global;
  repo->above = std::move(above);
  repo->strip = strip;
  return repo;
}

bool has_dot_git(const std::string& dir) {
  struct stat st {};
  return ::stat(join(dir, ".git").c_str(), &st) == 0;
}

// From `from` (an ancestor of `to`, or `to` itself) down to `to`, ending
// in '/'; empty when they are the same.
std::string path_between(std::string_view from, std::string_view to) {
  if (from.size() >= to.size()) return {};
  std::string rest(to.substr(from == "/" ? 1 : from.size() + 1));
  rest.push_back('/');
  return rest;
}

std::optional<bool> match_in(const IgnoreRules& rules, std::string_view above, std::size_t strip, std::string_view rel,
                             std::string_view name, bool is_dir, std::string& scratch) {
  if (rules.empty()) return std::nullopt;
  std::string_view path;
  if (rules.needs_path()) {
    const std::string_view tail = rel.substr(std::min(strip, rel.size()));
    if (above.empty()) {
      path = tail;
    } else {
      scratch.assign(above);
      scratch.append(tail);
      path = scratch;
    }
  }
  return rules.match(path, name, is_dir);
}

// Sources from the strongest down: .ignore files (deepest first), then
// .gitignore files (deepest first, up to the work tree's top), then
// info/exclude, then the global file. The first source with a rule naming
// the entry decides, its last such rule winning.
bool ignored(const Dir& dir, std::string_view rel, std::string_view name, bool is_dir, const WalkOptions& options,
             std::string& scratch) {
  if (options.dot_ignore)
    for (const Dir* d = &dir; d != nullptr; d = d->parent.get())
      if (auto m = match_in(d->dot_ignore, d->above, d->strip, rel, name, is_dir, scratch)) return *m;
  const Repo* repo = dir.repo.get();
  if (repo == nullptr) return false;
  if (options.git_rules) {
    for (const Dir* d = &dir; d != nullptr; d = d->parent.get()) {
      if (auto m = match_in(d->gitignore, d->above, d->strip, rel, name, is_dir, scratch)) return *m;
      if (d->repo_top) break;
    }
    if (auto m = match_in(repo->exclude, repo->above, repo->strip, rel, name, is_dir, scratch)) return *m;
  }
  if (repo->global)
    if (auto m = match_in(*repo->global, repo->above, repo->strip, rel, name, is_dir, scratch)) return *m;
  return false;
}

FileType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

FileType type_of_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return FileType::Regular;
    case DT_DIR:
      return FileType::Directory;
    case DT_LNK:
      return FileType::Symlink;
    case DT_UNKNOWN:
      return FileType::Unknown;
    default:
      return FileType::Other;
  }
}

struct Pending {
  std::string rel;
  std::size_t depth = 0;
  FileType type = FileType::Unknown;
  int error = 0;
  std::shared_ptr<const Dir> parent;  // the rules of the directory holding it
};

struct Listed {
  std::string name;
  FileType type;
};

class Walker {
 public:
  Walker(std::string_view root, const WalkOptions& options, const std::function<bool(const WalkEntry&)>& visit)
      : root_(root), options_(options), visit_(visit) {}

  bool run() {
    Pending first;
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0)
      first.error = errno;
    else
      first.type = type_of_mode(st.st_mode);
    if (first.type == FileType::Directory) first.parent = rules_above_root();
    if (options_.shallow_first) return run_shallow_first(std::move(first));
    std::vector<Pending> stack;
    stack.push_back(std::move(first));
    while (!stack.empty()) {
      Pending item = std::move(stack.back());
      stack.pop_back();
      if (!report(item, item.error)) return false;
      if (!to_enter(item)) continue;
      const std::size_t before = stack.size();
      if (const int error = read_directory(item, stack); error != 0 && !report(item, error)) return false;
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(before), stack.end());
    }
    return true;
  }

 private:
  bool to_enter(const Pending& item) const {
    if (item.error != 0 || item.type != FileType::Directory || item.depth >= options_.max_depth) return false;
    return item.depth == 0 || name_of(item.rel) != ".git";  // the repository's database
  }

  // Directories in the order they are found, each one's other entries
  // reported as soon as it is read: only directories wait, and every file
  // of one depth comes before any file two levels deeper.
  bool run_shallow_first(Pending first) {
    std::deque<Pending> directories;
    directories.push_back(std::move(first));
    std::vector<Pending> children;
    while (!directories.empty()) {
      Pending item = std::move(directories.front());
      directories.pop_front();
      if (!report(item, item.error)) return false;
      if (!to_enter(item)) continue;
      children.clear();
      if (const int error = read_directory(item, children); error != 0 && !report(item, error)) return false;
      for (Pending& child : children) {
        if (child.error == 0 && child.type == FileType::Directory) {
          directories.push_back(std::move(child));
        } else if (!report(child, child.error)) {
          return false;
        }
      }
    }
    return true;
  }

  static std::string_view name_of(std::string_view rel) {
    const std::size_t slash = rel.rfind('/');
    return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  }

  bool report(const Pending& item, int error) {
    path_ = item.rel.empty() ? root_ : join(root_, item.rel);
    WalkEntry entry;
    entry.path = path_;
    entry.relative = item.rel;
    entry.name = name_of(item.rel);
    entry.depth = item.depth;
    entry.type = item.type;
    entry.error = error;
    return visit_(entry);
  }

  // The chain of ignore files of the directories above the root, and the
  // work tree the root lies in.
  std::shared_ptr<const Dir> rules_above_root() {
    char* resolved = ::realpath(root_.c_str(), nullptr);
    if (resolved == nullptr) return nullptr;
    const std::string abs(resolved);
    std::free(resolved);
    const bool want_git = options_.git_rules || options_.global_excludes_file;
    if (want_git && options_.global_excludes_file) {
      if (auto text = read_capped(AT_FDCWD, options_.global_excludes_file->c_str(), true))
        global_ = std::make_shared<IgnoreRules>(IgnoreRules::parse(*text));
    }
    std::optional<std::string> top;
    if (want_git) {
      for (std::string dir = abs;; dir = std::string(parent_of(dir))) {
        if (has_dot_git(dir)) {
          top = dir;
          break;
        }
        if (dir == "/") break;
      }
    }
    if (top) {
      root_repo_ = open_repo(*top, global_, options_, path_between(*top, abs), 0);
      root_is_top_ = *top == abs;
    }
    if (!options_.parents || abs == "/") return nullptr;
    // Ancestors from '/' down to the root's parent; a directory above the
    // work tree's top has no .gitignore of this repository.
    std::vector<std::string> ancestors;
    for (std::string dir(parent_of(abs));; dir = std::string(parent_of(dir))) {
      ancestors.push_back(dir);
      if (dir == "/") break;
    }
    std::shared_ptr<const Dir> chain;
    bool below_top = false;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
      if (top && *it == *top) below_top = true;
      auto dir = std::make_shared<Dir>();
      dir->repo_top = top && *it == *top;
      if (options_.dot_ignore) dir->dot_ignore = read_rules(AT_FDCWD, join(*it, ".ignore").c_str());
      if (options_.git_rules && below_top) dir->gitignore = read_rules(AT_FDCWD, join(*it, ".gitignore").c_str());
      if (dir->dot_ignore.empty() && dir->gitignore.empty() && !dir->repo_top) continue;
      dir->parent = chain;
      dir->above = path_between(*it, abs);
      dir->repo = root_repo_;
      chain = std::move(dir);
    }
    return chain;
  }

  // Lists `item` and pushes the entries it keeps, in byte order; the errno
  // when the directory could not be opened or read.
  int read_directory(const Pending& item, std::vector<Pending>& stack) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (item.depth > 0 ? O_NOFOLLOW : 0);
    const int raw = ::open(path_.c_str(), flags);
    if (raw < 0) return errno;
    DIR* stream = ::fdopendir(raw);
    if (stream == nullptr) {
      const int error = errno;
      ::close(raw);
      return error;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
    const int fd = ::dirfd(stream);
    std::vector<Listed> listed;
    const std::size_t cap = options_.max_names_per_directory;
    const auto by_name = [](const Listed& a, const Listed& b) { return a.name < b.name; };
    bool has_git = false, has_gitignore = false, has_ignore = false;
    int read_error = 0;
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(stream);
      if (d == nullptr) {
        read_error = errno;
        break;
      }
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      has_git = has_git || name == ".git";
      has_gitignore = has_gitignore || name == ".gitignore";
      has_ignore = has_ignore || name == ".ignore";
      // Past the cap, a max-heap by name keeps the smallest names.
      if (listed.size() < cap) {
        listed.push_back({std::string(name), type_of_dirent(d->d_type)});
        if (listed.size() == cap) std::make_heap(listed.begin(), listed.end(), by_name);
      } else if (cap > 0 && name < listed.front().name) {
        std::pop_heap(listed.begin(), listed.end(), by_name);
        listed.back() = {std::string(name), type_of_dirent(d->d_type)};
        std::push_heap(listed.begin(), listed.end(), by_name);
      }
    }
    std::sort(listed.begin(), listed.end(), by_name);

    auto dir = std::make_shared<Dir>();
    dir->parent = item.parent;
    dir->strip = item.rel.empty() ? 0 : item.rel.size() + 1;
    if (item.depth == 0) {
      dir->repo = root_repo_;
      dir->repo_top = root_is_top_;
    } else if (has_git && (options_.git_rules || options_.global_excludes_file)) {
      dir->repo = open_repo(path_, global_, options_, {}, dir->strip);
      dir->repo_top = true;
    } else {
      dir->repo = item.parent ? item.parent->repo : nullptr;
    }
    if (options_.dot_ignore && has_ignore) dir->dot_ignore = read_rules(fd, ".ignore");
    if (options_.git_rules && dir->repo && has_gitignore) dir->gitignore = read_rules(fd, ".gitignore");
    // A directory without rules of its own hands its parent's chain on.
    std::shared_ptr<const Dir> rules = dir;
    if (dir->dot_ignore.empty() && dir->gitignore.empty() && !dir->repo_top && item.parent &&
        item.parent->repo == dir->repo)
      rules = item.parent;

    for (Listed& entry : listed) {
      if (options_.skip_hidden && entry.name[0] == '.') continue;
      Pending child;
      child.depth = item.depth + 1;
      child.type = entry.type;
      if (child.type == FileType::Unknown) {
        struct stat st {};
        if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
          child.type = type_of_mode(st.st_mode);
        else
          child.error = errno;
      }
      child.rel = item.rel.empty() ? std::move(entry.name) : item.rel + '/' + entry.name;
      if (child.error == 0 &&
          ignored(*rules, child.rel, name_of(child.rel), child.type == FileType::Directory, options_, scratch_))
        continue;
      child.parent = rules;
      stack.push_back(std::move(child));
    }
    return read_error;
  }

  std::string root_;
  const WalkOptions& options_;
  const std::function<bool(const WalkEntry&)>& visit_;
  std::shared_ptr<const IgnoreRules> global_;
  std::shared_ptr<const Repo> root_repo_;
  bool root_is_top_ = false;
  std::string path_;     // the path of the entry being reported or read
  std::string scratch_;  // a matched path built from pieces
};

}  // namespace

bool walk(std::string_view root, const WalkOptions& options, const std::function<bool(const WalkEntry&)>& visit) {
  return Walker(root, options, visit).run();
}

}  // namespace os
