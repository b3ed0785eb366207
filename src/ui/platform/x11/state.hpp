#pragma once
// What the X11 platform and its windows share. UI thread only.

#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "ui/platform.hpp"
#include "ui/platform/x11/connection.hpp"
#include "ui/platform/x11/keyboard.hpp"
#include "ui/platform/x11/selections.hpp"
#include "ui/platform/x11/xinput.hpp"

struct xcb_cursor_context_t;

namespace ui {
class X11Window;
}

namespace ui::x11 {

struct State {
  std::unique_ptr<Connection> conn;
  std::unique_ptr<Keyboard> keyboard;
  // An unmapped window of ours: owns the selections, receives their data.
  xcb_window_t helper = XCB_WINDOW_NONE;
  std::unique_ptr<Selections> selections;
  std::unique_ptr<XInput> xinput;  // none without XInput 2.1
  std::unordered_map<xcb_window_t, X11Window*> windows;
  float scale = 1;
  Appearance appearance = Appearance::Dark;
  std::uint32_t double_click_ms = 400;
  // No window manager (a bare server, as in tests): the platform places,
  // focuses and sizes windows itself where one would.
  bool has_wm = false;
  xcb_window_t xsettings_owner = XCB_WINDOW_NONE;
  xcb_cursor_context_t* cursors = nullptr;
  std::string hostname;
};

}  // namespace ui::x11
