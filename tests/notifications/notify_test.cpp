#include "notifications/notify.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped.hpp"

namespace {

TEST(FormatDuration, EachRange) {
  struct Case {
    std::uint64_t secs;
    std::uint32_t nanos;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0ms"},         {0, 250'900'000, "250ms"}, {0, 999'999'999, "999ms"}, {1, 0, "1.0s"},
      {5, 0, "5.0s"},        {40, 0, "40.0s"},          {59, 960'000'000, "60.0s"},  {65, 0, "1m05s"},
      {3599, 0, "59m59s"},   {3720, 0, "1h02m"},        {360000, 0, "100h00m"},  {60, 0, "1m00s"},
      {75, 0, "1m15s"},      {3725, 0, "1h02m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(notifications::format_duration(c.secs, c.nanos), c.text);
  }
}

TEST(FinishedCommandText, ThreeForms) {
  EXPECT_EQ(notifications::finished_command_text("make", 2, 40, 0), "✗ make — exit 2 · 40.0s");
  EXPECT_EQ(notifications::finished_command_text("make", 0, 40, 0), "✓ make — 40.0s");
  EXPECT_EQ(notifications::finished_command_text("make", std::nullopt, 0, 5'000'000), "• make — 5ms");
}

// Ids are taken on the UI thread and on the notification threads alike.
TEST(NotificationIds, UniqueAcrossThreads) {
  constexpr int threads = 8, per_thread = 2000;
  std::vector<std::vector<std::uint64_t>> taken(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) taken[t].push_back(notifications::next_notification_id());
    });
  for (auto& w : workers) w.join();
  std::set<std::uint64_t> all;
  for (const auto& ids : taken) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * per_thread));
  EXPECT_GE(*all.begin(), 1u);
}

// A notify-send first on PATH that records each call's arguments (one line
// a call, each argument ended by 0x1f) and answers `answer`; with
// `reject_actions` it fails on "-A" like a notify-send without actions; with
// `hold` it does not return before release(), like a desktop that keeps
// every notification until it is dismissed, or a server that is not answering.
class FakeNotifySend {
 public:
  FakeNotifySend(const std::string& answer, bool reject_actions, bool hold = false, bool killed_waiting = false) {
    const std::string dir = dir_.path().string();
    const std::string script = "#!/bin/sh\n"
                               // One write a call: calls made at once do not mix their lines.
                               "line=$(for a in \"$@\"; do printf '%s\\037' \"$a\"; done)\n"
                               "printf '%s\\n' \"$line\" >> \"" + calls().string() + "\"\n"
                               "cat /proc/$PPID/task/*/comm >> \"" + dir + "/threads\" 2>/dev/null\n" +
                               (reject_actions ? "case \" $* \" in *\" -A \"*) exit 1;; esac\n" : "") +
                               (killed_waiting ? "case \" $* \" in *\" -w \"*) kill -9 $$;; esac\n" : "") +
                               (hold ? "while [ -d \"" + dir + "\" ] && [ ! -e \"" + dir + "/release\" ]; do sleep 0.02; done\n"
                                     : "") +
                               "printf '%s' '" + answer + "'\n";
    const auto program = dir_.path() / "notify-send";
    std::ofstream(program) << script;
    ::chmod(program.c_str(), 0755);
  }

  std::filesystem::path calls() const { return dir_.path() / "calls"; }
  std::vector<std::vector<std::string>> read_calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(calls());
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string>& call = out.emplace_back();
      std::string arg;
      for (char c : line) {
        if (c == '\x1f') {
          call.push_back(arg);
          arg.clear();
        } else {
          arg += c;
        }
      }
    }
    return out;
  }
  std::string threads() const {
    std::ifstream in(dir_.path() / "threads");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void release() const { std::ofstream(dir_.path() / "release").flush(); }

 private:
  zelta::test::TempDir dir_{"notify"};
  zelta::test::ScopedEnv path_{"PATH", dir_.path().string() + ":/usr/bin:/bin"};
};

// Collects what reaches the click channel's slot.
struct ClickRecorder {
  std::mutex mutex;
  std::vector<std::uint64_t> ids;
  ClickRecorder() {
    notifications::set_click_sender([this](std::uint64_t id) {
      std::lock_guard lock(mutex);
      ids.push_back(id);
      return true;
    });
  }
  ~ClickRecorder() { notifications::set_click_sender({}); }
  std::vector<std::uint64_t> taken() {
    std::lock_guard lock(mutex);
    return ids;
  }
};

using Args = std::vector<std::string>;

TEST(NotificationExchange, WaitingFormFirstAndTheDefaultAnswerClicks) {
  FakeNotifySend fake("default\n", false);
  ClickRecorder clicks;
  // A title beginning with "-" stays text after "--"; the body's markup is
  // escaped (servers would otherwise read <b> and &amp; as markup).
  notifications::run_notification_exchange("-x", "make <all> && echo", 7);
  const Args expected{"--app-name=Zelta", "--icon=zelta", "-h", "string:desktop-entry:zelta", "-A",
                      "default=Open", "-w", "--", "-x", "make &lt;all&gt; &amp;&amp; echo"};
  EXPECT_EQ(fake.read_calls(), std::vector<Args>{expected});
  EXPECT_EQ(clicks.taken(), std::vector<std::uint64_t>{7});
  // Without a target nothing is sent, whatever the answer.
  notifications::run_notification_exchange("Zelta", "done", std::nullopt);
  EXPECT_EQ(clicks.taken(), std::vector<std::uint64_t>{7});
}

