#include "x_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace bench {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

}  // namespace

Xvfb::Xvfb(int width_px, int height_px) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the write end must survive exec
  const std::string screen = std::to_string(width_px) + "x" + std::to_string(height_px) + "x24";
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                   "-nolisten", "tcp"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(fds[0]);
    return;
  }
  // The display number and a newline come once the server accepts clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) return;
  display_.push_back(':');
  display_.append(number, 0, number.find('\n'));
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

XProbe::XProbe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
  if (ok()) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

XProbe::~XProbe() { xcb_disconnect(c_); }

bool XProbe::ok() const { return c_ != nullptr && xcb_connection_has_error(c_) == 0; }

std::optional<xcb_window_t> XProbe::find_window(std::string_view name) {
  auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    auto title = own(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    if (!title || title->format != 8) continue;
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(title.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(title.get())));
    if (text != name) continue;
    auto attributes =
        own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return children[i];
  }
  return std::nullopt;
}

std::optional<Pixels> XProbe::grab(xcb_window_t window, int x, int y, int width, int height) {
  auto image = own(xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr));
  // Depth 24 and 32 both come as 32-bit little-endian pixels, blue first,
  // on the servers this runs on (Xvfb's default visual).
  if (!image || (image->depth != 24 && image->depth != 32)) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) return std::nullopt;
  const std::uint8_t* data = xcb_get_image_data(image.get());
  Pixels pixels{width, height, {}};
  pixels.rgb.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    pixels.rgb[i] = {data[i * 4 + 2], data[i * 4 + 1], data[i * 4]};
  return pixels;
}

}  // namespace bench
