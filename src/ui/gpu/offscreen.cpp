// Rendering a scene into an image and reading it back.

#include <cstring>

#include "ui/gpu/detail/gpu_state.hpp"
#include "ui/gpu/detail/picture_textures.hpp"
#include "ui/gpu/renderer.hpp"

namespace ui {

namespace {
// Chosen for the readback: bytes come back in R, G, B, A order, and UNORM
// keeps the scene's sRGB values as they are.
constexpr VkFormat offscreen_format = VK_FORMAT_R8G8B8A8_UNORM;
}  // namespace

// Everything one renderer keeps between frames. The target, framebuffer and readback buffer belong
// together and match the last size rendered; the pool, descriptors and single slot last as long as
// the renderer. The shared `gpu` keeps the device alive until the destructor body has freed what
// was made from it.
struct OffscreenRenderer::State {
  std::shared_ptr<Gpu> gpu;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkDescriptorPool descriptors = VK_NULL_HANDLE;
  std::vector<detail::FrameSlot> slots;
  detail::DeviceImage target;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  detail::HostBuffer readback;
  detail::PictureTextures pictures;

  // Needs a non-null `gpu`, which create() checks before it makes a State.
  Gpu::State& g() { return gpu->state(); }

  // Also runs on a half-built target, so handles may be null. The framebuffer goes before the
  // image whose view it refers to, and is nulled so that a second call, from the destructor say,
  // doesn't free it twice.
  void destroy_target() {
    if (framebuffer) g().vk.vkDestroyFramebuffer(g().device, framebuffer, nullptr);
    framebuffer = VK_NULL_HANDLE;
    detail::destroy_image(g(), target);
    detail::destroy_host_buffer(g(), readback);
  }

