#pragma once
// The terminal bell: nothing, a sound from the desktop's player, or a flash
// of the pane, as the configuration's `bell` says. The sound plays on a
// short-lived thread, one at a time across the whole program; without a
// player the bell flashes instead, so "sound" is never silent.

#include <chrono>
#include <string_view>

#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

inline constexpr std::chrono::milliseconds visual_bell_duration{150};
// A little longer than the flash, so the render that ends it finds it over.
inline constexpr std::chrono::milliseconds visual_bell_end_delay{160};
inline constexpr std::string_view bell_sound_file = "/usr/share/sounds/freedesktop/stereo/bell.oga";

struct BellPlayers {
  bool canberra = false;  // canberra-gtk-play on $PATH
  bool paplay = false;    // paplay on $PATH and the sound file present
};

// Looked up at every bell: a player installed meanwhile is used.
BellPlayers find_bell_players();

// The bell step for one bell event of the pane.
void ring_bell(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Starts the sound on its own thread unless one is playing; false when it
// cannot play (no player, no thread), and the caller flashes. `dropped` is
// set true when a sound is playing already and this bell is dropped.
bool start_bell_sound(BellPlayers players, bool& dropped);

// Whether a bell sound is playing (for tests).
bool bell_sound_playing();

}  // namespace zelta::terminal
