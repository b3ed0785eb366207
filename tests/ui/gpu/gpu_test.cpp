// Creating the device: the errors a user sees when there is none.

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ui/gpu/gpu_fixture.hpp"

namespace ui::gpu_test {
namespace {

TEST(GpuCreate, MissingLoaderIsAnErrorValue) {
  auto gpu = Gpu::create({.loader = "libvulkan-that-does-not-exist.so.1"});
  ASSERT_FALSE(gpu.ok());
  EXPECT_NE(gpu.error().find("no Vulkan loader"), std::string::npos) << gpu.error();
  EXPECT_NE(gpu.error().find("libvulkan-that-does-not-exist.so.1"), std::string::npos) << gpu.error();
}

// The loader reads VK_DRIVER_FILES when an instance is made; a child
// process sets it so this process's own device is untouched.
TEST(GpuCreate, NoDriverIsAnErrorValueNotACrash) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::setenv("VK_DRIVER_FILES", "/nonexistent/driver.json", 1);
    ::setenv("VK_ICD_FILENAMES", "/nonexistent/driver.json", 1);
    auto gpu = Gpu::create();
    const std::string message = gpu.ok() ? "created" : gpu.error();
    (void)!::write(pipe_fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(message.find("no Vulkan device"), std::string::npos) << message;
}

TEST_F(GpuTest, DeviceIsTheCpuDriverInTests) {
  EXPECT_FALSE(gpu_->is_lost());
  EXPECT_NE(gpu_->device_name().find("llvmpipe"), std::string::npos) << gpu_->device_name();
}

}  // namespace
}  // namespace ui::gpu_test
