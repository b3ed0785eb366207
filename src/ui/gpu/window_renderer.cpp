// The swapchain on a window surface: creation in one place per window
// system (xcb, Wayland), rebuilds on resize and out-of-date surfaces.

#include "ui/gpu/window_renderer.hpp"

#include <algorithm>

#include "ui/gpu/detail/gpu_state.hpp"

namespace ui {

struct WindowRenderer::State {
  std::shared_ptr<Gpu> gpu;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkDescriptorPool descriptors = VK_NULL_HANDLE;
  std::vector<detail::FrameSlot> slots;
  std::vector<VkSemaphore> acquired;  // per slot
  std::uint32_t next_slot = 0;

  SizePx wanted;
  bool stale = true;  // rebuild the swapchain before the next frame
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  bool srgb_target = false;
  VkExtent2D extent{0, 0};
  const detail::Pipelines* pipelines = nullptr;
  std::vector<VkImageView> views;
  std::vector<VkFramebuffer> framebuffers;
  std::vector<VkSemaphore> rendered;  // per swapchain image

  Gpu::State& g() { return gpu->state(); }

  void destroy_images() {
    Gpu::State& s = g();
    for (VkFramebuffer f : framebuffers) s.vk.vkDestroyFramebuffer(s.device, f, nullptr);
    for (VkImageView v : views) s.vk.vkDestroyImageView(s.device, v, nullptr);
    for (VkSemaphore sem : rendered) s.vk.vkDestroySemaphore(s.device, sem, nullptr);
    framebuffers.clear();
    views.clear();
    rendered.clear();
  }

