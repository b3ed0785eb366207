// The swapchain on a window surface: creation in one place per window
// system (xcb, Wayland), rebuilds on resize and out-of-date surfaces,
// and the kept frame that partial redraws start from. On X11 a device that
// draws on the CPU shows the kept frame's changes without a swapchain.

#include "ui/gpu/window_renderer.hpp"

#include <algorithm>
#include <cmath>

#include "ui/gpu/detail/gpu_state.hpp"
#include "ui/gpu/detail/picture_textures.hpp"
#include "ui/gpu/detail/rect_cache.hpp"
#include "ui/gpu/xcb_pixels.hpp"

namespace ui {

using detail::layout_change;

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
  std::vector<VkFramebuffer> framebuffers;  // when frames are drawn straight into the swapchain
  std::vector<VkSemaphore> rendered;  // per swapchain image
  std::vector<VkImage> images;

  // The kept frame: drawn into, then copied to the swapchain image. Only
  // when the swapchain's images take transfers (`copies`).
  bool copies = false;
  const detail::Pipelines* canvas_pipelines = nullptr;
  detail::DeviceImage canvas;
  VkFramebuffer canvas_framebuffer = VK_NULL_HANDLE;
  bool canvas_drawn = false;  // holds the last frame
  // Per swapchain image: what of the kept frame it lacks.
  struct Behind {
    bool all = true;
    std::vector<VkRect2D> rects;
  };
  std::vector<Behind> behind;
  detail::PictureTextures pictures;

  // Without a swapchain: the kept frame is a linear image in host memory
  // (rows `canvas_pitch` bytes apart from `canvas_pixels`), and its changed
  // rectangles are copied from there to the window's pixels and shown.
  std::unique_ptr<XcbPixels> host;
  std::uint8_t* canvas_pixels = nullptr;
  VkDeviceSize canvas_pitch = 0;
  // The kept frame lies in the host's own memory (the segment the X server
  // reads): shown without a copy, held once.
  bool canvas_shared = false;
  // Small rectangles drawn before, copied into the kept frame when a new
  // frame's content there is the same (a blinking cursor's two looks).
  detail::RectCache rect_cache;
  std::uint64_t device_frames = 0;  // frames the device drew

  Gpu::State& g() { return gpu->state(); }

  void destroy_images() {
    Gpu::State& s = g();
    for (VkFramebuffer f : framebuffers) s.vk.vkDestroyFramebuffer(s.device, f, nullptr);
    for (VkImageView v : views) s.vk.vkDestroyImageView(s.device, v, nullptr);
    for (VkSemaphore sem : rendered) s.vk.vkDestroySemaphore(s.device, sem, nullptr);
    framebuffers.clear();
    views.clear();
    rendered.clear();
    images.clear();
    behind.clear();
    if (canvas_framebuffer) s.vk.vkDestroyFramebuffer(s.device, canvas_framebuffer, nullptr);
    canvas_framebuffer = VK_NULL_HANDLE;
    detail::destroy_image(s, canvas);
    canvas_pixels = nullptr;
    canvas_shared = false;
    canvas_drawn = false;
    rect_cache.clear();
  }

