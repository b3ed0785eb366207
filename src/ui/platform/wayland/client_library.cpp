/*
 * Looks up the functions by name into a local table and publishes it in library only when the
 * client set is complete. Until load() has succeeded, calls through the table would go through
 * null pointers.
 */
#include "ui/platform/wayland/client_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace ui::wl {

ClientLibrary library;

namespace {

void* open_first(std::initializer_list<const char*> names, std::string& why) {
  for (const char* name : names) {
    if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
    // Keeps the first failure only: when both names fail, the message is about the first.
    if (const char* e = ::dlerror(); e != nullptr && why.empty()) why = e;
  }
  return nullptr;
}

std::string load_once() {
  std::string why;
  // Never closed: proxies and the Vulkan driver's surface use it until exit.
  void* client = open_first({"libwayland-client.so.0", "libwayland-client.so"}, why);
  if (client == nullptr) return "cannot open libwayland-client" + (why.empty() ? "" : ": " + why);
  ClientLibrary l;
  std::string missing;
  void* from = client;
#define ZELTA_WL_LOAD(name)                                            \
  l.name##_ = reinterpret_cast<decltype(l.name##_)>(::dlsym(from, #name)); \
  if (l.name##_ == nullptr && missing.empty()) missing = #name;
  ZELTA_WL_CLIENT_FUNCTIONS(ZELTA_WL_LOAD)
  if (!missing.empty()) return "libwayland-client is too old: it lacks " + missing;
  std::string ignored;
  if (void* cursor = open_first({"libwayland-cursor.so.0", "libwayland-cursor.so"}, ignored)) {
    // The macro reads from, so the same expansion now searches the cursor library. missing is
    // empty at this point; a cursor function not found leaves has_cursors false without failing
    // the load.
    from = cursor;
    ZELTA_WL_CURSOR_FUNCTIONS(ZELTA_WL_LOAD)
    l.has_cursors = missing.empty();
  }
#undef ZELTA_WL_LOAD
  library = l;
  return {};  // no error
}

}  // namespace

Result<void> load() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] { error = load_once(); });
  if (!error.empty()) return error;
  return {};
}

}  // namespace ui::wl
