/*
 * Runs read_regular_file and read_regular_file_head against one temporary directory with a
 * four-byte file, a FIFO and a link to a device. The first gives the whole text or an errno value;
 * the second cuts a long file at the limit instead of failing.
 */
#include "os/read_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "support/scoped.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsFilesAndRefusesEverythingElse) {
  zelta::test::TempDir dir;
  const fs::path file = dir.path() / "file";
  std::ofstream(file) << "four";
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "device");
  struct Case {
    const char* name;
    fs::path path;
    std::size_t max;
    int error;  // 0: reads "four"
  };
  // The limit is inclusive: four bytes pass with a max of 4 and give EFBIG with 3. EINVAL for the
  // device shows it is refused for its type, not for running past 100 bytes.
  const Case cases[] = {
      {"a file", file, 4, 0},
      {"past the limit", file, 3, EFBIG},
      {"a directory", dir.path(), 100, EISDIR},
      {"a FIFO, without waiting for a writer", dir.path() / "fifo", 100, EINVAL},
      {"a link to a device", dir.path() / "device", 100, EINVAL},
      {"nothing", dir.path() / "missing", 100, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SysResult<std::string> text = read_regular_file(c.path, c.max);
    if (c.error == 0) {
      ASSERT_TRUE(text.ok());
      EXPECT_EQ(*text, "four");
    } else {
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error().code, c.error);
    }
  }
  // The head of a file is its start, whatever its size; a FIFO has none.
  EXPECT_EQ(*read_regular_file_head(file, 3), "fou");
  EXPECT_EQ(*read_regular_file_head(file, 100), "four");
  EXPECT_EQ(read_regular_file_head(dir.path() / "fifo", 100).error().code, EINVAL);
}

}  // namespace
}  // namespace os
