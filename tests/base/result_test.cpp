#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

struct Fault {
  int code = 0;
};

using base::Failure;
using base::Result;

static_assert(std::is_convertible_v<Fault, Result<int, Fault>>);
static_assert(std::is_convertible_v<Fault, Result<void, Fault>>);
static_assert(std::is_convertible_v<Failure<const char*>, Result<void, std::string>>);

Result<std::string, std::string> parse(bool good) {
  if (!good) return Failure{"bad input"};  // a const char* failure into a std::string error
  return std::string("parsed");
}

TEST(Result, HoldsTheValueOrTheError) {
  auto good = parse(true);
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(*good, "parsed");
  EXPECT_EQ(good.value(), "parsed");
  EXPECT_EQ(good->size(), 6u);

  // Same value and error type: the value is a value, Failure is the error.
  auto bad = parse(false);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error(), "bad input");

  // An error that converts to the value type is a value unless marked.
  Result<long, int> number = 3;
  EXPECT_TRUE(number.ok());
  Result<long, int> marked = Failure(3);  // the parenthesised form compiles under clang 14 too
  EXPECT_EQ(marked.error(), 3);

  Result<int, Fault> bare = Fault{7};
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().code, 7);
  EXPECT_EQ((Result<int, std::string>::failure("named").error()), "named");
}

TEST(Result, MovesOutValuesThatCannotBeCopied) {
  Result<std::unique_ptr<int>, Fault> owned = std::make_unique<int>(5);
  std::unique_ptr<int> taken = *std::move(owned);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 5);

  Result<int, std::unique_ptr<Fault>> failed = Failure{std::make_unique<Fault>(Fault{3})};
  std::unique_ptr<Fault> why = std::move(failed).error();
  EXPECT_EQ(why->code, 3);
}

TEST(Result, VoidIsSuccessOrAnError) {
  auto step = [](bool good) -> Result<void, Fault> {
    if (!good) return Fault{2};
    return {};
  };
  auto good = step(true);
  EXPECT_TRUE(good.ok());
  good.value();  // a success: returns
  auto bad = step(false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, 2);
  EXPECT_EQ((Result<void, std::string>(Failure{"why"}).error()), "why");

  // With no value to take it for, anything that converts to the error is one.
  auto write = [](bool good) -> Result<void, std::string> {
    if (!good) return "cannot write";
    return {};
  };
  EXPECT_TRUE(write(true).ok());
  EXPECT_EQ(write(false).error(), "cannot write");
}

TEST(ResultDeathTest, ReadingTheWrongSideIsAnInternalError) {
  Result<int, Fault> failed = Fault{1};
  Result<int, Fault> succeeded = 1;
  Result<void, Fault> void_failed = Fault{1};
  Result<void, Fault> void_succeeded;
  // value() and error() name their caller; * and -> name result.hpp.
  EXPECT_DEATH((void)failed.value(), "internal error at .*result_test.cpp:[0-9]+: value of a failed Result");
  EXPECT_DEATH((void)*failed, "internal error at .*result.hpp:[0-9]+: value of a failed Result");
  EXPECT_DEATH((void)std::move(failed).value(), "value of a failed Result");
  EXPECT_DEATH((void)succeeded.error(), "result_test.cpp:[0-9]+: error of a successful Result");
  EXPECT_DEATH(void_failed.value(), "result_test.cpp:[0-9]+: value of a failed Result");
  EXPECT_DEATH((void)void_succeeded.error(), "result_test.cpp:[0-9]+: error of a successful Result");
}

}  // namespace