  ~State() {
    Gpu::State& s = g();
    s.vk.vkDeviceWaitIdle(s.device);
    destroy_images();
    host.reset();
    pictures.destroy(s);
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
  // Frames are drawn into the kept image and copied when the swapchain
  // takes copies; else straight into the swapchain, whole every time.
  st.copies = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
  auto pipelines = detail::pipelines_for(
      s, st.format, st.copies ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  if (!pipelines) {
    error = std::move(pipelines).error();
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  st.pipelines = st.copies ? nullptr : *pipelines;
  st.canvas_pipelines = st.copies ? *pipelines : nullptr;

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
  info.imageUsage = st.copies ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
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
  st.images = swap_images;
  st.behind.assign(count, {});
  if (st.copies) {
    if (VkResult e = detail::create_image(s, extent.width, extent.height, st.format,
                                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                          st.canvas);
        e != VK_SUCCESS)
      return e;
    auto fb = vk::make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fb.renderPass = st.canvas_pipelines->render_pass;
    fb.attachmentCount = 1;
    fb.pAttachments = &st.canvas.view;
    fb.width = extent.width;
    fb.height = extent.height;
    fb.layers = 1;
    if (VkResult e = vk.vkCreateFramebuffer(s.device, &fb, nullptr, &st.canvas_framebuffer); e != VK_SUCCESS)
      return e;
  }
  for (VkImage image : swap_images) {
    auto sem_info = vk::make<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkSemaphore sem = VK_NULL_HANDLE;
    if (VkResult e = vk.vkCreateSemaphore(s.device, &sem_info, nullptr, &sem); e != VK_SUCCESS) return e;
    st.rendered.push_back(sem);
    if (st.copies) continue;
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
  }
  return VK_SUCCESS;
}

// The format of the kept frame without a swapchain: B, G, R, A in memory,
// the X server's own order for 24- and 32-bit windows, so rows go to it as
// they are.
constexpr VkFormat host_format = VK_FORMAT_B8G8R8A8_UNORM;

// A linear image for the kept frame, without memory yet; `next` extends
// its create info.
VkResult create_canvas_image(Gpu::State& s, VkExtent2D extent, const void* next, detail::DeviceImage& out) {
  return detail::create_bare_image(s, extent.width, extent.height, host_format, VK_IMAGE_TILING_LINEAR,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, next, out);
}

VkSubresourceLayout canvas_layout(Gpu::State& s, const detail::DeviceImage& image) {
  const VkImageSubresource colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
  VkSubresourceLayout layout{};
  s.vk.vkGetImageSubresourceLayout(s.device, image.image, &colour, &layout);
  return layout;
}

// A linear image in host-visible memory, mapped, that frames are drawn into
// and read from where they are.
VkResult create_mapped_canvas(Gpu::State& s, VkExtent2D extent, detail::DeviceImage& out,
                              std::uint8_t*& pixels, VkDeviceSize& pitch) {
  auto& vk = s.vk;
  if (VkResult r = create_canvas_image(s, extent, nullptr, out); r != VK_SUCCESS) return r;
  VkMemoryRequirements req;
  vk.vkGetImageMemoryRequirements(s.device, out.image, &req);
  const auto type = detail::memory_type(
      s, req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkResult r = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  if (type) {
    auto alloc = vk::make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = *type;
    r = vk.vkAllocateMemory(s.device, &alloc, nullptr, &out.memory);
  }
  void* mapped = nullptr;
  if (r == VK_SUCCESS) r = vk.vkMapMemory(s.device, out.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
  if (r == VK_SUCCESS) r = detail::bind_image(s, host_format, out);
  if (r != VK_SUCCESS) {
    detail::destroy_image(s, out);
    return r;
  }
  const VkSubresourceLayout layout = canvas_layout(s, out);
  pixels = static_cast<std::uint8_t*>(mapped) + layout.offset;
  pitch = layout.rowPitch;
  return VK_SUCCESS;
}

// The kept frame drawn straight into the segment the X server reads: the
// canvas image is bound to that memory, imported into the device. False,
// with nothing of it left, where the device or the server can't share.
bool create_shared_canvas(WindowRenderer::State& st) {
  Gpu::State& s = st.g();
  const VkDeviceSize alignment = s.host_import_alignment;
  if (alignment == 0) return false;
  auto& vk = s.vk;
  auto external = vk::make<VkExternalMemoryImageCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO);
  external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
  detail::DeviceImage& out = st.canvas;
  if (create_canvas_image(s, st.extent, &external, out) != VK_SUCCESS) {
    detail::destroy_image(s, out);
    return false;
  }
  VkMemoryRequirements req;
  vk.vkGetImageMemoryRequirements(s.device, out.image, &req);
  const VkSubresourceLayout layout = canvas_layout(s, out);
  const VkDeviceSize used = std::max(req.size, layout.offset + layout.rowPitch * st.extent.height);
  const VkDeviceSize bytes = detail::align_up(used, alignment);
  const PixelLayout wanted{layout.rowPitch, layout.offset, bytes};
  std::uint8_t* base = nullptr;
  if (st.host->resize(st.extent.width, st.extent.height, wanted) && st.host->shared() &&
      st.host->layout() == wanted)
    base = st.host->pixels();
  VkResult r = VK_ERROR_FEATURE_NOT_PRESENT;
  if (base != nullptr && reinterpret_cast<std::uintptr_t>(base) % alignment == 0) {
    auto host = vk::make<VkMemoryHostPointerPropertiesEXT>(VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT);
    r = vk.vkGetMemoryHostPointerPropertiesEXT(s.device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, base,
                                               &host);
    const auto type =
        r == VK_SUCCESS ? detail::memory_type(s, req.memoryTypeBits & host.memoryTypeBits,
                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)
                        : std::nullopt;
    if (type) {
      auto import = vk::make<VkImportMemoryHostPointerInfoEXT>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT);
      import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
      import.pHostPointer = base;
      auto alloc = vk::make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
      alloc.pNext = &import;
      alloc.allocationSize = bytes;
      alloc.memoryTypeIndex = *type;
      r = vk.vkAllocateMemory(s.device, &alloc, nullptr, &out.memory);
    } else if (r == VK_SUCCESS) {
      r = VK_ERROR_FEATURE_NOT_PRESENT;
    }
  }
  if (r == VK_SUCCESS) r = detail::bind_image(s, host_format, out);
  if (r != VK_SUCCESS) {
    detail::destroy_image(s, out);
    return false;
  }
  st.canvas_pixels = base + layout.offset;
  st.canvas_pitch = layout.rowPitch;
  st.canvas_shared = true;
  return true;
}

// Without a swapchain: the kept frame at the wanted size. VK_SUCCESS with a
// zero extent means nothing can be drawn now.
VkResult build_host_frame(WindowRenderer::State& st, std::string& error) {
  Gpu::State& s = st.g();
  auto& vk = s.vk;
  if (VkResult r = vk.vkDeviceWaitIdle(s.device); r != VK_SUCCESS) return r;
  st.destroy_images();
  const std::uint32_t largest = s.properties.limits.maxImageDimension2D;
  st.extent = {std::min(st.wanted.width, largest), std::min(st.wanted.height, largest)};
  st.stale = false;
  if (st.extent.width == 0 || st.extent.height == 0) return VK_SUCCESS;
  st.format = host_format;
  st.srgb_target = false;
  st.copies = true;
  // The general layout: the host reads the frame between render passes.
  auto pipelines = detail::pipelines_for(s, st.format, VK_IMAGE_LAYOUT_GENERAL);
  if (!pipelines) {
    error = std::move(pipelines).error();
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  st.pipelines = nullptr;
  st.canvas_pipelines = *pipelines;
  if (!create_shared_canvas(st)) {
    if (VkResult e = create_mapped_canvas(s, st.extent, st.canvas, st.canvas_pixels, st.canvas_pitch);
        e != VK_SUCCESS)
      return e;
    if (!st.host->resize(st.extent.width, st.extent.height)) {
      error = "no memory for the window's frame";
      return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
  }
  auto fb = vk::make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
  fb.renderPass = st.canvas_pipelines->render_pass;
  fb.attachmentCount = 1;
  fb.pAttachments = &st.canvas.view;
  fb.width = st.extent.width;
  fb.height = st.extent.height;
  fb.layers = 1;
  if (VkResult e = vk.vkCreateFramebuffer(s.device, &fb, nullptr, &st.canvas_framebuffer); e != VK_SUCCESS)
    return e;
  return VK_SUCCESS;
}

// Where frames drawn on the CPU can go to the X server straight.
std::unique_ptr<XcbPixels> host_pixels_for(Gpu::State& s, XcbWindowHandle window) {
  if (window.swapchain_always || s.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) return nullptr;
  VkFormatProperties props{};
  s.vk.vkGetPhysicalDeviceFormatProperties(s.physical, host_format, &props);
  if (!(props.linearTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT)) return nullptr;
  return XcbPixels::create(window.connection, window.window);
}
std::unique_ptr<XcbPixels> host_pixels_for(Gpu::State&, WaylandWindowHandle) { return nullptr; }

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

// The damage in device pixels: rounded outwards with a pixel to spare for
// edges drawn across pixel boundaries, inside the extent, and joined where
// they overlap, so no pixel is drawn twice (a translucent primitive would
// blend over itself).
std::vector<VkRect2D> device_rects(const Damage& damage, float scale, VkExtent2D extent) {
  if (!(scale > 0)) scale = 1;
  struct Box {
    std::int64_t x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  const auto w = static_cast<std::int64_t>(extent.width), h = static_cast<std::int64_t>(extent.height);
  auto px = [](float v, std::int64_t lo, std::int64_t hi) {
    if (!std::isfinite(v)) return v > 0 ? hi : lo;
    return std::clamp(static_cast<std::int64_t>(v), lo, hi);
  };
  for (const Bounds& b : damage.rects()) {
    Box box{px(std::floor(b.left() * scale) - 1, 0, w), px(std::floor(b.top() * scale) - 1, 0, h),
            px(std::ceil(b.right() * scale) + 1, 0, w), px(std::ceil(b.bottom() * scale) + 1, 0, h)};
    if (box.x1 <= box.x0 || box.y1 <= box.y0) continue;
    for (bool again = true; again;) {
      again = false;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& o = boxes[i];
        if (!(o.x0 < box.x1 && box.x0 < o.x1 && o.y0 < box.y1 && box.y0 < o.y1)) continue;
        box = {std::min(o.x0, box.x0), std::min(o.y0, box.y0), std::max(o.x1, box.x1), std::max(o.y1, box.y1)};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
        again = true;
        break;
      }
    }
    boxes.push_back(box);
  }
  std::vector<VkRect2D> out;
  for (const Box& b : boxes)
    out.push_back({{static_cast<std::int32_t>(b.x0), static_cast<std::int32_t>(b.y0)},
                   {static_cast<std::uint32_t>(b.x1 - b.x0), static_cast<std::uint32_t>(b.y1 - b.y0)}});
  return out;
}

// Copies what the acquired swapchain image lacks from the kept frame (in
// the transfer-source layout the render pass leaves it in).
void copy_to_swapchain(WindowRenderer::State& st, VkCommandBuffer commands, std::uint32_t image) {
  auto& vk = st.g().vk;
  WindowRenderer::State::Behind& behind = st.behind[image];
  std::vector<VkImageCopy> copies;
  auto add = [&](VkRect2D r) {
    VkImageCopy c{};
    c.srcSubresource = c.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.srcOffset = c.dstOffset = {r.offset.x, r.offset.y, 0};
    c.extent = {r.extent.width, r.extent.height, 1};
    copies.push_back(c);
  };
  if (behind.all) {
    add({{0, 0}, st.extent});
  } else {
    for (const VkRect2D& r : behind.rects) add(r);
  }
  if (copies.empty()) return;
  // A whole copy need not keep the image's old pixels.
  const VkImageLayout from = behind.all ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  const VkImageMemoryBarrier to_copy = layout_change(st.images[image], from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                                     0, VK_ACCESS_TRANSFER_WRITE_BIT);
  vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                          0, nullptr, 1, &to_copy);
  vk.vkCmdCopyImage(commands, st.canvas.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, st.images[image],
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<std::uint32_t>(copies.size()), copies.data());
  const VkImageMemoryBarrier to_present = layout_change(
      st.images[image], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
      VK_ACCESS_TRANSFER_WRITE_BIT, 0);
  vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                          nullptr, 0, nullptr, 1, &to_present);
  behind.all = false;
  behind.rects.clear();
}

// The fence of a slot whose submit failed stays unsignalled, and the next
// frame would wait on it for ever: once the device is idle it gets a fresh,
// signalled one.
void renew_fence(Gpu::State& s, detail::FrameSlot& slot) {
  auto& vk = s.vk;
  auto fence_info = vk::make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  vk.vkDeviceWaitIdle(s.device);
  vk.vkDestroyFence(s.device, slot.fence, nullptr);
  slot.fence = VK_NULL_HANDLE;
  vk.vkCreateFence(s.device, &fence_info, nullptr, &slot.fence);
}

PixelRect pixel_rect(const VkRect2D& r) {
  return {static_cast<std::uint32_t>(r.offset.x), static_cast<std::uint32_t>(r.offset.y), r.extent.width,
          r.extent.height};
}

// Copies into the kept frame those of a partial frame's rectangles whose
// content the cache holds, and says which. `kept` and `keys` get the small
// rectangles (indexes into `rects`) and their keys, for storing the others
// once drawn. After the atlases and pictures are synced: their state on the
// GPU is part of the keys.
std::vector<bool> copy_kept_rects(WindowRenderer::State& st, const Scene& scene, const FrameOptions& options,
                                  std::span<const VkRect2D> rects, std::vector<std::size_t>& kept,
                                  std::vector<detail::RectKey>& keys) {
  std::vector<bool> cached(rects.size(), false);
  std::vector<PixelRect> small;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const PixelRect r = pixel_rect(rects[i]);
    if (!detail::RectCache::keeps(r)) continue;
    kept.push_back(i);
    small.push_back(r);
  }
  if (small.empty()) return cached;
  Gpu::State& s = st.g();
  detail::RectKeyInputs inputs;
  inputs.scale = options.scale;
  inputs.clear = options.clear;
  inputs.frame_width = st.extent.width;
  inputs.frame_height = st.extent.height;
  inputs.atlas_generation[0] = s.page_generation[0];
  inputs.atlas_generation[1] = s.page_generation[1];
  inputs.page_size = [&s](AtlasKind kind, std::uint32_t page) -> std::uint32_t {
    const auto& pages = s.pages[static_cast<int>(kind)];
    return page < pages.size() ? pages[page].size : 0;
  };
  inputs.has_picture = [&st](std::uint64_t id) { return st.pictures.has(id); };
  keys = detail::rect_keys(scene, inputs, small);
  // The device is idle (every frame is waited for), so the kept frame's
  // memory is the host's to write; the next submit makes it visible.
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::vector<std::uint8_t>* pixels = st.rect_cache.find(keys[k]);
    if (!pixels) continue;
    const PixelRect& r = small[k];
    detail::copy_pixels(st.canvas_pixels + r.y * st.canvas_pitch + std::size_t{r.x} * 4, st.canvas_pitch,
                        pixels->data(), std::size_t{r.width} * 4, r.width, r.height);
    cached[kept[k]] = true;
  }
  return cached;
}

// A frame without a swapchain: the damage is drawn into the kept frame and
// handed to the X server from there; waits for the device, so the frame is
// on its way to the server when this returns.
Result<PresentStatus> draw_to_host(WindowRenderer::State& st, const Scene& scene, SceneAtlases atlases,
                                   const FrameOptions& options, const Damage& damage) {
  using R = Result<PresentStatus>;
  Gpu::State& s = st.g();
  auto& vk = s.vk;
  auto outcome = [&](VkResult r, std::string_view what) -> R {
    if (detail::note(s, r) == VK_ERROR_DEVICE_LOST) return PresentStatus::DeviceLost;
    return R::failure(vk::failed(what, r));
  };
  if (st.stale) {
    std::string error;
    if (VkResult r = build_host_frame(st, error); r != VK_SUCCESS)
      return error.empty() ? outcome(r, "cannot make the window's frame") : R::failure(error);
  }
  if (st.extent.width == 0 || st.extent.height == 0) return PresentStatus::Skipped;

  const VkRect2D everything{{0, 0}, st.extent};
  const bool whole = !st.canvas_drawn || damage.full();
  // Empty damage: the window lost its pixels, and the kept frame still holds
  // the whole last frame, so it is shown again without drawing.
  const bool reshow = !whole && damage.empty();
  const std::vector<VkRect2D> rects = whole || reshow ? std::vector<VkRect2D>{everything}
                                                      : device_rects(damage, options.scale, st.extent);
  if (rects.empty()) return PresentStatus::Presented;
  detail::FrameSlot& slot = st.slots[st.next_slot];
  // What the device draws: the rectangles not taken from the cache.
  std::vector<VkRect2D> drawn;
  // The cache's part: the small rectangles of a partial frame and their keys.
  std::vector<std::size_t> kept;
  std::vector<detail::RectKey> keys;
  std::vector<bool> cached(rects.size(), false);
  if (!reshow) {
    if (VkResult r = vk.vkWaitForFences(s.device, 1, &slot.fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS)
      return outcome(r, "waiting for an earlier frame failed");
    // A shared kept frame is written only once the server has read the
    // last frame shown from it.
    if (st.canvas_shared && st.host->pixels() == nullptr) return PresentStatus::Skipped;
    detail::sync_atlases(*st.gpu, atlases);
    st.pictures.prepare(s, scene);
    if (s.lost) return PresentStatus::DeviceLost;
    if (!whole) cached = copy_kept_rects(st, scene, options, rects, kept, keys);
    for (std::size_t i = 0; i < rects.size(); ++i)
      if (!cached[i]) drawn.push_back(rects[i]);
  }
  if (!drawn.empty()) {
    VkResult r = vk.vkResetFences(s.device, 1, &slot.fence);
    if (r == VK_SUCCESS) r = vk.vkResetCommandBuffer(slot.commands, 0);
    auto begin = vk::make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (r == VK_SUCCESS) r = vk.vkBeginCommandBuffer(slot.commands, &begin);
    if (r == VK_SUCCESS)
      r = detail::record_scene(s, slot, *st.canvas_pipelines, st.canvas_framebuffer, st.extent, scene, options,
                               st.srgb_target, whole ? std::span<const VkRect2D>{} : drawn, &st.pictures);
    if (r == VK_SUCCESS) {
      auto to_host = vk::make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
      to_host.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
      to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
      vk.vkCmdPipelineBarrier(slot.commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                              VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 0, nullptr);
      r = vk.vkEndCommandBuffer(slot.commands);
    }
    if (r == VK_SUCCESS) {
      auto submit = vk::make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &slot.commands;
      r = vk.vkQueueSubmit(s.queue, 1, &submit, slot.fence);
    }
    if (r != VK_SUCCESS) {
      renew_fence(s, slot);
      st.canvas_drawn = false;
      return outcome(r, "cannot draw the window's frame");
    }
    st.next_slot = (st.next_slot + 1) % detail::frames_in_flight;
    if (r = vk.vkWaitForFences(s.device, 1, &slot.fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS)
      return outcome(r, "waiting for the window's frame failed");
    st.canvas_drawn = true;
    ++st.device_frames;
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (!cached[kept[k]])
        st.rect_cache.store(std::move(keys[k]), pixel_rect(rects[kept[k]]), st.canvas_pixels, st.canvas_pitch);
  }

  std::vector<PixelRect> shown;
  for (const VkRect2D& rect : rects) shown.push_back(pixel_rect(rect));
  if (!st.canvas_shared) {
    std::uint8_t* to = st.host->pixels();
    const std::uint8_t* from = st.canvas_pixels;
    if (to == nullptr || from == nullptr) return PresentStatus::Skipped;
    const PixelLayout& layout = st.host->layout();
    for (const PixelRect& r : shown)
      detail::copy_pixels(to + layout.offset + r.y * layout.pitch + std::size_t{r.x} * 4, layout.pitch,
                          from + r.y * st.canvas_pitch + std::size_t{r.x} * 4, st.canvas_pitch, r.width, r.height);
  }
  st.host->show(shown);
  return PresentStatus::Presented;
}

}  // namespace

WindowRenderer::WindowRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
WindowRenderer::~WindowRenderer() = default;
std::size_t WindowRenderer::picture_texture_count() const { return state_->pictures.count(); }
std::uint64_t WindowRenderer::device_frames() const { return state_->device_frames; }
bool WindowRenderer::draws_into_shared_frame() const { return state_->canvas_shared; }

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
  state->host = host_pixels_for(s, window);
  if (!state->host) {
    if (VkResult r = create_surface(s, window, state->surface); r != VK_SUCCESS)
      return R::failure(vk::failed("cannot create a Vulkan surface for the window", r));
    VkBool32 supported = VK_FALSE;
    s.vk.vkGetPhysicalDeviceSurfaceSupportKHR(s.physical, s.queue_family, state->surface, &supported);
    if (!supported) return R::failure("the Vulkan device " + s.device_name + " cannot present to this window");
  }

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
  if (r != VK_SUCCESS) return R::failure(vk::failed("cannot prepare drawing to the window", detail::note(s, r)));
  std::string error;
  if (r = state->host ? build_host_frame(*state, error) : build_swapchain(*state, error); r != VK_SUCCESS)
    return R::failure(error.empty() ? vk::failed("cannot create the window's swapchain", detail::note(s, r)) : error);
  return std::unique_ptr<WindowRenderer>(new WindowRenderer(std::move(state)));
}

bool WindowRenderer::busy() const {
  const State& st = *state_;
  if (st.gpu->state().lost || st.slots.empty()) return false;
  // The slot drawn last is the one before next_slot.
  const detail::FrameSlot& last = st.slots[(st.next_slot + st.slots.size() - 1) % st.slots.size()];
  Gpu::State& s = st.gpu->state();
  return last.fence && s.vk.vkGetFenceStatus(s.device, last.fence) == VK_NOT_READY;
}

void WindowRenderer::resize(SizePx size) {
  if (size == state_->wanted) return;
  state_->wanted = size;
  state_->stale = true;
}

Result<PresentStatus> WindowRenderer::draw(const Scene& scene, SceneAtlases atlases, FrameOptions options,
                                           const Damage& damage) {
  using R = Result<PresentStatus>;
  State& st = *state_;
  Gpu::State& s = st.g();
  auto& vk = s.vk;
  auto outcome = [&](VkResult r, std::string_view what) -> R {
    if (detail::note(s, r) == VK_ERROR_DEVICE_LOST) return PresentStatus::DeviceLost;
    return R::failure(vk::failed(what, r));
  };
  if (s.lost) return PresentStatus::DeviceLost;
  if (st.host) return draw_to_host(st, scene, atlases, options, damage);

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
    st.pictures.prepare(s, scene);
    if (s.lost) return PresentStatus::DeviceLost;
    // What to draw: everything when the kept frame is new, else the damage.
    const bool whole = !st.copies || !st.canvas_drawn || damage.full();
    const std::vector<VkRect2D> rects = whole ? std::vector<VkRect2D>{} : device_rects(damage, options.scale, st.extent);
    // Reset only now: a fence reset before a failed acquire would never signal.
    r = vk.vkResetFences(s.device, 1, &slot.fence);
    if (r == VK_SUCCESS) r = vk.vkResetCommandBuffer(slot.commands, 0);
    auto begin = vk::make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (r == VK_SUCCESS) r = vk.vkBeginCommandBuffer(slot.commands, &begin);
    if (r == VK_SUCCESS && !st.copies) {
      r = detail::record_scene(s, slot, *st.pipelines, st.framebuffers[image], st.extent, scene, options,
                               st.srgb_target, {}, &st.pictures);
    } else if (r == VK_SUCCESS) {
      if (whole || !rects.empty())
        r = detail::record_scene(s, slot, *st.canvas_pipelines, st.canvas_framebuffer, st.extent, scene, options,
                                 st.srgb_target, rects, &st.pictures);
      if (r == VK_SUCCESS) {
        st.canvas_drawn = true;
        // Every swapchain image now lacks what changed; the one acquired
        // gets all it lacks. Empty damage (the screen lost its pixels)
        // copies the whole frame.
        const bool reshow = !whole && damage.empty();
        for (std::size_t i = 0; i < st.behind.size(); ++i) {
          State::Behind& b = st.behind[i];
          if (whole || (reshow && i == image) || b.rects.size() + rects.size() > 32) {
            b.all = true;
            b.rects.clear();
          } else if (!b.all) {
            b.rects.insert(b.rects.end(), rects.begin(), rects.end());
          }
        }
        copy_to_swapchain(st, slot.commands, image);
      }
    }
    if (r == VK_SUCCESS) r = vk.vkEndCommandBuffer(slot.commands);
    if (r == VK_SUCCESS) {
      const VkPipelineStageFlags wait_stage =
          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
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
      // fresh swapchain rather than reuse it.
      renew_fence(s, slot);
      st.stale = true;
      return outcome(r, "cannot draw the window's frame");
    }
    st.next_slot = (st.next_slot + 1) % detail::frames_in_flight;
    ++st.device_frames;

    auto present = vk::make<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &st.rendered[image];
    present.swapchainCount = 1;
    present.pSwapchains = &st.swapchain;
    present.pImageIndices = &image;
    // Names the changed rectangles, where the driver takes them.
    std::vector<VkRectLayerKHR> changed;
    for (const VkRect2D& rect : rects) changed.push_back({rect.offset, rect.extent, 0});
    VkPresentRegionKHR region{static_cast<std::uint32_t>(changed.size()), changed.data()};
    auto regions = vk::make<VkPresentRegionsKHR>(VK_STRUCTURE_TYPE_PRESENT_REGIONS_KHR);
    regions.swapchainCount = 1;
    regions.pRegions = &region;
    if (s.has_incremental_present && !changed.empty()) present.pNext = &regions;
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
