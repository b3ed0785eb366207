#include "ui/platform/x11/desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/scoped.hpp"

namespace ui::x11 {
namespace {

using namespace std::chrono_literals;

// A program the desktop opens inherits the environment, except what the
// program set for itself alone: a stand-in xdg-open records what it got.
TEST(Desktop, OpenedProgramsInheritTheEnvironmentButTheVariablesKeptOut) {
  zelta::test::TempDir dir;
  const std::filesystem::path script = dir.path() / "xdg-open";
  const std::filesystem::path seen = dir.path() / "seen";
  std::ofstream(script) << "#!/bin/sh\nenv > '" << seen.string() << ".part' && mv '" << seen.string() << ".part' '"
                        << seen.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  zelta::test::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  zelta::test::ScopedEnv own("ZELTA_TEST_OWN_SETTING", "2");
  zelta::test::ScopedEnv kept("ZELTA_TEST_OWN_SETTING_NOT", "3");  // shares the name's start only
  zelta::test::ScopedEnv passed("ZELTA_TEST_PASSED", "1");
  keep_out_of_opened_programs("ZELTA_TEST_OWN_SETTING");

  EXPECT_EQ(open_url_with_desktop("https://example.com/"), std::nullopt);
  for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(10ms);
  std::stringstream env;
  env << std::ifstream(seen).rdbuf();
  EXPECT_NE(env.str().find("ZELTA_TEST_PASSED=1\n"), std::string::npos) << env.str();
  EXPECT_NE(env.str().find("ZELTA_TEST_OWN_SETTING_NOT=3\n"), std::string::npos);
  EXPECT_EQ(env.str().find("ZELTA_TEST_OWN_SETTING=2"), std::string::npos);
}

// The caller learns at once that no opener is there, to say so where the
// user looks, not only on standard error.
TEST(Desktop, AMissingOpenerIsTheAnswer) {
  zelta::test::TempDir dir;
  zelta::test::ScopedEnv path("PATH", dir.path().string());
  EXPECT_EQ(open_url_with_desktop("https://example.com/"), "xdg-open not found");
  EXPECT_EQ(open_url_with_desktop("-x"), "not a URL");
}

}  // namespace
}  // namespace ui::x11
