#include "os/trash.hpp"

#include <gio/gio.h>

namespace os {

base::Result<void, std::string> move_to_trash(const std::string& path) {
  // The local VFS, not g_file_new_for_path: the default one may load the
  // desktop's VFS modules and talk to their daemon over the bus.
  GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
  GError* error = nullptr;
  const bool ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string message = error ? error->message : "the trash refused";
  if (error) g_error_free(error);
  return base::Failure{std::move(message)};
}

}  // namespace os
