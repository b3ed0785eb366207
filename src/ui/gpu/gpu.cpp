// Loader, instance, device choice and the GPU copies of the atlases.

#include "ui/gpu/gpu.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/gpu/detail/gpu_state.hpp"

namespace ui {
namespace {

using detail::DeviceImage;
using detail::HostBuffer;
using detail::layout_change;

// Compares whole names, so an extension whose name merely begins with `name` does not match.
bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

// Discrete GPUs first, then integrated, virtual, and CPU devices (lavapipe).
int device_rank(VkPhysicalDeviceType type) {
  // Types not listed rank 0, which still beats the -1 choose_device starts from, so such a device
  // is used when there is no better one.
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
  }
}

Result<void> open_loader(Gpu::State& s, const std::string& name) {
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
  // keeps the loader's symbols out of the program's own lookups.
  s.library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!s.library) {
    // dlerror clears its message when read, so it is called once and kept; it may also return
    // null.
    const char* why = ::dlerror();
    return "no Vulkan loader: cannot open " + name + (why ? std::string(": ") + why : "");
  }
  s.vk.vkGetInstanceProcAddr =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(s.library, "vkGetInstanceProcAddr"));
  if (!s.vk.vkGetInstanceProcAddr) return "no Vulkan loader: " + name + " lacks vkGetInstanceProcAddr";
// The null instance is what Vulkan prescribes for these names; the rest wait for create_instance,
// which defines the same macro again with the real instance.
#define ZELTA_VK_LOAD(name) \
  s.vk.name = reinterpret_cast<PFN_##name>(s.vk.vkGetInstanceProcAddr(VK_NULL_HANDLE, #name));
  ZELTA_VK_GLOBAL_FUNCTIONS(ZELTA_VK_LOAD)
#undef ZELTA_VK_LOAD
  if (!s.vk.vkCreateInstance || !s.vk.vkEnumerateInstanceExtensionProperties)
    return "no Vulkan loader: " + name + " is not a Vulkan loader";
  return {};
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                     void* state) {
  // The severity bits rise from verbose to error, so this lets errors through and drops whatever
  // ranks below them.
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    std::fprintf(stderr, "zelta: Vulkan validation: %s\n", data->pMessage ? data->pMessage : "(no message)");
    // The callback may run on whichever thread made the Vulkan call, hence the atomic. Relaxed
    // order is enough because the count guards no other data.
    static_cast<Gpu::State*>(state)->validation_errors.fetch_add(1, std::memory_order_relaxed);
  }
  // Returning VK_TRUE would make the Vulkan call that triggered the message fail.
  return VK_FALSE;
}

