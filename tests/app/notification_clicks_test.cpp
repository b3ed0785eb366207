// Clicks on desktop notifications, through the real click channel: a fake
// notify-send first on PATH answers "default", and the exchange sends the
// id to the task that brings the pane back in the window that registered it.

#include <sys/stat.h>

#include "app/notification_clicks.hpp"
#include "notifications/notify.hpp"
#include "root_fixture.hpp"

namespace zelta::app::test {
namespace {

class NotificationClickTest : public RootViewTest {
 protected:
  void SetUp() override {
    RootViewTest::SetUp();
    const fs::path fake = bin_.path() / "notify-send";
    write_text(fake, "#!/bin/sh\necho default\n");
    ::chmod(fake.c_str(), 0755);
    start_notification_clicks(t_.app());
  }
  void TearDown() override { notifications::set_click_sender({}); }

  // What the notification thread does once the user clicks.
  void click(std::uint64_t id) {
    notifications::run_notification_exchange("Zelta", "done", id);
    t_.run_until_idle();
  }

  zelta::test::TempDir bin_{"fake-bin"};
  zelta::test::ScopedEnv path_{"PATH", bin_.path().string() + ":/usr/bin:/bin"};
};

TEST_F(NotificationClickTest, ClickBringsBackThePaneOfTheSecondWindow) {
  open();
  const ui::WindowHandle<Zelta> first = window_;
  std::vector<Sent> second_sent;
  // The second window: its first workspace holds two tabs, the second split;
  // a notification comes from the left pane of that split.
  window_ = t_.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
    return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
      return Zelta::create({}, std::nullopt, home().string(), std::vector<std::string>{"/bin/sh"}, false, w, cx);
    });
  });
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.set_notification_sender([&](const std::string&, const std::string&, std::optional<std::uint64_t> target) {
      second_sent.push_back({"", "", target});
    });
    root.new_tab(w, cx);
  });
  const PaneId left = focused();
  split(panes::Right);
  emit(left, ev::Notification{std::nullopt, "done"});
  ASSERT_EQ(second_sent.size(), 1u);
  ASSERT_TRUE(second_sent[0].target);
  const std::uint64_t id = *second_sent[0].target;
  // Away from it: another workspace shown, the right pane focused, the
  // first window active.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_workspace(w, cx); });
  t_.window(first.id()).activate();
  t_.run_until_idle();
  ASSERT_FALSE(window().is_active());

  click(id);
  EXPECT_TRUE(window().is_active());
  EXPECT_FALSE(t_.window(first.id()).is_active());
  EXPECT_EQ(root().active_workspace(), 0u);
  EXPECT_EQ(root().workspaces_selected(), 0u);
  EXPECT_EQ(root().workspaces()[0].active_tab, 1u);
  EXPECT_EQ(focused(), left);
  EXPECT_TRUE(window().is_focused(pane(left).focus.id()));
  EXPECT_TRUE(root().notification_panes().empty());
}

TEST_F(NotificationClickTest, The201stRegistrationEvictsTheOldestWhoseClickDoesNothing) {
  open();
  const PaneId first = focused();
  for (int i = 0; i < 201; ++i) emit(first, ev::Notification{std::nullopt, "n"});
  ASSERT_EQ(sent_.size(), 201u);
  EXPECT_EQ(root().notification_panes().size(), max_notification_targets);
  EXPECT_EQ(root().notification_panes().count(*sent_[0].target), 0u);
  EXPECT_EQ(root().notification_panes().count(*sent_[1].target), 1u);
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_tab(w, cx); });
  click(*sent_[0].target);
  EXPECT_EQ(root().workspaces()[0].active_tab, 1u);
  EXPECT_EQ(root().notification_panes().size(), max_notification_targets);
}

TEST_F(NotificationClickTest, ClickForAClosedTabRemovesTheEntryAndChangesNothing) {
  open();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_tab(w, cx); });
  const PaneId gone = focused();
  emit(gone, ev::Notification{std::nullopt, "done"});
  ASSERT_EQ(sent_.size(), 1u);
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.close_tab(0, 1, w, cx); });
  const PaneId shown = focused();
  click(*sent_[0].target);
  EXPECT_TRUE(root().notification_panes().empty());
  EXPECT_EQ(focused(), shown);
  EXPECT_EQ(root().workspaces()[0].tabs.size(), 1u);
}

}  // namespace
}  // namespace zelta::app::test
