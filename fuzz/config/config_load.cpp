// Fuzzes config.toml as the user (or anything that writes the file) leaves
// it: the TOML reader, the schema and load_config, which must agree with one
// another and never crash. The input is the file's bytes; load_config reads
// them from a memory file, so no disk is touched.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/schema/config.hpp"
#include "config/schema/load.hpp"
#include "config/schema/validate.hpp"
#include "config/toml/document.hpp"
#include "config/toml/error_text.hpp"
#include "fuzz_support.hpp"

namespace {

// Keys and strings reach the screen and other programs as text.
void expect_text_values(const config::toml::Value& v) {
  fuzz::expect(fuzz::is_utf8(v.text), "a string value is UTF-8");
  for (const auto& item : v.items) expect_text_values(item);
  for (const auto& e : v.entries) {
    fuzz::expect(fuzz::is_utf8(e.key), "a key is UTF-8");
    expect_text_values(e.value);
  }
}

const std::string& memory_file_path() {
  static const std::string path = [] {
    const int fd = memfd_create("config.toml", MFD_CLOEXEC);
    fuzz::expect(fd >= 0, "memfd_create works");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void write_memory_file(std::string_view text) {
  const int fd = std::stoi(memory_file_path().substr(sizeof("/proc/self/fd/") - 1));
  fuzz::expect(ftruncate(fd, 0) == 0, "the memory file can be emptied");
  fuzz::expect(pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()),
               "the memory file takes the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const bool utf8 = fuzz::is_utf8(text);

  const config::toml::Parsed parsed = config::toml::parse(text);
  if (parsed.ok()) {
    fuzz::expect(utf8, "the reader refuses text that is not UTF-8");
    expect_text_values(parsed.value());
  }

  auto config = config::parse_config(text);
  fuzz::expect(parsed.ok() || !config.ok(), "a document that does not parse gives no Config");
  if (!config.ok()) {
    fuzz::expect(!config.error().empty(), "a failure has a message");
    if (utf8) fuzz::expect(fuzz::is_utf8(config.error()), "the message about UTF-8 text is UTF-8");
  }

  // load_config is the reading above plus the checks, and never fails.
  write_memory_file(text);
  const config::LoadedConfig loaded = config::load_config_at(memory_file_path());
  if (loaded.message) fuzz::expect(fuzz::is_utf8(*loaded.message), "the toast's text is UTF-8");
  if (!utf8) {
    fuzz::expect(loaded.config == config::default_config() && !loaded.message,
                 "a file that is not UTF-8 gives the defaults and no message");
  } else if (!config.ok()) {
    fuzz::expect(loaded.config == config::default_config(), "a failed read gives the defaults");
    fuzz::expect(loaded.message == "config error: " + config::first_error_line(config.error()),
                 "a failed read gives its first line as the message");
  } else {
    // A NaN in the Config never equals itself; there is nothing to compare.
    if (*config == *config)
      fuzz::expect(loaded.config == *config, "the loaded Config is the one read");
    const auto checked = config::validate_config(*config);
    fuzz::expect(checked.ok() ? !loaded.message : loaded.message == checked.error(),
                 "the message of a read Config is the first failing check");
  }
  return 0;
}
