// Differential test against xterm: the cases in data/ were rendered in a real
// xterm by scripts/xterm-reference, which wrote each expected screen beside
// its case. Here the same bytes go through our core, whole and one byte at a
// time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "support/poll.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(XtermReference, ScreensMatchXterm) {
  const fs::path dir = ZELTA_TEST_DATA_DIR;
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".in") cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_GE(cases.size(), 50u) << "the cases in " << dir << " are missing";
  for (const auto& path : cases) {
    const std::string name = path.stem().string();
    SCOPED_TRACE(name);
    fs::path expected_path = path;
    expected_path.replace_extension(".screen");
    ASSERT_TRUE(fs::exists(expected_path)) << "run scripts/xterm-reference";
    const std::string input = zelta::test::slurp(path);
    const std::string expected = zelta::test::slurp(expected_path);

    test::Fixture whole({20, 8});
    whole.feed(input);
    EXPECT_EQ(screen_text(whole.term), expected);

    test::Fixture bytewise({20, 8});
    for (std::size_t i = 0; i < input.size(); ++i) bytewise.feed(std::string_view(input).substr(i, 1));
    EXPECT_EQ(bytewise.exact(), whole.exact());
  }
}

}  // namespace
}  // namespace vt
