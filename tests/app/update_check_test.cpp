// The root view's update check with a fake curl first on PATH: the
// automatic check after 15 s, manual checks and their toasts, one check at
// a time, and the install action.

#include <sys/stat.h>

#include <chrono>

#include "root_fixture.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;

std::string feed(const std::string& version) {
  return R"({"version": ")" + version +
         R"(", "assets": {"linux-x86_64": {"url": "https://d/z.deb"}}, "release_url": "https://zelta/releases/)" +
         version + R"("})";
}

class UpdateCheckTest : public RootViewTest {
 protected:
  void SetUp() override {
    RootViewTest::SetUp();
    const fs::path dir = bin_.path();
    // Counts its calls, waits while "hold" exists and "go" does not, then
    // prints "answer".
    write_text(dir / "curl", "#!/bin/sh\n"
                             "d='" + dir.string() + "'\n"
                             "echo call >> \"$d/calls\"\n"
                             "if [ -e \"$d/hold\" ]; then while [ ! -e \"$d/go\" ]; do sleep 0.02; done; fi\n"
                             "cat \"$d/answer\"\n");
    ::chmod((dir / "curl").c_str(), 0755);
  }
  void answer(const std::string& body, int status) {
    write_text(bin_.path() / "answer", body + "\n" + std::to_string(status));
  }
  std::size_t curl_calls() {
    const std::string calls = read_text(bin_.path() / "calls");
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n'));
  }
  void check_now() {
    window().dispatch_action(ui::BoxedAction(zelta::CheckForUpdates{}));
    t_.run_until_idle();
  }
  std::vector<std::string> toast_texts() {
    std::vector<std::string> out;
    for (const Toast& t : root().toasts()) out.push_back(t.text);
    return out;
  }

  zelta::test::TempDir bin_{"fake-curl"};
  zelta::test::ScopedEnv path_{"PATH", bin_.path().string() + ":/usr/bin:/bin"};
};

TEST_F(UpdateCheckTest, AutomaticCheckAfter15SecondsOffersANewerReleaseSilently) {
  answer(feed("v0.9.0"), 200);
  open();
  // A window of the test program starts no check by itself: it runs from
  // the build folder.
  t_.advance_clock(20s);
  EXPECT_EQ(curl_calls(), 0u);
  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.start_update_check_loop(cx); });
  EXPECT_TRUE(std::holds_alternative<update::UpdateIdle>(root().update_state()));
  t_.advance_clock(14s);
  EXPECT_EQ(curl_calls(), 0u);
  t_.advance_clock(1s);
  EXPECT_EQ(curl_calls(), 1u);
  const auto* offer = std::get_if<update::UpdateAvailable>(&root().update_state());
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->version, "0.9.0");
  EXPECT_TRUE(root().toasts().empty());
  // The install action opens the release page and keeps the offer.
  window().dispatch_action(ui::BoxedAction(zelta::InstallUpdate{}));
  t_.run_until_idle();
  EXPECT_EQ(t_.platform().opened_urls, std::vector<std::string>{"https://zelta/releases/v0.9.0"});
  EXPECT_TRUE(std::holds_alternative<update::UpdateAvailable>(root().update_state()));
  // Six hours later the next check; a failure there stays silent.
  answer("oops", 500);
  t_.advance_clock(6h);
  EXPECT_EQ(curl_calls(), 2u);
  EXPECT_TRUE(std::holds_alternative<update::UpdateIdle>(root().update_state()));
  EXPECT_TRUE(root().toasts().empty());
}

TEST_F(UpdateCheckTest, ManualChecksAnswerWithFadingToasts) {
  open();
  // Nothing newer: the plain toast, gone after 4 s; install does nothing.
  answer(feed("0.8.2"), 200);
  check_now();
  EXPECT_TRUE(std::holds_alternative<update::UpdateIdle>(root().update_state()));
  ASSERT_EQ(toast_texts(), std::vector<std::string>{"Zelta is up to date (v0.8.2)"});
  EXPECT_FALSE(root().toasts()[0].error);
  window().dispatch_action(ui::BoxedAction(zelta::InstallUpdate{}));
  t_.run_until_idle();
  EXPECT_TRUE(t_.platform().opened_urls.empty());
  t_.advance_clock(4s);
  EXPECT_TRUE(root().toasts().empty());
  // A server error: an error toast that stays 8 s.
  answer("oops", 500);
  check_now();
  ASSERT_EQ(toast_texts(), std::vector<std::string>{"update check failed: server said 500"});
  EXPECT_TRUE(root().toasts()[0].error);
  t_.advance_clock(7s);
  EXPECT_EQ(root().toasts().size(), 1u);
  t_.advance_clock(1s);
  EXPECT_TRUE(root().toasts().empty());
  // A 404 counts as nothing to offer.
  answer("", 404);
  check_now();
  EXPECT_EQ(toast_texts(), std::vector<std::string>{"Zelta is up to date (v0.8.2)"});
}

TEST_F(UpdateCheckTest, ACheckDuringACheckStartsNone) {
  open();
  answer(feed("0.10.0"), 200);
  write_text(bin_.path() / "hold", "");
  window().dispatch_action(ui::BoxedAction(zelta::CheckForUpdates{}));
  EXPECT_TRUE(std::holds_alternative<update::UpdateChecking>(root().update_state()));
  window().dispatch_action(ui::BoxedAction(zelta::CheckForUpdates{}));
  write_text(bin_.path() / "go", "");
  t_.run_until_idle();
  EXPECT_EQ(curl_calls(), 1u);
  const auto* offer = std::get_if<update::UpdateAvailable>(&root().update_state());
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->version, "0.10.0");
  EXPECT_TRUE(root().toasts().empty());
}

TEST_F(UpdateCheckTest, ThePillShowsOnlyAnOfferAndAPressOpensItsPage) {
  open();
  auto pill = [&]() -> std::optional<std::string> {
    for (const ui::ElementRecord& e : t_.elements(window_.id()))
      if (e.id.ends_with("update-available")) {
        std::string text;
        for (const std::string& t : t_.texts(window_.id()))
          if (t.starts_with("\u2191")) text = t;
        return text;
      }
    return std::nullopt;
  };
  EXPECT_EQ(pill(), std::nullopt) << "idle";
  answer(feed("0.9.1"), 200);
  check_now();
  EXPECT_EQ(pill(), "\u2191 v0.9.1 available \u2014 click for the release");
  const ui::Bounds b = t_.element(window_.id(), "update-available").bounds;
  EXPECT_FLOAT_EQ(b.origin.x + b.size.width, 1280 - 8);
  EXPECT_FLOAT_EQ(b.origin.y, 5);
  t_.click_on(window_.id(), "update-available");
  EXPECT_EQ(t_.platform().opened_urls, std::vector<std::string>{"https://zelta/releases/0.9.1"});
  EXPECT_TRUE(pill().has_value()) << "the offer stays";
  // A later check that fails leaves nothing on offer.
  answer("oops", 500);
  check_now();
  EXPECT_EQ(pill(), std::nullopt);
}

}  // namespace
}  // namespace zelta::app::test
