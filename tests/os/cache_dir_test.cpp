/*
 * Checks that cache_dir builds its path from the HOME it is handed, or else from the user's
 * password entry, without touching the file system.
 */
#include "os/cache_dir.hpp"

#include <gtest/gtest.h>

#include "os/user.hpp"
#include "support/scoped.hpp"

namespace os {
namespace {

TEST(CacheDir, HomeVariableElseThePasswordDatabaseAndNothingIsCreated) {
  zelta::test::TempDir home("zelta-home");
  EXPECT_EQ(cache_dir(os::Environment({"HOME=" + home.path().string()})), home.path() / ".cache" / "zelta");
  // Creating .cache here would leave an entry in the fresh folder.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));

  auto user = os::current_user();
  ASSERT_TRUE(user.ok());
  const std::filesystem::path from_database = std::filesystem::path(user->home) / ".cache" / "zelta";
  EXPECT_EQ(cache_dir(os::Environment({"HOME="})), from_database) << "an empty HOME counts as unset";
  EXPECT_EQ(cache_dir(os::Environment()), from_database);
}

}  // namespace
}  // namespace os
