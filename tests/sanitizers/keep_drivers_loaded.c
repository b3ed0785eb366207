// Preloaded into every process of the address pass (scripts/sanitize).
// The Vulkan loader unloads its driver and its layers when the last instance
// goes; what the software driver keeps in its own globals then looks
// leaked, and LeakSanitizer can no longer name the module it came from
// ("<unknown module>"), so no suppression can match it. Opened with
// RTLD_NODELETE, a driver stays mapped until exit, where what it holds is
// still reachable, and a layer's own leaks keep its name for lsan.supp.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
  static void* (*next)(const char*, int);
  if (!next) next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (file && (strstr(file, "libvulkan_") || strstr(file, "libVkLayer_"))) mode |= RTLD_NODELETE;
  return next(file, mode);
}
