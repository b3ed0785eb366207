#pragma once
// Gpu's Vulkan objects and the helpers the renderer files share. Included by
// the gpu .cpp files only (it pulls in the Vulkan headers).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/gpu/detail/frame_batches.hpp"
#include "ui/gpu/detail/vk.hpp"
#include "ui/gpu/gpu.hpp"
#include "ui/gpu/renderer.hpp"
#include "ui/result.hpp"

namespace ui::detail {

// A host-visible, coherent, persistently mapped buffer.
struct HostBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
};

struct DeviceImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  std::uint32_t width = 0, height = 0;
};

struct PageTexture {
  DeviceImage image;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::uint32_t size = 0;
};

// The render pass and pipelines for one colour format and final layout.
// `load_pass` keeps the target's pixels (it starts in the final layout) for
// frames that redraw only some rectangles; the pipelines suit both passes.
struct Pipelines {
  VkRenderPass render_pass = VK_NULL_HANDLE;
  VkRenderPass load_pass = VK_NULL_HANDLE;
  std::array<VkPipeline, primitive_kind_count> pipeline{};
};

// What one frame in flight owns: reused once its fence has signalled.
struct FrameSlot {
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  HostBuffer instances;
  VkDescriptorSet set = VK_NULL_HANDLE;
  FrameInstances data;
};

}  // namespace ui::detail

namespace ui {

struct Gpu::State {
  void* library = nullptr;
  vk::Functions vk;
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;  // GpuOptions::validate
  std::atomic<int> validation_errors{0};
  bool draw_into_shared_frames = true;  // GpuOptions::draw_into_shared_frames
  bool has_xcb_surface = false;
  bool has_wayland_surface = false;
  bool has_incremental_present = false;
  // Instance extensions a device's host-memory import needs.
  bool has_external_memory_capabilities = false;
  // Nonzero where the device takes our own memory as its own (a CPU device
  // with VK_EXT_external_memory_host): the alignment, in bytes, that the
  // memory's address and size need.
  VkDeviceSize host_import_alignment = 0;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory{};
  std::string device_name;
  std::uint32_t queue_family = 0;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  bool lost = false;

  VkCommandPool upload_pool = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout instance_layout = VK_NULL_HANDLE;  // set 0: per-kind instances
  VkDescriptorSetLayout texture_layout = VK_NULL_HANDLE;   // set 1: an atlas page
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkDescriptorPool texture_pool = VK_NULL_HANDLE;
  std::array<VkShaderModule, 2 * detail::primitive_kind_count> shaders{};
  std::map<std::pair<VkFormat, VkImageLayout>, detail::Pipelines> pipelines;
  // [AtlasKind][page], holding the pages of the atlas last synced of that
  // kind: another atlas (a second text system) replaces them whole.
  std::array<std::vector<detail::PageTexture>, 2> pages;
  std::array<const Atlas*, 2> page_owner{};
  // [AtlasKind]: counts the times a page was made or uploaded whole (a new,
  // grown or cleared page, another atlas). Tile ids are unique only within
  // one atlas between such times, so kept pixels name this beside them.
  std::array<std::uint64_t, 2> page_generation{};

  ~State();
};

}  // namespace ui

namespace ui::detail {

inline constexpr std::uint32_t frames_in_flight = 2;

// Records a device loss (every later draw reports it) and passes the result on.
VkResult note(Gpu::State& gpu, VkResult result);

std::optional<std::uint32_t> memory_type(const Gpu::State& gpu, std::uint32_t bits,
                                         VkMemoryPropertyFlags flags);
VkResult create_host_buffer(Gpu::State& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                            HostBuffer& out);
void destroy_host_buffer(Gpu::State& gpu, HostBuffer& buffer);
// A barrier moving the whole colour image from one layout to another.
VkImageMemoryBarrier layout_change(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                                   VkAccessFlags dst);
// Records commands with `record` into a one-time command buffer from the
// upload pool, submits it and waits for it to finish.
VkResult run_upload_commands(Gpu::State& gpu, const std::function<void(VkCommandBuffer)>& record);
// A 2D image of one level and layer, without memory yet; `next` extends its
// create info.
VkResult create_bare_image(Gpu::State& gpu, std::uint32_t width, std::uint32_t height, VkFormat format,
                           VkImageTiling tiling, VkImageUsageFlags usage, const void* next, DeviceImage& out);
// Binds `out.memory` to `out.image` and makes the image's view.
VkResult bind_image(Gpu::State& gpu, VkFormat format, DeviceImage& out);
// An optimally tiled image in device memory, with its view.
VkResult create_image(Gpu::State& gpu, std::uint32_t width, std::uint32_t height, VkFormat format,
                      VkImageUsageFlags usage, DeviceImage& out);
void destroy_image(Gpu::State& gpu, DeviceImage& image);

// The pipelines drawing into `format` targets that end in `final_layout`.
Result<const Pipelines*> pipelines_for(Gpu::State& gpu, VkFormat format, VkImageLayout final_layout);
// Destroys both render passes and every pipeline of `p`, leaving it empty.
void destroy_pipelines(Gpu::State& gpu, Pipelines& p);

// `value` rounded up to a multiple of `alignment`.
inline VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

VkResult create_frame_slots(Gpu::State& gpu, VkCommandPool pool, std::uint32_t count,
                            VkDescriptorPool& descriptors, std::vector<FrameSlot>& slots);
void destroy_frame_slots(Gpu::State& gpu, VkCommandPool pool, VkDescriptorPool& descriptors,
                         std::vector<FrameSlot>& slots);

class PictureTextures;

// Uploads the atlases a scene draws from (before its commands are submitted).
void sync_atlases(Gpu& gpu, SceneAtlases atlases);

// Fills the slot's instance buffer and records the render pass drawing
// `scene` into `framebuffer` (slot.commands must be recording, and the
// slot's previous frame finished). With `only` (device pixels, inside the
// extent) the target keeps its pixels and just those rectangles are
// cleared and drawn again, from the primitives that reach them. Pictures
// are drawn from `pictures` (prepared for this scene), skipped without it.
VkResult record_scene(Gpu::State& gpu, FrameSlot& slot, const Pipelines& pipelines,
                      VkFramebuffer framebuffer, VkExtent2D extent, const Scene& scene,
                      const FrameOptions& options, bool srgb_target,
                      std::span<const VkRect2D> only = {}, const PictureTextures* pictures = nullptr);

}  // namespace ui::detail