// A named pointer rather than a literal at the call, because ppEnabledLayerNames needs the address
// of a pointer that outlives create_instance's setup code.
constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// The validation layer and the two extensions of its own it is driven
// through, if installed.
bool validation_available(const vk::Functions& vk) {
  // The usual Vulkan pair of calls: the first, with a null array, gives the count, the second
  // fills the array.
  std::uint32_t count = 0;
  if (!vk.vkEnumerateInstanceLayerProperties || vk.vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS)
    return false;
  std::vector<VkLayerProperties> layers(count);
  vk.vkEnumerateInstanceLayerProperties(&count, layers.data());
  if (!std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) { return std::string_view(l.layerName) == validation_layer; }))
    return false;
  count = 0;
  // Naming the layer lists the extensions it provides itself; the null name used in
  // create_instance lists those of the loader and drivers.
  vk.vkEnumerateInstanceExtensionProperties(validation_layer, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vk.vkEnumerateInstanceExtensionProperties(validation_layer, &count, extensions.data());
  return has_extension(extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) &&
         has_extension(extensions, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
}

// Enables the extensions that are present, creates the instance and loads the rest of the function
// table. Missing surface or memory extensions are no error: they only leave the matching flag in
// the state false, which create_device reads later.
Result<void> create_instance(Gpu::State& s, bool wayland, bool validate) {
  std::uint32_t count = 0;
  s.vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  s.vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
  std::vector<const char*> extensions;
  // Both window system extensions build on this one, so without it the two surface flags stay
  // false and the instance is made without surface support.
  if (has_extension(available, VK_KHR_SURFACE_EXTENSION_NAME)) {
    s.has_xcb_surface = has_extension(available, VK_KHR_XCB_SURFACE_EXTENSION_NAME);
    s.has_wayland_surface = wayland && has_extension(available, VK_KHR_WAYLAND_SURFACE_EXTENSION_NAME);
    if (s.has_xcb_surface || s.has_wayland_surface) extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    if (s.has_xcb_surface) extensions.push_back(VK_KHR_XCB_SURFACE_EXTENSION_NAME);
    if (s.has_wayland_surface) extensions.push_back(VK_KHR_WAYLAND_SURFACE_EXTENSION_NAME);
  }
  // What a device needs to draw straight into memory the X server shares.
  s.has_external_memory_capabilities =
      has_extension(available, VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME) &&
      has_extension(available, VK_KHR_EXTERNAL_MEMORY_CAPABILITIES_EXTENSION_NAME);
  // Enabled as a pair because the second extension depends on the first.
  if (s.has_external_memory_capabilities) {
    extensions.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
    extensions.push_back(VK_KHR_EXTERNAL_MEMORY_CAPABILITIES_EXTENSION_NAME);
  }

  auto app = vk::make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "zelta";
  app.pEngineName = "zelta";
  // Asks for Vulkan 1.0 only, which is why later core features are reached through their KHR
  // extensions and entry points.
  app.apiVersion = VK_API_VERSION_1_0;
  auto info = vk::make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  info.pApplicationInfo = &app;
  auto messenger = vk::make<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
  // This array, `features` and `messenger` are linked by pointer from `info`, so they must stay in
  // scope until vkCreateInstance returns.
  const VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  auto features = vk::make<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  // When the layer or its extensions are not installed, the request is dropped and creation goes
  // on without validation. From here on `validate` means that it is really on.
  validate = validate && validation_available(s.vk);
  if (validate) {
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &validation_layer;
    messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = on_validation_message;
    // The callback keeps this address for as long as the instance lives, so the State must not
    // move. Gpu::create allocates it on the heap before this call and later moves only the owning
    // pointer.
    messenger.pUserData = &s;
    // Hazards between reads and writes that lack a barrier too: a CPU
    // device runs commands in order and hides them, a GPU does not.
    extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    // Chained here, the messenger also hears about the instance's own
    // creation.
    info.pNext = &features;
    // The chain runs from info to features to messenger; linking either one straight to `info`
    // afterwards would drop the other.
    features.pNext = &messenger;
  }
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  const VkResult r = s.vk.vkCreateInstance(&info, nullptr, &s.instance);
  if (r == VK_ERROR_INCOMPATIBLE_DRIVER)
    return "no Vulkan device: the Vulkan loader found no usable driver";
  if (r != VK_SUCCESS) return vk::failed("no Vulkan device: cannot create a Vulkan instance", r);

// Needs the instance just created. A name the loader does not know loads as null, without an error
// at this point.
#define ZELTA_VK_LOAD(name) \
  s.vk.name = reinterpret_cast<PFN_##name>(s.vk.vkGetInstanceProcAddr(s.instance, #name));
  ZELTA_VK_INSTANCE_FUNCTIONS(ZELTA_VK_LOAD)
  ZELTA_VK_DEVICE_FUNCTIONS(ZELTA_VK_LOAD)
#undef ZELTA_VK_LOAD
  if (validate && s.vk.vkCreateDebugUtilsMessengerEXT &&
      s.vk.vkCreateDebugUtilsMessengerEXT(s.instance, &messenger, nullptr, &s.messenger) != VK_SUCCESS)
    s.messenger = VK_NULL_HANDLE;
  // Checks a few core entry points on behalf of the rest. Pointers of optional extensions are
  // tested where they are used.
  if (!s.vk.vkCreateDevice || !s.vk.vkCmdDraw || !s.vk.vkQueueSubmit)
    return "no Vulkan device: the Vulkan loader lacks core functions";
  return {};
}

// Picks the best ranked device that has a graphics queue family and stores its properties, queue
// family and memory types, which the later setup steps and memory_type read.
Result<void> choose_device(Gpu::State& s) {
  std::uint32_t count = 0;
  s.vk.vkEnumeratePhysicalDevices(s.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  s.vk.vkEnumeratePhysicalDevices(s.instance, &count, devices.data());
  // The second call writes back how many devices it really filled in, so leftover null handles are
  // cut off.
  devices.resize(count);
  if (devices.empty()) return "no Vulkan device: no driver reported a device";

  int best_rank = -1;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties props;
    s.vk.vkGetPhysicalDeviceProperties(d, &props);
    std::uint32_t families = 0;
    s.vk.vkGetPhysicalDeviceQueueFamilyProperties(d, &families, nullptr);
    std::vector<VkQueueFamilyProperties> family(families);
    s.vk.vkGetPhysicalDeviceQueueFamilyProperties(d, &families, family.data());
    for (std::uint32_t i = 0; i < families; ++i) {
      // Takes the first family that can draw and then leaves the loop, so a device is ranked at
      // most once; one without such a family is passed over.
      if (!(family[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
      const int rank = device_rank(props.deviceType);
      // Strictly greater, so among equals the device reported first wins. Integrated (3) followed
      // by discrete (4) ends with the discrete one; of two discrete ones the first stays.
      if (rank > best_rank) {
        best_rank = rank;
        s.physical = d;
        s.properties = props;
        s.queue_family = i;
      }
      break;
    }
  }
  if (!s.physical) return "no Vulkan device: no device can draw (no graphics queue)";
  s.device_name = s.properties.deviceName;
  // Kept in the state because each buffer and image allocation searches this table.
  s.vk.vkGetPhysicalDeviceMemoryProperties(s.physical, &s.memory);
  return {};
}

// Opens the chosen device with one queue and the optional extensions it offers. It also settles
// the state's capability flags: the surface flags are cleared when the device has no swapchain
// extension, and host_import_alignment becomes nonzero only when importing host memory is
// possible.
Result<void> create_device(Gpu::State& s) {
  std::uint32_t count = 0;
  s.vk.vkEnumerateDeviceExtensionProperties(s.physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  s.vk.vkEnumerateDeviceExtensionProperties(s.physical, nullptr, &count, available.data());
  std::vector<const char*> extensions;
  if ((s.has_xcb_surface || s.has_wayland_surface) && has_extension(available, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  else
    s.has_xcb_surface = s.has_wayland_surface = false;  // nothing to present with
  // Lets a frame tell the window system which rectangles changed.
  s.has_incremental_present = (s.has_xcb_surface || s.has_wayland_surface) &&
                              has_extension(available, VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME);
  if (s.has_incremental_present) extensions.push_back(VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME);
  // A device that draws on the CPU can draw the window's frame straight into
  // the memory the X server reads it from, instead of into its own copy.
  s.host_import_alignment = 0;
  // Each condition is needed: the option is on, the device is a CPU one, the instance enabled the
  // two extensions this builds on, both entry points loaded, and the device offers the import
  // extensions.
  if (s.draw_into_shared_frames && s.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
      s.has_external_memory_capabilities && s.vk.vkGetPhysicalDeviceProperties2KHR &&
      s.vk.vkGetMemoryHostPointerPropertiesEXT &&
      has_extension(available, VK_KHR_EXTERNAL_MEMORY_EXTENSION_NAME) &&
      has_extension(available, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME)) {
    auto host = vk::make<VkPhysicalDeviceExternalMemoryHostPropertiesEXT>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT);
    auto props = vk::make<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    // The query fills the structures hanging from pNext, so the alignment arrives in `host`, not
    // in `props`.
    props.pNext = &host;
    s.vk.vkGetPhysicalDeviceProperties2KHR(s.physical, &props);
    const VkDeviceSize alignment = host.minImportedHostPointerAlignment;
    // Accepts nonzero powers of two only: 4096 & 4095 is 0 and passes, 4097 & 4096 is not. Zero
    // needs its own test because 0 & (0 - 1) is 0 too.
    if (alignment > 0 && (alignment & (alignment - 1)) == 0) {
      // Set together with the two extensions below, so a nonzero alignment means they are enabled
      // on the device.
      s.host_import_alignment = alignment;
      extensions.push_back(VK_KHR_EXTERNAL_MEMORY_EXTENSION_NAME);
      extensions.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
    }
  }

  // Vulkan requires a priority for each queue; with a single queue its value has nothing to
  // compete with.
  const float priority = 1;
  auto queue = vk::make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queue.queueFamilyIndex = s.queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  auto info = vk::make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (VkResult r = s.vk.vkCreateDevice(s.physical, &info, nullptr, &s.device); r != VK_SUCCESS)
    return vk::failed("cannot open the Vulkan device " + s.device_name, r);
  s.vk.vkGetDeviceQueue(s.device, s.queue_family, 0, &s.queue);
  return {};
}

// Creates what every renderer of this device shares. The order follows the dependencies: the
// sampler is built into the texture layout, and the pipeline layout needs both set layouts. On
// failure the objects already made stay in the state, whose destructor frees them.
Result<void> create_shared_objects(Gpu::State& s) {
  auto& vk = s.vk;
  auto pool = vk::make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // Command buffers from this pool are short lived: run_upload_commands allocates one, submits it
  // once and frees it.
  pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = s.queue_family;
  if (VkResult r = vk.vkCreateCommandPool(s.device, &pool, nullptr, &s.upload_pool); r != VK_SUCCESS)
    return vk::failed("cannot create a command pool", r);

  // Linear filtering with clamping: sprites drawn at their own size sample
  // texel centres exactly, and scaled images stay smooth. Tiles are padded
  // in the atlas, so neighbours do not bleed in.
  auto sampler = vk::make<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW =
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.maxLod = 0;
  if (VkResult r = vk.vkCreateSampler(s.device, &sampler, nullptr, &s.sampler); r != VK_SUCCESS)
    return vk::failed("cannot create a sampler", r);

  // One storage buffer per primitive kind. The binding number is the PrimitiveKind value, 0 to 4,
  // so adding or reordering kinds changes the shader interface.
  std::array<VkDescriptorSetLayoutBinding, detail::primitive_kind_count> instance_bindings{};
  for (std::uint32_t i = 0; i < instance_bindings.size(); ++i) {
    instance_bindings[i].binding = i;
    instance_bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    instance_bindings[i].descriptorCount = 1;
    // Only the vertex shaders read instances: they hand them on as flat inputs.
    instance_bindings[i].stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
  }
  auto layout = vk::make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  layout.bindingCount = static_cast<std::uint32_t>(instance_bindings.size());
  layout.pBindings = instance_bindings.data();
  if (VkResult r = vk.vkCreateDescriptorSetLayout(s.device, &layout, nullptr, &s.instance_layout);
      r != VK_SUCCESS)
    return vk::failed("cannot create a descriptor set layout", r);

  VkDescriptorSetLayoutBinding texture_binding{};
  texture_binding.binding = 0;
  texture_binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  texture_binding.descriptorCount = 1;
  texture_binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  // The sampler is fixed in the layout, so make_page writes descriptors with a null sampler. It
  // must live as long as the layout is in use, which is why ~State destroys it after the layout.
  texture_binding.pImmutableSamplers = &s.sampler;
  // The create info is reused from the instance layout; only the binding count and pointer change.
  layout.bindingCount = 1;
  layout.pBindings = &texture_binding;
  if (VkResult r = vk.vkCreateDescriptorSetLayout(s.device, &layout, nullptr, &s.texture_layout);
      r != VK_SUCCESS)
    return vk::failed("cannot create a descriptor set layout", r);

  // The position in this array is the set number in the shaders: 0 for instances, 1 for the
  // texture.
  const VkDescriptorSetLayout sets[] = {s.instance_layout, s.texture_layout};
  // 16 bytes from offset 0, visible to both stages, so a push must name both stage flags. Vulkan
  // guarantees room for at least 128 bytes.
  VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
  auto pipeline_layout = vk::make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  pipeline_layout.setLayoutCount = 2;
  pipeline_layout.pSetLayouts = sets;
  pipeline_layout.pushConstantRangeCount = 1;
  pipeline_layout.pPushConstantRanges = &push;
  if (VkResult r = vk.vkCreatePipelineLayout(s.device, &pipeline_layout, nullptr, &s.pipeline_layout);
      r != VK_SUCCESS)
    return vk::failed("cannot create a pipeline layout", r);

  // Enough page textures for generous atlas limits; a page past it is skipped.
  constexpr std::uint32_t max_page_sets = 64;
  // The count is for the whole pool, so pages of both atlas kinds draw from the same 64.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, max_page_sets};
  auto pool_info = vk::make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool_info.maxSets = max_page_sets;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &size;
  if (VkResult r = vk.vkCreateDescriptorPool(s.device, &pool_info, nullptr, &s.texture_pool);
      r != VK_SUCCESS)
    return vk::failed("cannot create a descriptor pool", r);
  return {};
}

// The texel size has to agree with the atlas's bytes_per_pixel, by which upload packs its rows:
// one byte here for monochrome, four otherwise. UNORM formats hand the stored values to the shader
// without an sRGB conversion.
VkFormat atlas_format(AtlasKind kind) {
  return kind == AtlasKind::Monochrome ? VK_FORMAT_R8_UNORM : VK_FORMAT_R8G8B8A8_UNORM;
}

// (Re)creates the texture of one page at `size`; the caller has made sure
// the GPU no longer reads the old one.
VkResult make_page(Gpu::State& s, AtlasKind kind, std::uint32_t page, std::uint32_t size) {
  auto& pages = s.pages[static_cast<int>(kind)];
  // Growing may move the whole vector, so the reference below is taken afterwards. Pages skipped
  // over get size 0, meaning not usable.
  if (pages.size() <= page) pages.resize(page + 1);
  detail::PageTexture& t = pages[page];
  detail::destroy_image(s, t.image);
  // Zero while the page is being rebuilt, and set again only at the very end. An early return thus
  // leaves a page that reads as missing and that sync_atlas makes anew.
  t.size = 0;
  if (VkResult r = detail::create_image(s, size, size, atlas_format(kind),
                                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                        t.image);
      r != VK_SUCCESS)
    return r;
  // The descriptor set outlives the texture: a rebuilt page keeps its set, which is just pointed
  // at the new view below. So a page takes one set from the pool however often it grows.
  if (!t.set) {
    auto alloc = vk::make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    alloc.descriptorPool = s.texture_pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &s.texture_layout;
    if (VkResult r = s.vk.vkAllocateDescriptorSets(s.device, &alloc, &t.set); r != VK_SUCCESS)
      return r;
  }
  VkDescriptorImageInfo image{VK_NULL_HANDLE, t.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  auto write = vk::make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = t.set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  // Vulkan forbids changing a set that pending commands use, a second reason why the queue has to
  // be idle before a page is remade.
  s.vk.vkUpdateDescriptorSets(s.device, 1, &write, 0, nullptr);
  t.size = size;
  return VK_SUCCESS;
}

// One rectangle of a page to send to the GPU, in atlas pixels.
struct Copy {
  std::uint32_t page;
  AtlasBounds bounds;
};

// Copies the regions through one staging buffer and waits for the copy:
// uploads happen on frames that draw new glyphs, which are rare, and the
// wait keeps the staging buffer's lifetime trivial.
VkResult upload(Gpu::State& s, const Atlas& atlas, const std::vector<Copy>& copies,
                const std::vector<bool>& fresh) {
  auto& vk = s.vk;
  const int kind = static_cast<int>(atlas.kind());
  const std::uint32_t bpp = atlas.bytes_per_pixel();
  // Summed first so that one buffer holds all regions back to back: a 32 x 16 tile needs 512 bytes
  // at one byte per pixel and 2048 at four.
  VkDeviceSize total = 0;
  for (const Copy& c : copies) total += VkDeviceSize{c.bounds.width} * c.bounds.height * bpp;
  // Vulkan does not allow a buffer of size 0.
  if (total == 0) return VK_SUCCESS;

  HostBuffer staging;
  if (VkResult r = detail::create_host_buffer(s, total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging);
      r != VK_SUCCESS)
    return r;
  // `regions` and `region_page` run in parallel: entry i of one belongs to entry i of the other,
  // because a copy region itself cannot say which image it is for.
  std::vector<VkBufferImageCopy> regions;
  std::vector<std::uint32_t> region_page;
  VkDeviceSize offset = 0;
  auto* out = static_cast<std::uint8_t*>(staging.mapped);
  for (const Copy& c : copies) {
    const auto pixels = atlas.page_pixels(c.page);
    const std::size_t stride = std::size_t{atlas.page_size(c.page)} * bpp;
    const std::size_t row = std::size_t{c.bounds.width} * bpp;
    // Packs the rows tightly, dropping the rest of each page row. For bounds at (8, 2) on a 1024
    // wide page with one byte per pixel, the first row is read from byte 2 * 1024 + 8 = 2056.
    for (std::uint32_t y = 0; y < c.bounds.height; ++y)
      std::memcpy(out + offset + y * row, pixels.data() + (c.bounds.y + y) * stride + c.bounds.x * bpp, row);
    VkBufferImageCopy region{};
    // Must be a multiple of the texel size. It is, because every region before it took up a whole
    // number of pixels. The row length and image height left at 0 mean tightly packed rows.
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(c.bounds.x), static_cast<std::int32_t>(c.bounds.y), 0};
    region.imageExtent = {c.bounds.width, c.bounds.height, 1};
    regions.push_back(region);
    region_page.push_back(c.page);
    offset += VkDeviceSize{row} * c.bounds.height;
  }

  const VkResult r = detail::run_upload_commands(s, [&](VkCommandBuffer cmd) {
    // Each page gets one barrier however many regions it has. A second one would name an old
    // layout that the first has already changed.
    std::vector<bool> touched(s.pages[kind].size(), false);
    for (std::uint32_t p : region_page) touched[p] = true;
    for (std::uint32_t p = 0; p < touched.size(); ++p) {
      if (!touched[p]) continue;
      // Earlier frames on this queue may still sample the page.
      const auto b = layout_change(
          s.pages[kind][p].image.image,
          fresh[p] ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
      // Only reads came before, so waiting for the fragment stage is enough and the source access
      // mask is 0. A fresh page starts from the undefined layout, which may discard its contents;
      // that is fine because it is uploaded whole. Other pages must keep their pixels and name
      // their real layout.
      vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    }
    // One call per region, as neighbouring regions may lie on different pages and so in different
    // images.
    for (std::size_t i = 0; i < regions.size(); ++i)
      vk.vkCmdCopyBufferToImage(cmd, staging.buffer, s.pages[kind][region_page[i]].image.image,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &regions[i]);
    for (std::uint32_t p = 0; p < touched.size(); ++p) {
      if (!touched[p]) continue;
      const auto b = layout_change(s.pages[kind][p].image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
      // Makes the copied texels visible to later sampling and returns the page to the layout that
      // its descriptor set declares.
      vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    }
  });
  // Allowed at this point because run_upload_commands has waited for the copy. It runs on the
  // failure path as well, so the staging memory does not leak.
  detail::destroy_host_buffer(s, staging);
  return r;
}

}  // namespace

std::string vk::result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    // Codes without a case keep their number, so VK_INCOMPLETE reads "VkResult 5".
    default: return "VkResult " + std::to_string(static_cast<int>(result));
  }
}

// For example "cannot create a sampler (VK_ERROR_OUT_OF_HOST_MEMORY)".
std::string vk::failed(std::string_view what, VkResult result) {
  return std::string(what) + " (" + result_name(result) + ")";
}

namespace detail {

VkResult note(Gpu::State& gpu, VkResult result) {
  // Other errors pass through without a mark, so a caller may try again after them. Nothing here
  // resets the flag: a lost device stays lost.
  if (result == VK_ERROR_DEVICE_LOST) gpu.lost = true;
  return result;
}

// Bit i of `bits` stands for memory type i, and a type must have all of `flags`. With bits 0b0110,
// type 0 is skipped and types 1 and 2 are tried in that order. Flags of 0 accept the first allowed
// type.
std::optional<std::uint32_t> memory_type(const Gpu::State& gpu, std::uint32_t bits,
                                         VkMemoryPropertyFlags flags) {
  for (std::uint32_t i = 0; i < gpu.memory.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (gpu.memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
  return std::nullopt;
}

VkResult create_host_buffer(Gpu::State& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                            HostBuffer& out) {
  auto& vk = gpu.vk;
  auto info = vk::make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vk.vkCreateBuffer(gpu.device, &info, nullptr, &out.buffer); r != VK_SUCCESS) return r;
  VkMemoryRequirements req;
  vk.vkGetBufferMemoryRequirements(gpu.device, out.buffer, &req);
  const auto type = memory_type(gpu, req.memoryTypeBits,
                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) {
    // Releases the buffer made above and empties `out`, so a failed call leaves nothing for the
    // caller to free.
    destroy_host_buffer(gpu, out);
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  auto alloc = vk::make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  // The driver may need more than was asked for, so the allocation uses its figure, while
  // `out.size` below keeps the requested one.
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = *type;
  VkResult r = vk.vkAllocateMemory(gpu.device, &alloc, nullptr, &out.memory);
  if (r == VK_SUCCESS) r = vk.vkBindBufferMemory(gpu.device, out.buffer, out.memory, 0);
  // The memory stays mapped until it is freed. Being coherent, it needs no flush after the CPU
  // writes to it.
  if (r == VK_SUCCESS) r = vk.vkMapMemory(gpu.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
  if (r != VK_SUCCESS) {
    destroy_host_buffer(gpu, out);
    return r;
  }
  out.size = size;
  return VK_SUCCESS;
}

VkImageMemoryBarrier layout_change(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                                   VkAccessFlags dst) {
  auto b = vk::make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  b.srcAccessMask = src;
  b.dstAccessMask = dst;
  b.oldLayout = from;
  b.newLayout = to;
  // No change of owner between queue families: there is a single queue.
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  // Level 0 and layer 0 are the whole image, as create_bare_image makes one of each.
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return b;
}

// `r` carries the first failure past the remaining steps down to the clean-up, which frees
// whatever was made. Device loss is not recorded here; the caller passes the result to note for
// that.
VkResult run_upload_commands(Gpu::State& s, const std::function<void(VkCommandBuffer)>& record) {
  auto& vk = s.vk;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  auto alloc = vk::make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  alloc.commandPool = s.upload_pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkResult r = vk.vkAllocateCommandBuffers(s.device, &alloc, &cmd);
  auto fence_info = vk::make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  if (r == VK_SUCCESS) r = vk.vkCreateFence(s.device, &fence_info, nullptr, &fence);
  if (r == VK_SUCCESS) {
    auto begin = vk::make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vk.vkBeginCommandBuffer(cmd, &begin);
    // Called once, before this function returns, so the callback may capture the caller's locals
    // by reference.
    record(cmd);
    r = vk.vkEndCommandBuffer(cmd);
  }
  if (r == VK_SUCCESS) {
    auto submit = vk::make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    r = vk.vkQueueSubmit(s.queue, 1, &submit, fence);
  }
  // Waits without a time limit. The fence and command buffer below may be destroyed only once the
  // GPU is done with them.
  if (r == VK_SUCCESS) r = vk.vkWaitForFences(s.device, 1, &fence, VK_TRUE, UINT64_MAX);
  if (fence) vk.vkDestroyFence(s.device, fence, nullptr);
  if (cmd) vk.vkFreeCommandBuffers(s.device, s.upload_pool, 1, &cmd);
  return r;
}

// Accepts a half made buffer, since each handle is tested, and the reset makes a second call do
// nothing. create_host_buffer relies on this when it fails.
void destroy_host_buffer(Gpu::State& gpu, HostBuffer& buffer) {
  if (buffer.buffer) gpu.vk.vkDestroyBuffer(gpu.device, buffer.buffer, nullptr);
  if (buffer.memory) gpu.vk.vkFreeMemory(gpu.device, buffer.memory, nullptr);  // unmaps
  buffer = {};
}

VkResult create_bare_image(Gpu::State& gpu, std::uint32_t width, std::uint32_t height, VkFormat format,
                           VkImageTiling tiling, VkImageUsageFlags usage, const void* next, DeviceImage& out) {
  auto info = vk::make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  // The chained structures only have to live until the vkCreateImage call below.
  info.pNext = next;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = tiling;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The image holds no defined pixels yet, so its first barrier must start from the undefined
  // layout, as upload does for fresh pages.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  out.width = width;
  out.height = height;
  return gpu.vk.vkCreateImage(gpu.device, &info, nullptr, &out.image);
}

// Expects both `out.image` and `out.memory` to be set. It frees nothing on failure; the caller
// destroys the image. The view comes after the bind because Vulkan requires the image to have
// memory by then.
VkResult bind_image(Gpu::State& gpu, VkFormat format, DeviceImage& out) {
  VkResult r = gpu.vk.vkBindImageMemory(gpu.device, out.image, out.memory, 0);
  if (r == VK_SUCCESS) {
    auto view = vk::make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = out.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    r = gpu.vk.vkCreateImageView(gpu.device, &view, nullptr, &out.view);
  }
  return r;
}

VkResult create_image(Gpu::State& gpu, std::uint32_t width, std::uint32_t height, VkFormat format,
                      VkImageUsageFlags usage, DeviceImage& out) {
  auto& vk = gpu.vk;
  if (VkResult r = create_bare_image(gpu, width, height, format, VK_IMAGE_TILING_OPTIMAL, usage, nullptr, out);
      r != VK_SUCCESS) {
    // The size was already written to `out`, so it is reset here although no image exists.
    destroy_image(gpu, out);
    return r;
  }
  VkMemoryRequirements req;
  vk.vkGetImageMemoryRequirements(gpu.device, out.image, &req);
  auto type = memory_type(gpu, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Falls back to whatever type the image allows when none is device local.
  if (!type) type = memory_type(gpu, req.memoryTypeBits, 0);
  // The result if no memory type fits; otherwise the allocation overwrites it.
  VkResult r = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  if (type) {
    auto alloc = vk::make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = *type;
    r = vk.vkAllocateMemory(gpu.device, &alloc, nullptr, &out.memory);
  }
  if (r == VK_SUCCESS) r = bind_image(gpu, format, out);
  if (r != VK_SUCCESS) destroy_image(gpu, out);
  return r;
}

// The view goes before its image, and the image before the memory it is bound to. The reset lets
// make_page call this on a page that has no texture yet.
void destroy_image(Gpu::State& gpu, DeviceImage& image) {
  if (image.view) gpu.vk.vkDestroyImageView(gpu.device, image.view, nullptr);
  if (image.image) gpu.vk.vkDestroyImage(gpu.device, image.image, nullptr);
  if (image.memory) gpu.vk.vkFreeMemory(gpu.device, image.memory, nullptr);
  image = {};
}

}  // namespace detail

// Also cleans up after a creation that stopped half way: each handle is tested, and without a
// device the whole first part is skipped. Children go before their parents, so the device comes
// after all it made and the instance last.
Gpu::State::~State() {
  if (device) {
    // Objects that submitted work still uses must not be destroyed.
    vk.vkDeviceWaitIdle(device);
    for (auto& kind : pages)
      for (auto& page : kind) detail::destroy_image(*this, page.image);
    for (auto& [key, p] : pipelines) detail::destroy_pipelines(*this, p);
    for (VkShaderModule m : shaders)
      if (m) vk.vkDestroyShaderModule(device, m, nullptr);
    // Frees the page descriptor sets along with the pool, so they are not released one by one.
    if (texture_pool) vk.vkDestroyDescriptorPool(device, texture_pool, nullptr);
    if (pipeline_layout) vk.vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
    if (instance_layout) vk.vkDestroyDescriptorSetLayout(device, instance_layout, nullptr);
    if (texture_layout) vk.vkDestroyDescriptorSetLayout(device, texture_layout, nullptr);
    if (sampler) vk.vkDestroySampler(device, sampler, nullptr);
    if (upload_pool) vk.vkDestroyCommandPool(device, upload_pool, nullptr);
    vk.vkDestroyDevice(device, nullptr);
  }
  if (messenger) vk.vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
  if (instance) vk.vkDestroyInstance(instance, nullptr);
  // The loader stays open: drivers may have registered exit handlers, and
  // unloading under them crashes at exit. dlopen counts references, so a
  // later Gpu finds it again.
}

Gpu::Gpu(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr needs the complete State to delete it, and the public header
// only declares that type.
Gpu::~Gpu() = default;

Result<std::shared_ptr<Gpu>> Gpu::create(GpuOptions options) {
  auto state = std::make_unique<State>();
  state->draw_into_shared_frames = options.draw_into_shared_frames;
  // Each step uses what the one before stored in the state, and the first failure skips the rest.
  // The partly filled state is then destroyed on return, which undoes the steps that succeeded.
  Result<void> made = open_loader(*state, options.loader);
  if (made) made = create_instance(*state, options.wayland_surfaces, options.validate);
  if (made) made = choose_device(*state);
  if (made) made = create_device(*state);
  if (made) made = create_shared_objects(*state);
  if (!made) return Result<std::shared_ptr<Gpu>>::failure(std::move(made).error());
  return std::shared_ptr<Gpu>(new Gpu(std::move(state)));
}

// The view points into the state and is valid as long as this Gpu.
std::string_view Gpu::device_name() const { return state_->device_name; }
bool Gpu::is_lost() const { return state_->lost; }
std::uint32_t Gpu::largest_image_px() const { return state_->properties.limits.maxImageDimension2D; }
int Gpu::validation_errors() const { return state_->validation_errors.load(std::memory_order_relaxed); }

// Brings the GPU's pages of this atlas's kind up to date: it decides which pages must be remade,
// lists what to copy, waits for the queue if textures are to be replaced, then uploads everything
// in one go. It returns nothing: a lost device shows in is_lost, and a page that could not be
// filled has size 0.
void Gpu::sync_atlas(Atlas& atlas) {
  const std::vector<AtlasUpdate> updates = atlas.take_updates();
  State& s = *state_;
  // After a loss no more work is sent to the device.
  if (s.lost) return;
  const AtlasKind kind = atlas.kind();
  auto& pages = s.pages[static_cast<int>(kind)];

  // A page the GPU lacks, or holds at another size, is made anew and
  // uploaded whole; the others get the regions written since last time.
  const bool other_atlas = s.page_owner[static_cast<int>(kind)] != &atlas;
  s.page_owner[static_cast<int>(kind)] = &atlas;
  // Indexed by page number both for the GPU's pages and the atlas's, so it is as long as the
  // longer of the two. upload looks up its flags here as well.
  std::vector<bool> fresh(std::max<std::size_t>(pages.size(), atlas.page_count()), false);
  bool any_fresh = false;
  for (std::uint32_t p = 0; p < atlas.page_count(); ++p) {
    // A page that failed earlier has size 0 and so differs from the atlas's size, which brings it
    // back here. The bounds test comes before the lookup in `pages`.
    fresh[p] = other_atlas || p >= pages.size() || pages[p].size != atlas.page_size(p);
    any_fresh = any_fresh || fresh[p];
  }
  const bool whole_page =
      std::any_of(updates.begin(), updates.end(), [](const AtlasUpdate& u) { return u.whole_page; });
  // Rises by one per call, however many pages are affected. Pixels kept under the earlier number
  // then no longer match.
  if (any_fresh || whole_page) ++s.page_generation[static_cast<int>(kind)];
  std::vector<Copy> copies;
  for (std::uint32_t p = 0; p < atlas.page_count(); ++p)
    if (fresh[p]) copies.push_back({p, {0, 0, atlas.page_size(p), atlas.page_size(p)}});
  // Regions on a fresh page are left out because the whole page is already listed. Empty regions
  // and pages the atlas no longer has are passed over.
  for (const AtlasUpdate& u : updates)
    if (u.page < atlas.page_count() && !fresh[u.page] && u.bounds.width && u.bounds.height)
      copies.push_back({u.page, u.bounds});
  // Nothing changed, so an ordinary frame returns before any wait or submit.
  if (copies.empty()) return;

  bool made = true;
  if (any_fresh) {
    // The old textures may still be read by frames in flight.
    if (detail::note(s, s.vk.vkQueueWaitIdle(s.queue)) != VK_SUCCESS) return;
    // Stops at the first page that cannot be made; the upload is then skipped too.
    for (std::uint32_t p = 0; p < atlas.page_count() && made; ++p)
      if (fresh[p]) made = detail::note(s, make_page(s, kind, p, atlas.page_size(p))) == VK_SUCCESS;
  }
  // Even if only one page failed, every fresh page is marked, since the copies go out in a single
  // submit and none of them can be taken as filled.
  if (!made || detail::note(s, upload(s, atlas, copies, fresh)) != VK_SUCCESS) {
    // A page never filled is not drawn from (its sprites are skipped) and is
    // made again on the next call.
    for (std::uint32_t p = 0; p < pages.size() && p < fresh.size(); ++p)
      if (fresh[p]) pages[p].size = 0;
  }
}

}  // namespace ui
