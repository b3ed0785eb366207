#include "terminal/mod/bell.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "os/environment.hpp"
#include "os/path_search.hpp"
#include "os/process.hpp"

namespace zelta::terminal {
namespace {

// Shared by every pane of every window: while one bell sounds, other bells
// are dropped rather than piled up.
std::atomic<bool> bell_busy{false};

bool regular_file(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs a player with nothing to talk to and waits for it; true when it ran
// and exited with status 0.
bool run_player(std::string program, std::vector<std::string> args) {
  auto child = os::spawn_quiet(
      os::Command{std::move(program), std::move(args), os::Environment::current().entries(), {}});
  if (!child) return false;
  auto status = child->wait();
  return status && status->exit_code() == 0;
}

// The body of the bell thread.
void play_bell(BellPlayers players) {
  if (!(players.canberra && run_player("canberra-gtk-play", {"-i", "bell"})) && players.paplay)
    (void)run_player("paplay", {std::string(bell_sound_file)});
  bell_busy.store(false, std::memory_order_release);
}

void flash(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  pane.bell_until = cx.app().now() + visual_bell_duration;
  cx.notify();
  if (pane.bell_end_armed) return;  // the running task ends this flash too
  pane.bell_end_armed = true;
  cx.spawn([](ui::WeakEntity<TerminalPane> weak, ui::AsyncApp app) -> ui::Async<> {
      co_await app.timer(visual_bell_end_delay);
      weak.update(app, [](TerminalPane& p, ui::Context<TerminalPane>& pcx) {
        p.bell_end_armed = false;
        p.bell_until.reset();
        pcx.notify();
      });
    }).detach();
}

}  // namespace

BellPlayers find_bell_players() {
  return {.canberra = os::find_in_path("canberra-gtk-play"),
          .paplay = os::find_in_path("paplay") && regular_file(bell_sound_file)};
}

bool bell_sound_playing() { return bell_busy.load(std::memory_order_acquire); }

bool start_bell_sound(BellPlayers players, bool& dropped) {
  dropped = false;
  if (!players.canberra && !players.paplay) return false;
  if (bell_busy.exchange(true, std::memory_order_acq_rel)) {
    dropped = true;
    return true;
  }
  try {
    std::thread thread([players] {
      ::pthread_setname_np(::pthread_self(), "zelta-bell");
      play_bell(players);
    });
    thread.detach();
  } catch (const std::system_error&) {
    bell_busy.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

void ring_bell(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  const config::BellMode mode =
      pane.config && pane.config->bell ? *pane.config->bell : config::BellMode::None;
  if (mode == config::BellMode::None) return;
  if (mode == config::BellMode::Sound) {
    bool dropped = false;
    if (start_bell_sound(find_bell_players(), dropped)) return;
  }
  flash(pane, cx);
}

}  // namespace zelta::terminal
