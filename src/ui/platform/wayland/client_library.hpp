#pragma once
// libwayland-client and libwayland-cursor, opened at run time. The protocol
// glue (interfaces and request wrappers) is generated from the protocol
// files at build time as private code; the wrappers call the library through
// the function pointers below, so the program has no link-time dependency on
// either library and starts on systems without them. Include this instead of
// any wayland header. Loaded once per process; read-only afterwards.

#include <wayland-client-core.h>  // declarations only: nothing links to them
#include <wayland-cursor.h>

#include "ui/result.hpp"

namespace ui::wl {

#define ZELTA_WL_CLIENT_FUNCTIONS(X) \
  X(wl_proxy_marshal_flags)          \
  X(wl_proxy_add_listener)           \
  X(wl_proxy_destroy)                \
  X(wl_proxy_get_version)            \
  X(wl_proxy_get_user_data)          \
  X(wl_proxy_set_user_data)          \
  X(wl_display_connect)              \
  X(wl_display_disconnect)           \
  X(wl_display_get_fd)               \
  X(wl_display_dispatch_pending)     \
  X(wl_display_prepare_read)         \
  X(wl_display_read_events)          \
  X(wl_display_cancel_read)          \
  X(wl_display_flush)                \
  X(wl_display_roundtrip)            \
  X(wl_display_get_error)            \
  X(wl_display_get_protocol_error)

#define ZELTA_WL_CURSOR_FUNCTIONS(X) \
  X(wl_cursor_theme_load)            \
  X(wl_cursor_theme_destroy)         \
  X(wl_cursor_theme_get_cursor)      \
  X(wl_cursor_image_get_buffer)

struct ClientLibrary {
#define ZELTA_WL_MEMBER(name) decltype(&::name) name##_ = nullptr;
  ZELTA_WL_CLIENT_FUNCTIONS(ZELTA_WL_MEMBER)
  ZELTA_WL_CURSOR_FUNCTIONS(ZELTA_WL_MEMBER)
#undef ZELTA_WL_MEMBER
  bool has_cursors = false;  // libwayland-cursor opened
};

// The table the generated wrappers call through; filled by load().
extern ClientLibrary library;

// Opens "libwayland-client.so.0", else "libwayland-client.so", and
// libwayland-cursor beside it (optional: without it the compositor's
// default cursor shows). Safe to call more than once; the first outcome
// stays.
Result<void> load();

}  // namespace ui::wl

// From here on every call of these names, including those inside the
// generated wrappers, goes through the table.
#define wl_proxy_marshal_flags (*::ui::wl::library.wl_proxy_marshal_flags_)
#define wl_proxy_add_listener (*::ui::wl::library.wl_proxy_add_listener_)
#define wl_proxy_destroy (*::ui::wl::library.wl_proxy_destroy_)
#define wl_proxy_get_version (*::ui::wl::library.wl_proxy_get_version_)
#define wl_proxy_get_user_data (*::ui::wl::library.wl_proxy_get_user_data_)
#define wl_proxy_set_user_data (*::ui::wl::library.wl_proxy_set_user_data_)
#define wl_display_connect (*::ui::wl::library.wl_display_connect_)
#define wl_display_disconnect (*::ui::wl::library.wl_display_disconnect_)
#define wl_display_get_fd (*::ui::wl::library.wl_display_get_fd_)
#define wl_display_dispatch_pending (*::ui::wl::library.wl_display_dispatch_pending_)
#define wl_display_prepare_read (*::ui::wl::library.wl_display_prepare_read_)
#define wl_display_read_events (*::ui::wl::library.wl_display_read_events_)
#define wl_display_cancel_read (*::ui::wl::library.wl_display_cancel_read_)
#define wl_display_flush (*::ui::wl::library.wl_display_flush_)
#define wl_display_roundtrip (*::ui::wl::library.wl_display_roundtrip_)
#define wl_display_get_error (*::ui::wl::library.wl_display_get_error_)
#define wl_display_get_protocol_error (*::ui::wl::library.wl_display_get_protocol_error_)
#define wl_cursor_theme_load (*::ui::wl::library.wl_cursor_theme_load_)
#define wl_cursor_theme_destroy (*::ui::wl::library.wl_cursor_theme_destroy_)
#define wl_cursor_theme_get_cursor (*::ui::wl::library.wl_cursor_theme_get_cursor_)
#define wl_cursor_image_get_buffer (*::ui::wl::library.wl_cursor_image_get_buffer_)

#include "wayland-core-client.h"
#include "xdg-shell-client.h"
#include "xdg-decoration-client.h"
#include "primary-selection-client.h"
#include "viewporter-client.h"
#include "fractional-scale-client.h"
#include "xdg-activation-client.h"
#include "xdg-output-client.h"
