/*
 * Checks current_user and host_name against the machine the tests run on: a non-empty name, an
 * absolute home, and the host name the kernel reports under /proc.
 */
#include "os/user.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace os {
namespace {

TEST(User, CurrentUserHasANameAndAnAbsoluteHome) {
  auto user = current_user();
  ASSERT_TRUE(user.ok()) << user.error().message();
  EXPECT_FALSE(user->name.empty());
  EXPECT_TRUE(user->home.starts_with('/')) << user->home;
}

TEST(User, HostNameMatchesTheKernels) {
  auto host = host_name();
  ASSERT_TRUE(host.ok());
  std::string kernel;
  std::ifstream("/proc/sys/kernel/hostname") >> kernel;
  EXPECT_EQ(host.value(), kernel);
}

}  // namespace
}  // namespace os