  // Also cleans up when create() fails midway. Waiting for the device comes first, since Vulkan
  // forbids destroying objects that submitted work still uses; the command pool goes last, after
  // the slots made from it.
  ~State() {
    Gpu::State& s = g();
    s.vk.vkDeviceWaitIdle(s.device);
    destroy_target();
    pictures.destroy(s);
    detail::destroy_frame_slots(s, pool, descriptors, slots);
    if (pool) s.vk.vkDestroyCommandPool(s.device, pool, nullptr);
  }
};

OffscreenRenderer::OffscreenRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as unique_ptr needs to delete it.
OffscreenRenderer::~OffscreenRenderer() = default;

Result<std::unique_ptr<OffscreenRenderer>> OffscreenRenderer::create(std::shared_ptr<Gpu> gpu) {
  using R = Result<std::unique_ptr<OffscreenRenderer>>;
  if (!gpu) return R::failure("no Vulkan device");
  if (gpu->is_lost()) return R::failure("the Vulkan device was lost");
  auto state = std::make_unique<State>();
  state->gpu = std::move(gpu);
  Gpu::State& s = state->g();
  auto pool = vk::make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // Lets render() reset the slot's command buffer by itself, without resetting the whole pool.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = s.queue_family;
  VkResult r = s.vk.vkCreateCommandPool(s.device, &pool, nullptr, &state->pool);
  // One slot is enough because render() waits for its own submission before it returns an image.
  if (r == VK_SUCCESS) r = detail::create_frame_slots(s, state->pool, 1, state->descriptors, state->slots);
  if (r != VK_SUCCESS)
    return R::failure("cannot prepare offscreen rendering (" + vk::result_name(detail::note(s, r)) + ")");
  return std::unique_ptr<OffscreenRenderer>(new OffscreenRenderer(std::move(state)));
}

Result<RgbaImage> OffscreenRenderer::render(const Scene& scene, SceneAtlases atlases, SizePx size,
                                            FrameOptions options) {
  using R = Result<RgbaImage>;
  State& st = *state_;
  Gpu::State& s = st.g();
  auto& vk = s.vk;
  if (s.lost) return R::failure("the Vulkan device was lost");
  // Vulkan has no zero-sized images, so an empty size succeeds with no pixels and touches no GPU
  // object.
  if (size.width == 0 || size.height == 0) return RgbaImage{size.width, size.height, {}};
  const auto& limits = s.properties.limits;
  if (size.width > limits.maxFramebufferWidth || size.height > limits.maxFramebufferHeight)
    return R::failure("an offscreen frame of " + std::to_string(size.width) + "x" +
                      std::to_string(size.height) + " is larger than the device can draw");

  // The layout given here is the one the copy below names for the target. The pipelines are
  // fetched before the target because the framebuffer is created against their render pass.
  const auto found = detail::pipelines_for(s, offscreen_format, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  if (!found) return R::failure(found.error());
  const detail::Pipelines* pipelines = *found;

  auto fail = [&](VkResult r) {
    return R::failure("offscreen rendering failed (" + vk::result_name(detail::note(s, r)) + ")");
  };
  // Rebuilt only when the size changes; frames of equal size reuse all three objects.
  if (st.target.width != size.width || st.target.height != size.height) {
    st.destroy_target();
    VkResult r = detail::create_image(s, size.width, size.height, offscreen_format,
                                      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                      st.target);
    if (r == VK_SUCCESS) {
      auto fb = vk::make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
      fb.renderPass = pipelines->render_pass;
      fb.attachmentCount = 1;
      fb.pAttachments = &st.target.view;
      fb.width = size.width;
      fb.height = size.height;
      fb.layers = 1;
      r = vk.vkCreateFramebuffer(s.device, &fb, nullptr, &st.framebuffer);
    }
    // Four bytes per pixel, multiplied in 64 bits: 32768x32768 needs 4294967296 bytes, which would
    // wrap to 0 in 32.
    if (r == VK_SUCCESS)
      r = detail::create_host_buffer(s, VkDeviceSize{size.width} * size.height * 4,
                                     VK_BUFFER_USAGE_TRANSFER_DST_BIT, st.readback);
    if (r != VK_SUCCESS) {
      st.destroy_target();
      return fail(r);
    }
  }

  // Uploads come before recording, so the scene draws from current textures. Neither call's result
  // is read here, hence the second look at `lost`.
  detail::sync_atlases(*st.gpu, atlases);
  st.pictures.prepare(s, scene);
  if (s.lost) return R::failure("the Vulkan device was lost");

  detail::FrameSlot& slot = st.slots[0];
  // The previous frame's wait left the fence signaled, and a submission needs it unsignaled. From
  // here each step runs only if the last succeeded, so `r` holds the first error.
  VkResult r = vk.vkResetFences(s.device, 1, &slot.fence);
  if (r == VK_SUCCESS) r = vk.vkResetCommandBuffer(slot.commands, 0);
  auto begin = vk::make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (r == VK_SUCCESS) r = vk.vkBeginCommandBuffer(slot.commands, &begin);
  const VkExtent2D extent{size.width, size.height};
  if (r == VK_SUCCESS)
    r = detail::record_scene(s, slot, *pipelines, st.framebuffer, extent, scene, options, false, {}, &st.pictures);
  if (r == VK_SUCCESS) {
    // Row length and image height stay zero, which means tightly packed rows: the pixel at (x, y)
    // lands at byte (y * width + x) * 4, the layout the memcpy below expects.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {size.width, size.height, 1};
    vk.vkCmdCopyImageToBuffer(slot.commands, st.target.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              st.readback.buffer, 1, &copy);
    // The fence tells the CPU that the copy has finished but doesn't make its writes visible to
    // host reads; this barrier does.
    auto to_host = vk::make<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = st.readback.buffer;
    to_host.size = VK_WHOLE_SIZE;
    vk.vkCmdPipelineBarrier(slot.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                            0, 0, nullptr, 1, &to_host, 0, nullptr);
    r = vk.vkEndCommandBuffer(slot.commands);
  }
  if (r == VK_SUCCESS) {
    auto submit = vk::make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commands;
    r = vk.vkQueueSubmit(s.queue, 1, &submit, slot.fence);
  }
  // Blocks without a time limit; the mapped memory may be read only after this.
  if (r == VK_SUCCESS) r = vk.vkWaitForFences(s.device, 1, &slot.fence, VK_TRUE, UINT64_MAX);
  if (r != VK_SUCCESS) return fail(r);

  RgbaImage image{size.width, size.height, {}};
  image.pixels.resize(std::size_t{size.width} * size.height * 4);
  std::memcpy(image.pixels.data(), st.readback.mapped, image.pixels.size());
  return image;
}

std::size_t OffscreenRenderer::picture_texture_count() const { return state_->pictures.count(); }

// For a single image: it creates a renderer and destroys it again on each call. Keep an
// OffscreenRenderer for repeated frames, so the target and picture textures can be reused.
Result<RgbaImage> render_offscreen(std::shared_ptr<Gpu> gpu, const Scene& scene, SceneAtlases atlases,
                                   SizePx size, FrameOptions options) {
  auto renderer = OffscreenRenderer::create(std::move(gpu));
  if (!renderer) return Result<RgbaImage>::failure(renderer.error());
  return renderer.value()->render(scene, atlases, size, options);
}

}  // namespace ui
