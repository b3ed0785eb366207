/*
 * Exercises Environment as an ordered list of NAME=value entries, edited apart from the process's
 * own variables, and set_for_this_process, which changes the process but keeps the variable out of
 * later snapshots.
 */
#include "os/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace os {
namespace {

TEST(Environment, SetReplacesInPlaceAndDropsDuplicates) {
  // The first PATH is overwritten where it stands and the second is dropped, so B=2 ends up last.
  Environment env({"A=1", "PATH=/bin", "B=2", "PATH=/usr/bin"});
  EXPECT_TRUE(env.set("PATH", "/opt"));
  EXPECT_EQ(env.entries(), (std::vector<std::string>{"A=1", "PATH=/opt", "B=2"}));
  EXPECT_TRUE(env.set("NEW", ""));
  EXPECT_EQ(env.entries().back(), "NEW=");
  EXPECT_EQ(env.get("NEW"), std::optional<std::string_view>(""));
}

TEST(Environment, NamesMatchWholeNamesOnly) {
  // PATHX comes first, so a lookup by prefix would give 1 instead of 3.
  Environment env({"PATHX=1", "PAT=2", "PATH=3"});
  EXPECT_EQ(env.get("PATH"), std::optional<std::string_view>("3"));
  EXPECT_EQ(env.get("PA"), std::nullopt);
  env.unset("PATH");
  EXPECT_EQ(env.entries(), (std::vector<std::string>{"PATHX=1", "PAT=2"}));
}

TEST(Environment, RefusesNamesAndValuesThatWouldChangeAnotherVariable) {
  Environment env;
  EXPECT_FALSE(env.set("A=B", "x"));
  EXPECT_FALSE(env.set("", "x"));
  // The explicit length keeps the embedded NUL; a view of the bare literal would end after A, an
  // acceptable name.
  EXPECT_FALSE(env.set(std::string_view("A\0B", 3), "x"));
  EXPECT_FALSE(env.set("A", std::string_view("x\0y", 3)));
  EXPECT_TRUE(env.entries().empty());
}

TEST(Environment, CurrentIsACopyTheProcessDoesNotSee) {
  Environment env = Environment::current();
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(env.get("HOME"), std::optional<std::string_view>(home));
  env.set("ZELTA_TEST_ONLY_IN_COPY", "1");
  EXPECT_EQ(std::getenv("ZELTA_TEST_ONLY_IN_COPY"), nullptr);
}

TEST(Environment, AVariableSetForThisProcessOnlyIsLeftOutOfSnapshots) {
  set_for_this_process("ZELTA_TEST_OWN_ONLY", "3");
  EXPECT_STREQ(std::getenv("ZELTA_TEST_OWN_ONLY"), "3");
  const Environment env = Environment::current();
  EXPECT_EQ(env.get("ZELTA_TEST_OWN_ONLY"), std::nullopt);
  EXPECT_NE(env.get("HOME"), std::nullopt);
  ::unsetenv("ZELTA_TEST_OWN_ONLY");
}

}  // namespace
}  // namespace os