TEST(NotificationExchange, OnlyTheExactDefaultKeyClicks) {
  ClickRecorder clicks;
  for (const char* answer : {"", "closed", "defaults", "1"}) {
    SCOPED_TRACE(answer);
    FakeNotifySend fake(answer, false);
    notifications::run_notification_exchange("Zelta", "x", 3);
  }
  FakeNotifySend padded("  default \n", false);
  notifications::run_notification_exchange("Zelta", "x", 4);
  EXPECT_EQ(clicks.taken(), std::vector<std::uint64_t>{4});
}

TEST(NotificationExchange, NotifySendWithoutActionsGetsThePlainForm) {
  FakeNotifySend fake("default", true);
  ClickRecorder clicks;
  notifications::run_notification_exchange("Zelta", "a & b", 9);
  const auto calls = fake.read_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], notifications::notify_send_wait_args("Zelta", "a & b"));
  EXPECT_EQ(calls[1], (Args{"--app-name=Zelta", "--icon=zelta", "-h", "string:desktop-entry:zelta", "--", "Zelta",
                            "a &amp; b"}));
  EXPECT_TRUE(clicks.taken().empty());
}

// A waiting notify-send is killed when Zelta quits: the plain form shown in
// its place was left running behind a Zelta that had ended.
TEST(NotificationExchange, AWaitEndedByASignalIsNotShownAgain) {
  FakeNotifySend fake("", false, false, true);
  notifications::run_notification_exchange("Zelta", "x", 9);
  EXPECT_EQ(fake.read_calls(), std::vector<Args>{notifications::notify_send_wait_args("Zelta", "x")});
}

TEST(NotificationExchange, MissingNotifySendIsSilent) {
  zelta::test::TempDir empty("no-notify");
  zelta::test::ScopedEnv path("PATH", empty.path().string());
  ClickRecorder clicks;
  notifications::run_notification_exchange("Zelta", "x", 1);
  EXPECT_TRUE(clicks.taken().empty());
}

// Notification threads send through the slot while the launch step
// replaces the sender: every click reaches exactly one sender.
TEST(NotificationExchange, ClicksFromManyThreadsWhileTheSenderIsReplaced) {
  FakeNotifySend fake("default", false);
  constexpr int threads = 6, per_thread = 4;
  std::mutex mutex;
  std::multiset<std::uint64_t> got;
  auto sender = [&](std::uint64_t id) {
    std::lock_guard lock(mutex);
    got.insert(id);
    return true;
  };
  notifications::set_click_sender(sender);
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    while (!done.load()) notifications::set_click_sender(sender);
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i)
        notifications::run_notification_exchange("Zelta", "x", static_cast<std::uint64_t>(t * per_thread + i));
    });
  for (auto& w : workers) w.join();
  done = true;
  replacer.join();
  notifications::set_click_sender({});
  std::multiset<std::uint64_t> expected;
  for (std::uint64_t id = 0; id < threads * per_thread; ++id) expected.insert(id);
  EXPECT_EQ(got, expected);
}

TEST(SendDesktopNotification, RunsOnItsOwnNamedThreadAndReturnsAtOnce) {
  FakeNotifySend fake("default", false);
  ClickRecorder clicks;
  notifications::send_desktop_notification("Zelta", "done", 42);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (clicks.taken().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(clicks.taken(), std::vector<std::uint64_t>{42});
  EXPECT_NE(fake.threads().find("zelta-notify"), std::string::npos) << fake.threads();
}

// Threads of this process, and those of them named "zelta-notify".
int thread_count(bool notify_only) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    n += !notify_only || name == "zelta-notify" ? 1 : 0;
  }
  return n;
}

template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A desktop that keeps notifications with actions until they are dismissed
// held one thread and one notify-send per notification: two panes posting
// every half second had 41 of them waiting after a minute, without end.
// Sent from several threads while exchanges end on theirs.
TEST(SendDesktopNotification, OutstandingExchangesAreBounded) {
  std::thread([] {}).join();  // the sanitizer's own thread, if any, starts now
  ASSERT_TRUE(eventually([] { return thread_count(true) == 0; })) << "earlier tests' exchanges ended";
  const int idle = thread_count(false);
  FakeNotifySend fake("default", false, true);
  ClickRecorder clicks;
  auto send_from_threads = [](int each) {
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
      senders.emplace_back([each] {
        for (int i = 0; i < each; ++i) notifications::send_desktop_notification("Zelta", "x", 1);
      });
    for (auto& s : senders) s.join();
  };
  const Args waiting = notifications::notify_send_wait_args("Zelta", "x");
  send_from_threads(10);
  // 8 wait for a click, 8 more are shown without one, the rest are dropped.
  ASSERT_TRUE(eventually([&] { return fake.read_calls().size() >= 16; }));
  EXPECT_EQ(thread_count(true), 16);
  std::vector<Args> calls = fake.read_calls();
  EXPECT_EQ(calls.size(), 16u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), waiting), 8);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), notifications::notify_send_args("Zelta", "x")), 8);

  // Answered at once now: places are given back as fast as they are taken,
  // and once all have ended the next notification waits for a click again.
  fake.release();
  send_from_threads(50);
  ASSERT_TRUE(eventually([&] { return thread_count(false) <= idle; }));
  notifications::send_desktop_notification("Zelta", "again", 1);
  ASSERT_TRUE(eventually([&] { return fake.read_calls().back().back() == "again"; }));
  EXPECT_EQ(fake.read_calls().back(), notifications::notify_send_wait_args("Zelta", "again"));
  // Every click has arrived: the exchanges' work is done before this thread
  // goes on (and the process's end runs).
  calls = fake.read_calls();
  const auto clicked = static_cast<std::size_t>(std::count(calls.begin(), calls.end(), waiting) + 1);
  ASSERT_TRUE(eventually([&] { return clicks.taken().size() == clicked; }));
  ASSERT_TRUE(eventually([] { return thread_count(true) == 0; }));
}

}  // namespace
