/*
 * Checks how boxed actions compare, copy and cast, and how the registry finds and builds them from
 * their name strings. Two action types without data serve both tests.
 */
#include "ui/action.hpp"

#include <gtest/gtest.h>

namespace {

struct SplitRight final : ui::UnitAction<SplitRight> {
  static constexpr std::string_view action_name = "zelta::SplitRight";
};
struct SplitDown final : ui::UnitAction<SplitDown> {
  static constexpr std::string_view action_name = "zelta::SplitDown";
};

TEST(Actions, EqualExactlyWhenOfTheSameType) {
  const ui::BoxedAction a = SplitRight{};
  const ui::BoxedAction b = SplitRight{};
  const ui::BoxedAction c = SplitDown{};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->name(), "zelta::SplitRight");
  EXPECT_NE(a->type_id(), c->type_id());
  // The copy gets its own address yet still equals the original, since equality looks at the type
  // and not at the pointer.
  ui::BoxedAction copy = a;  // a clone, not a shared pointer
  EXPECT_NE(copy.get(), a.get());
  EXPECT_EQ(copy, a);
  EXPECT_NE(copy->as<SplitRight>(), nullptr);
  EXPECT_EQ(copy->as<SplitDown>(), nullptr);
}

TEST(Actions, RegistryBuildsByName) {
  // The lookups below depend on these two calls: find() is dereferenced straight away, so
  // SplitRight has to be registered by then.
  ui::register_action<SplitRight>();
  ui::register_action<SplitDown>();
  auto built = ui::action_registry().build("zelta::SplitDown");
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built, ui::BoxedAction(SplitDown{}));
  EXPECT_EQ(ui::action_registry().find("zelta::SplitRight")->type, ui::action_type_id<SplitRight>());
  EXPECT_FALSE(ui::action_registry().build("zelta::NoSuchAction").has_value());
  EXPECT_FALSE(ui::action_registry().build("zelta::splitdown").has_value()) << "names are exact";
}

}  // namespace