  ~State() {
    Gpu::State& s = g();
    s.vk.vkDeviceWaitIdle(s.device);
    destroy_images();
    if (swapchain) s.vk.vkDestroySwapchainKHR(s.device, swapchain, nullptr);
    for (VkSemaphore sem : acquired) s.vk.vkDestroySemaphore(s.device, sem, nullptr);
    detail::destroy_frame_slots(s, pool, descriptors, slots);
    if (pool) s.vk.vkDestroyCommandPool(s.device, pool, nullptr);
    if (surface) s.vk.vkDestroySurfaceKHR(s.instance, surface, nullptr);
  }
};

namespace {

// UNORM first: the scene's sRGB values go to the screen unchanged, so a
// colour #rrggbb is exactly #rrggbb in a screenshot. An sRGB-only surface
// gets linear values from the shaders, which the hardware encodes back.
std::pair<VkSurfaceFormatKHR, bool> choose_format(const std::vector<VkSurfaceFormatKHR>& formats) {
  for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
    for (const auto& f : formats)
      if (f.format == wanted) return {f, false};
  for (const auto& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_SRGB || f.format == VK_FORMAT_R8G8B8A8_SRGB) return {f, true};
  return {formats.front(), false};
}

std::string failed(std::string_view what, VkResult r) {
  return std::string(what) + " (" + vk::result_name(r) + ")";
}

// Builds (or rebuilds) the swapchain at the wanted size. VK_SUCCESS with a
// zero extent means the window cannot be drawn now (minimised or zero-sized).
VkResult build_swapchain(WindowRenderer::State& st, std::string& error) {
  Gpu::State& s = st.g();
  auto& vk = s.vk;
  if (VkResult r = vk.vkDeviceWaitIdle(s.device); r != VK_SUCCESS) return r;
  st.destroy_images();

  VkSurfaceCapabilitiesKHR caps;
  if (VkResult r = vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s.physical, st.surface, &caps);
      r != VK_SUCCESS)
    return r;
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == UINT32_MAX) {  // the surface takes the swapchain's size
    extent.width = std::clamp(st.wanted.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(st.wanted.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  st.extent = extent;
  st.stale = false;
  if (extent.width == 0 || extent.height == 0) return VK_SUCCESS;

  std::uint32_t count = 0;
  vk.vkGetPhysicalDeviceSurfaceFormatsKHR(s.physical, st.surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vk.vkGetPhysicalDeviceSurfaceFormatsKHR(s.physical, st.surface, &count, formats.data());
  formats.resize(count);
  if (formats.empty()) {
    error = "the window's surface offers no pixel format";
    return VK_ERROR_FORMAT_NOT_SUPPORTED;
  }
  const auto [format, srgb] = choose_format(formats);
  st.format = format.format;
  st.srgb_target = srgb;
  auto pipelines = detail::pipelines_for(s, st.format, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  st.pipelines = pipelines ? *pipelines : nullptr;
  if (!pipelines) {
    error = std::move(pipelines).error();
    return VK_ERROR_INITIALIZATION_FAILED;
  }

  // Opaque windows; a compositor that only offers other modes gets the first.
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if (!(caps.supportedCompositeAlpha & alpha))
    for (auto bit : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                     VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
      if (caps.supportedCompositeAlpha & bit) {
        alpha = bit;
        break;
      }
  std::uint32_t images = caps.minImageCount + 1;
  if (caps.maxImageCount > 0) images = std::min(images, caps.maxImageCount);

  auto info = vk::make<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  info.surface = st.surface;
  info.minImageCount = images;
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always available; paced by the display
  info.clipped = VK_TRUE;
  info.oldSwapchain = st.swapchain;
  VkSwapchainKHR fresh = VK_NULL_HANDLE;
  const VkResult r = vk.vkCreateSwapchainKHR(s.device, &info, nullptr, &fresh);
  if (st.swapchain) vk.vkDestroySwapchainKHR(s.device, st.swapchain, nullptr);
  st.swapchain = fresh;
  if (r != VK_SUCCESS) return r;

  vk.vkGetSwapchainImagesKHR(s.device, st.swapchain, &count, nullptr);
  std::vector<VkImage> swap_images(count);
  vk.vkGetSwapchainImagesKHR(s.device, st.swapchain, &count, swap_images.data());
  for (VkImage image : swap_images) {
    auto view = vk::make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = st.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView v = VK_NULL_HANDLE;
    if (VkResult e = vk.vkCreateImageView(s.device, &view, nullptr, &v); e != VK_SUCCESS) return e;
    st.views.push_back(v);
    auto fb = vk::make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fb.renderPass = st.pipelines->render_pass;
    fb.attachmentCount = 1;
    fb.pAttachments = &v;
    fb.width = extent.width;
    fb.height = extent.height;
    fb.layers = 1;
    VkFramebuffer f = VK_NULL_HANDLE;
    if (VkResult e = vk.vkCreateFramebuffer(s.device, &fb, nullptr, &f); e != VK_SUCCESS) return e;
    st.framebuffers.push_back(f);
    auto sem_info = vk::make<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkSemaphore sem = VK_NULL_HANDLE;
    if (VkResult e = vk.vkCreateSemaphore(s.device, &sem_info, nullptr, &sem); e != VK_SUCCESS) return e;
    st.rendered.push_back(sem);
  }
  return VK_SUCCESS;
}

// The one place that turns a window system's handles into a surface.
VkResult create_surface(Gpu::State& s, XcbWindowHandle window, VkSurfaceKHR& out) {
  auto info = vk::make<VkXcbSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR);
  info.connection = static_cast<xcb_connection_t*>(window.connection);
  info.window = window.window;
  return s.vk.vkCreateXcbSurfaceKHR(s.instance, &info, nullptr, &out);
}

VkResult create_surface(Gpu::State& s, WaylandWindowHandle window, VkSurfaceKHR& out) {
  auto info = vk::make<VkWaylandSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR);
  info.display = static_cast<wl_display*>(window.display);
  info.surface = static_cast<wl_surface*>(window.surface);
  return s.vk.vkCreateWaylandSurfaceKHR(s.instance, &info, nullptr, &out);
}

std::optional<std::string> unusable(Gpu::State& s, XcbWindowHandle window) {
  if (!s.has_xcb_surface || !s.vk.vkCreateXcbSurfaceKHR)
    return "the Vulkan driver cannot draw to X11 windows (no VK_KHR_xcb_surface)";
  if (!window.connection || !window.window) return "no X11 window to draw to";
  return std::nullopt;
}

std::optional<std::string> unusable(Gpu::State& s, WaylandWindowHandle window) {
  if (!s.has_wayland_surface || !s.vk.vkCreateWaylandSurfaceKHR)
    return "the Vulkan driver cannot draw to Wayland windows (no VK_KHR_wayland_surface)";
  if (!window.display || !window.surface) return "no Wayland surface to draw to";
  return std::nullopt;
}

}  // namespace

WindowRenderer::WindowRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
WindowRenderer::~WindowRenderer() = default;

Result<std::unique_ptr<WindowRenderer>> WindowRenderer::create(std::shared_ptr<Gpu> gpu,
                                                               XcbWindowHandle window, SizePx size) {
  return create_on(std::move(gpu), window, size);
}

Result<std::unique_ptr<WindowRenderer>> WindowRenderer::create(std::shared_ptr<Gpu> gpu,
                                                               WaylandWindowHandle window, SizePx size) {
  return create_on(std::move(gpu), window, size);
}

template <class Handle>
Result<std::unique_ptr<WindowRenderer>> WindowRenderer::create_on(std::shared_ptr<Gpu> gpu, Handle window,
                                                                  SizePx size) {
  using R = Result<std::unique_ptr<WindowRenderer>>;
  if (!gpu) return R::failure("no Vulkan device");
  if (gpu->is_lost()) return R::failure("the Vulkan device was lost");
  Gpu::State& s = gpu->state();
  if (auto why = unusable(s, window)) return R::failure(std::move(*why));

  auto state = std::make_unique<State>();
  state->gpu = std::move(gpu);
  state->wanted = size;
  if (VkResult r = create_surface(s, window, state->surface); r != VK_SUCCESS)
    return R::failure(failed("cannot create a Vulkan surface for the window", r));
  VkBool32 supported = VK_FALSE;
  s.vk.vkGetPhysicalDeviceSurfaceSupportKHR(s.physical, s.queue_family, state->surface, &supported);
  if (!supported) return R::failure("the Vulkan device " + s.device_name + " cannot present to this window");

  auto pool = vk::make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = s.queue_family;
  VkResult r = s.vk.vkCreateCommandPool(s.device, &pool, nullptr, &state->pool);
  if (r == VK_SUCCESS)
    r = detail::create_frame_slots(s, state->pool, detail::frames_in_flight, state->descriptors, state->slots);
  for (std::uint32_t i = 0; i < detail::frames_in_flight && r == VK_SUCCESS; ++i) {
    auto sem_info = vk::make<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkSemaphore sem = VK_NULL_HANDLE;
    r = s.vk.vkCreateSemaphore(s.device, &sem_info, nullptr, &sem);
    if (r == VK_SUCCESS) state->acquired.push_back(sem);
  }
  if (r != VK_SUCCESS) return R::failure(failed("cannot prepare drawing to the window", detail::note(s, r)));
  std::string error;
  if (r = build_swapchain(*state, error); r != VK_SUCCESS)
    return R::failure(error.empty() ? failed("cannot create the window's swapchain", detail::note(s, r)) : error);
  return std::unique_ptr<WindowRenderer>(new WindowRenderer(std::move(state)));
}

void WindowRenderer::resize(SizePx size) {
  if (size == state_->wanted) return;
  state_->wanted = size;
  state_->stale = true;
}

Result<PresentStatus> WindowRenderer::draw(const Scene& scene, SceneAtlases atlases, FrameOptions options) {
  using R = Result<PresentStatus>;
  State& st = *state_;
  Gpu::State& s = st.g();
  auto& vk = s.vk;
  auto outcome = [&](VkResult r, std::string_view what) -> R {
    if (detail::note(s, r) == VK_ERROR_DEVICE_LOST) return PresentStatus::DeviceLost;
    return R::failure(failed(what, r));
  };
  if (s.lost) return PresentStatus::DeviceLost;

  // An out-of-date surface is rebuilt and the frame tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (st.stale) {
      std::string error;
      if (VkResult r = build_swapchain(st, error); r != VK_SUCCESS)
        return error.empty() ? outcome(r, "cannot rebuild the window's swapchain") : R::failure(error);
    }
    if (st.extent.width == 0 || st.extent.height == 0 || !st.swapchain) return PresentStatus::Skipped;

    detail::FrameSlot& slot = st.slots[st.next_slot];
    VkSemaphore acquired = st.acquired[st.next_slot];
    if (VkResult r = vk.vkWaitForFences(s.device, 1, &slot.fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS)
      return outcome(r, "waiting for an earlier frame failed");
    std::uint32_t image = 0;
    VkResult r = vk.vkAcquireNextImageKHR(s.device, st.swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &image);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      st.stale = true;
      continue;
    }
    if (r == VK_SUBOPTIMAL_KHR) {
      st.stale = true;  // this image still presents; rebuild for the next frame
    } else if (r != VK_SUCCESS) {
      return outcome(r, "cannot get an image of the window's swapchain");
    }

    detail::sync_atlases(*st.gpu, atlases);
    if (s.lost) return PresentStatus::DeviceLost;
    // Reset only now: a fence reset before a failed acquire would never signal.
    r = vk.vkResetFences(s.device, 1, &slot.fence);
    if (r == VK_SUCCESS) r = vk.vkResetCommandBuffer(slot.commands, 0);
    auto begin = vk::make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (r == VK_SUCCESS) r = vk.vkBeginCommandBuffer(slot.commands, &begin);
    if (r == VK_SUCCESS)
      r = detail::record_scene(s, slot, *st.pipelines, st.framebuffers[image], st.extent, scene, options,
                               st.srgb_target);
    if (r == VK_SUCCESS) r = vk.vkEndCommandBuffer(slot.commands);
    if (r == VK_SUCCESS) {
      const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
      auto submit = vk::make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.waitSemaphoreCount = 1;
      submit.pWaitSemaphores = &acquired;
      submit.pWaitDstStageMask = &wait_stage;
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &slot.commands;
      submit.signalSemaphoreCount = 1;
      submit.pSignalSemaphores = &st.rendered[image];
      r = vk.vkQueueSubmit(s.queue, 1, &submit, slot.fence);
    }
    if (r != VK_SUCCESS) {
      // The acquire semaphore may now stay signalled: start over with a
      // fresh swapchain and signalled fence rather than reuse it.
      auto fence_info = vk::make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
      vk.vkDeviceWaitIdle(s.device);
      vk.vkDestroyFence(s.device, slot.fence, nullptr);
      slot.fence = VK_NULL_HANDLE;
      vk.vkCreateFence(s.device, &fence_info, nullptr, &slot.fence);
      st.stale = true;
      return outcome(r, "cannot draw the window's frame");
    }
    st.next_slot = (st.next_slot + 1) % detail::frames_in_flight;

    auto present = vk::make<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &st.rendered[image];
    present.swapchainCount = 1;
    present.pSwapchains = &st.swapchain;
    present.pImageIndices = &image;
    r = vk.vkQueuePresentKHR(s.queue, &present);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
      st.stale = true;
      return r == VK_SUBOPTIMAL_KHR ? PresentStatus::Presented : PresentStatus::Skipped;
    }
    if (r != VK_SUCCESS) return outcome(r, "cannot present the window's frame");
    return PresentStatus::Presented;
  }
  return PresentStatus::Skipped;
}

}  // namespace ui
