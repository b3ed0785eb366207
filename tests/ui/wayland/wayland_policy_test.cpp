// What the Wayland back end decides without a compositor: key repeat
// timing, reading the keymap the compositor hands over, reading a
// selection's pipe, scale figures and the portal's colour scheme.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "ui/platform/wayland/appearance.hpp"
#include "ui/platform/wayland/key_repeat.hpp"
#include "ui/platform/wayland/keymap_reader.hpp"
#include "ui/platform/wayland/pipe_reader.hpp"
#include "ui/platform/wayland/scale.hpp"

namespace ui::wl {
namespace {

using namespace std::chrono_literals;
using Clock = KeyRepeat::Clock;

TEST(WaylandKeyRepeat, RepeatsAfterTheDelayAtTheRateOnTheFakeClock) {
  const Clock::time_point t0{};  // a fake clock: only what the test says
  struct Case {
    const char* name;
    std::int32_t rate, delay_ms;
    std::chrono::milliseconds at;
    int due;
  };
  const Case cases[] = {
      {"BeforeTheDelay", 25, 600, 599ms, 0},
      {"AtTheDelay", 25, 600, 600ms, 1},
      {"TwoIntervalsLater", 25, 600, 680ms, 3},
      {"ZeroDelayRepeatsAtOnce", 10, 0, 0ms, 1},
      {"RateZeroNeverRepeats", 0, 100, 10s, 0},
      {"NegativeRateNeverRepeats", -5, 100, 10s, 0},
      {"LateWakeIsCappedAtABurst", 1000, 0, 10s, KeyRepeat::max_burst},
      {"AbsurdRateIsCapped", 2'000'000'000, 0, 10ms, 8},
      {"AbsurdDelayIsCapped", 25, 2'000'000'000, 10s, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyRepeat r;
    r.set_info(c.rate, c.delay_ms);
    r.press(38, t0);
    EXPECT_EQ(r.take_due(t0 + c.at), c.due);
  }
}

TEST(WaylandKeyRepeat, StopsOnReleaseOfThatKeyAndMovesToTheNextKey) {
  const Clock::time_point t0{};
  KeyRepeat r;
  r.set_info(10, 100);  // every 100 ms after 100 ms
  r.press(38, t0);
  ASSERT_EQ(r.next(), t0 + 100ms);
  EXPECT_EQ(r.take_due(t0 + 100ms), 1);
  EXPECT_EQ(r.next(), t0 + 200ms);
  // Taken repeats are not given again.
  EXPECT_EQ(r.take_due(t0 + 150ms), 0);

  r.press(39, t0 + 150ms);  // a second key takes over, with a fresh delay
  EXPECT_EQ(r.key(), 39u);
  EXPECT_EQ(r.next(), t0 + 250ms);
  r.release(38);  // the first key's release does not stop the second
  EXPECT_EQ(r.key(), 39u);
  r.release(39);
  EXPECT_FALSE(r.key());
  EXPECT_FALSE(r.next());
  EXPECT_EQ(r.take_due(t0 + 10s), 0);

  r.press(40, t0);
  r.set_info(0, 0);  // the compositor turns repeat off while a key repeats
  EXPECT_FALSE(r.next());
}

// A memfd holding `bytes`, as compositors send keymaps.
int memfd_with(const std::string& bytes) {
  const int fd = ::memfd_create("keymap", MFD_CLOEXEC);
  if (fd >= 0 && !bytes.empty()) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  return fd;
}

TEST(WaylandKeymapReader, TakesTheTextUpToItsNulAndRefusesWhatIsNoKeymap) {
  const std::string keymap = "xkb_keymap { };";
  struct Case {
    const char* name;
    std::string file;
    std::uint32_t size;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"SizeCountsTheNul", keymap + '\0', static_cast<std::uint32_t>(keymap.size() + 1), keymap},
      {"NoNulTakesTheSize", keymap, static_cast<std::uint32_t>(keymap.size()), keymap},
      {"SizeBelowTheTextCuts", keymap + '\0', 4, keymap.substr(0, 4)},
      // Mapping this would fault past the file's end; reading stops there.
      {"FileShorterThanTheSize", keymap, 1u << 20, keymap},
      {"SizeZero", keymap, 0, std::nullopt},
      {"SizePastTheCap", keymap, max_keymap_bytes + 1, std::nullopt},
      {"EmptyFile", "", 100, std::nullopt},
      {"LeadingNul", std::string("\0abc", 4), 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = memfd_with(c.file);
    ASSERT_GE(fd, 0);
    // The compositor's file offset is not ours: reading starts at 0.
    ::lseek(fd, 0, SEEK_END);
    EXPECT_EQ(read_keymap(fd, c.size), c.want);
    ::close(fd);
  }
  EXPECT_EQ(read_keymap(-1, 10), std::nullopt);
}

TEST(WaylandKeymapReader, APipeIsRefusedNotWaitedOn) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The write end stays open: reading it would wait for ever.
  EXPECT_EQ(read_keymap(fds[0], 100), std::nullopt);
  ::close(fds[0]);
  ::close(fds[1]);
}

// Writes `piece` every `pause` until `total` bytes went out (or the test is
// done), then closes its end. A socket pair stands in for the pipe, so a
// write after the reader's end is gone fails rather than raise SIGPIPE.
class Writer {
 public:
  Writer(std::string piece, std::chrono::milliseconds pause, std::size_t total) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
    thread_ = std::thread([this, piece = std::move(piece), pause, total] {
      for (std::size_t sent = 0; sent < total && !stop_; sent += piece.size()) {
        if (::send(fds_[1], piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
          break;
        std::this_thread::sleep_for(pause);
      }
      ::close(fds_[1]);
    });
  }
  ~Writer() {
    stop_ = true;
    if (fds_[0] >= 0) ::shutdown(fds_[0], SHUT_RDWR);  // wakes a blocked send
    if (thread_.joinable()) thread_.join();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(WaylandPipeReader, AWriterThatFinishesIsReadWhole) {
  Writer writer(std::string(100'000, 'p'), 1ms, 3'000'000);
  ASSERT_GE(writer.fd(), 0);
  const auto got = read_pipe(writer.fd(), std::chrono::steady_clock::now() + max_read_time);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 3'000'000u);
}

// An owner that sent a byte now and then, never silent for as long as one
// wait, held the UI thread for as long as it kept on: each wait for the
// next bytes was bounded, the read as a whole was not.
TEST(WaylandPipeReader, ATricklingWriterIsGivenUpOnAtTheDeadline) {
  Writer writer("x", 100ms, 200);  // 20 s of trickle
  ASSERT_GE(writer.fd(), 0);
  const auto start = std::chrono::steady_clock::now();
  const auto got = read_pipe(writer.fd(), start + 1s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got, std::nullopt);
  EXPECT_LT(took, 10s);
}

// A selection owner that never answered (a stopped program) held the
// window for the whole read: 3 s for each of the three text types in turn.
// A read that gave up waiting says so, and the owner is not asked again;
// one that failed otherwise (its answer too large) lets the next type be
// tried.
TEST(WaylandPipeReader, AnOwnerSilentOnOneTypeIsNotAskedForAnother) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  bool silent = false;
  EXPECT_EQ(read_pipe(fds[0], std::chrono::steady_clock::now() + 50ms, &silent), std::nullopt);
  EXPECT_TRUE(silent);
  ::close(fds[1]);
  EXPECT_EQ(read_pipe(fds[0], std::chrono::steady_clock::now() + max_read_time, &silent), std::string());
  EXPECT_FALSE(silent);
  ::close(fds[0]);

  const std::vector<std::string> offered = {"text/plain", "UTF8_STRING", "image/png"};
  constexpr const char* wanted[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
  struct Case {
    const char* name;
    bool silent;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"Silent", true, {"UTF8_STRING"}},
      {"Refused", false, {"UTF8_STRING", "text/plain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto got = first_answer(offered, wanted, [&](const std::string& type, bool& quiet) {
      asked.push_back(type);
      quiet = c.silent;
      return std::optional<std::string>();
    });
    EXPECT_EQ(got, std::nullopt);
    EXPECT_EQ(asked, c.asked);
  }
  std::vector<std::string> asked;
  EXPECT_EQ(first_answer(offered, wanted,
                         [&](const std::string& type, bool&) {
                           asked.push_back(type);
                           return std::optional<std::string>("text");
                         }),
            std::optional<std::string>("text"));
  EXPECT_EQ(asked, std::vector<std::string>{"UTF8_STRING"});
}

// A drag whose source never wrote its path list held the window for 3.5 s
// at each enter: the list was read there, waiting for the source. It is
// collected as the loop finds the pipe readable now:
// a read never waits, and the clock alone says when to give up.
TEST(WaylandPipeReader, ACollectorNeverWaitsAndGivesUpByTheClock) {
  using Progress = PipeCollector::Progress;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  const auto t0 = PipeCollector::Clock::time_point{} + 1h;  // a fake clock
  PipeCollector c(t0, t0 + 10s);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(c.read_from(fds[0], t0), Progress::Reading);  // nothing written yet
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(c.check(t0 + answer_timeout - 1ms), Progress::Reading);
  EXPECT_EQ(c.check(t0 + answer_timeout), Progress::Failed);  // silent too long
  // Bytes put the silence back to zero, up to the deadline.
  ASSERT_EQ(::write(fds[1], "file:///a\r\n", 11), 11);
  EXPECT_EQ(c.read_from(fds[0], t0 + 2s), Progress::Reading);
  EXPECT_EQ(c.give_up_at(), t0 + 2s + answer_timeout);
  EXPECT_EQ(c.check(t0 + 4s), Progress::Reading);
  ASSERT_EQ(::write(fds[1], "file:///b", 9), 9);
  EXPECT_EQ(c.read_from(fds[0], t0 + 9s), Progress::Reading);
  EXPECT_EQ(c.give_up_at(), t0 + 10s);  // a trickle never outlasts the deadline
  ::close(fds[1]);
  EXPECT_EQ(c.read_from(fds[0], t0 + 9s), Progress::Done);
  EXPECT_EQ(c.take(), "file:///a\r\nfile:///b");
  ::close(fds[0]);
}

TEST(WaylandScale, FiguresFromTheCompositorStayInBounds) {
  struct Case {
    std::uint32_t scale_120;
    float want;
  };
  for (const Case& c : {Case{120, 1.0f}, Case{180, 1.5f}, Case{150, 1.25f}, Case{240, 2.0f}, Case{0, min_scale},
                        Case{1, min_scale}, Case{UINT32_MAX, max_scale}}) {
    SCOPED_TRACE(c.scale_120);
    EXPECT_EQ(fractional_scale(c.scale_120), c.want);
  }
  EXPECT_EQ(clamp_output_scale(0), 1);
  EXPECT_EQ(clamp_output_scale(-3), 1);
  EXPECT_EQ(clamp_output_scale(2), 2);
  EXPECT_EQ(clamp_output_scale(1000), 8);
}

TEST(WaylandScale, FractionalBufferSizesRoundHalfAwayFromZero) {
  struct Case {
    Size logical;
    std::uint32_t scale_120;
    BufferSize want;
  };
  const Case cases[] = {
      {{1200, 800}, 120, {1200, 800}},
      {{1200, 800}, 180, {1800, 1200}},
      {{101, 33}, 180, {152, 50}},   // 151.5 and 49.5 round up
      {{101, 33}, 150, {126, 41}},   // 126.25 and 41.25 round down
      {{1, 1}, 30, {1, 1}},          // never below one pixel
      {{32767, 32767}, 960, {65535, 65535}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.logical.width) + "@" + std::to_string(c.scale_120));
    EXPECT_EQ(buffer_size(c.logical, fractional_scale(c.scale_120)), c.want);
  }
}

// Without xdg-output the mode is all there is: a quarter turn swaps its
// sides before the scale divides them (a portrait screen kept its unturned
// width).
TEST(WaylandScale, AnOutputsLogicalSizeTurnsAndScalesItsMode) {
  struct Case {
    const char* name;
    OutputFigures output;
    std::optional<Size> size;
  };
  const Case cases[] = {
      {"Plain", {1600, 1000, 0, 1, 0, 0}, Size{1600, 1000}},
      {"Scaled", {3200, 2000, 0, 2, 0, 0}, Size{1600, 1000}},
      {"QuarterTurnScaled", {3200, 2000, 1, 2, 0, 0}, Size{1000, 1600}},
      {"HalfTurnKeepsSides", {1600, 1000, 2, 1, 0, 0}, Size{1600, 1000}},
      {"FlippedThreeQuarters", {1600, 1000, 7, 1, 0, 0}, Size{1000, 1600}},
      {"XdgOutputWins", {3200, 2000, 1, 2, 1066, 666}, Size{1066, 666}},
      {"BadScaleIsOne", {1600, 1000, 0, -3, 0, 0}, Size{1600, 1000}},
      {"NoModeYet", {0, 0, 0, 1, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_logical_size(c.output), c.size);
  }
}

TEST(WaylandAppearance, OnlyAPreferenceForLightIsLight) {
  EXPECT_EQ(appearance_from_color_scheme(0), Appearance::Dark);  // no preference
  EXPECT_EQ(appearance_from_color_scheme(1), Appearance::Dark);
  EXPECT_EQ(appearance_from_color_scheme(2), Appearance::Light);
  EXPECT_EQ(appearance_from_color_scheme(7), Appearance::Dark);  // a later version's value
}

}  // namespace
}  // namespace ui::wl
