#pragma once
// The desktop trash of a test process. The trash reads XDG_DATA_HOME once
// per process, so every test of a process shares one data home, made on
// first use and removed at exit; tests tell their files apart by name.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace zelta::test {

inline const std::filesystem::path& trash_data_home() {
  static const std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelta-trash-XXXXXX").string();
    std::filesystem::path top = ::mkdtemp(pattern.data());
    static std::filesystem::path removed_at_exit = top;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::permissions(removed_at_exit, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    ::setenv("XDG_DATA_HOME", (top / "data").c_str(), 1);
    std::filesystem::create_directories(top / "data");
    return top / "data";
  }();
  return home;
}

inline std::filesystem::path trashed_file(const std::string& name) { return trash_data_home() / "Trash/files" / name; }
inline std::filesystem::path trash_info(const std::string& name) {
  return trash_data_home() / "Trash/info" / (name + ".trashinfo");
}

// Makes the trash refuse for one scope: the data home loses its write
// permission and a plain file takes the place of its Trash folder (which
// stops even a process that ignores permissions).
class RefusingTrash {
 public:
  RefusingTrash() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(trash(), ec)) fs::rename(trash(), aside(), ec);
    std::ofstream(trash()) << "not a folder";
    fs::permissions(trash_data_home(), fs::perms::owner_read | fs::perms::owner_exec, ec);
  }
  ~RefusingTrash() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(trash_data_home(), fs::perms::owner_all, ec);
    fs::remove(trash(), ec);
    if (fs::exists(aside(), ec)) fs::rename(aside(), trash(), ec);
  }
  RefusingTrash(const RefusingTrash&) = delete;
  RefusingTrash& operator=(const RefusingTrash&) = delete;

 private:
  static std::filesystem::path trash() { return trash_data_home() / "Trash"; }
  static std::filesystem::path aside() { return trash_data_home() / "Trash.aside"; }
};

}  // namespace zelta::test
