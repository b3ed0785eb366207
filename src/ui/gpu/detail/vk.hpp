/*
 * Lists the Vulkan entry points in three X-macros and turns them into one table of function
 * pointers, with small helpers for filling Vulkan structures and wording errors. Each list is
 * expanded twice: here to declare a pointer per name, and in gpu.cpp to load it, so a name added
 * to a list gains both. The lists are split by when a name can be loaded: the global ones before
 * an instance exists, the other two once it has been created. Until then the pointers are null.
 */
#pragma once
// The Vulkan headers and the function table, for the gpu .cpp files only
// (vulkan_core.h is large; nothing public includes it). Every entry point is
// loaded at run time from the loader library opened with dlopen, so the
// program has no link-time dependency on libvulkan. Device functions are
// fetched through vkGetInstanceProcAddr: the loader's trampolines work for
// any device of the instance, so one table serves a rebuilt device too.

#define VK_NO_PROTOTYPES
#define VK_USE_PLATFORM_XCB_KHR
#define VK_USE_PLATFORM_WAYLAND_KHR
#include <vulkan/vulkan.h>

#include <string>
#include <string_view>

namespace ui::vk {

// The names that can be fetched with a null instance. open_loader insists on the first two; the
// layer query may stay null, and validation_available tests it before calling.
#define ZELTA_VK_GLOBAL_FUNCTIONS(X) \
  X(vkCreateInstance)                \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties)

// Loaded once the instance exists. An entry that belongs to an extension can come back null, so
// test it before use, as create_instance does with vkCreateDebugUtilsMessengerEXT.
#define ZELTA_VK_INSTANCE_FUNCTIONS(X)          \
  X(vkDestroyInstance)                          \
  X(vkEnumeratePhysicalDevices)                 \
  X(vkGetPhysicalDeviceProperties)              \
  X(vkGetPhysicalDeviceQueueFamilyProperties)   \
  X(vkGetPhysicalDeviceMemoryProperties)        \
  X(vkGetPhysicalDeviceFormatProperties)        \
  X(vkEnumerateDeviceExtensionProperties)       \
  X(vkCreateDevice)                             \
  X(vkDestroySurfaceKHR)                        \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)       \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)  \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)       \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR)  \
  X(vkCreateXcbSurfaceKHR)                      \
  X(vkCreateWaylandSurfaceKHR)                  \
  X(vkGetPhysicalDeviceProperties2KHR)          \
  X(vkCreateDebugUtilsMessengerEXT)             \
  X(vkDestroyDebugUtilsMessengerEXT)

// Loaded together with the instance list, before any device is made. That lets create_device test
// vkGetMemoryHostPointerPropertiesEXT while it is still deciding which device extensions to ask
// for.
#define ZELTA_VK_DEVICE_FUNCTIONS(X)  \
  X(vkDestroyDevice)                  \
  X(vkGetDeviceQueue)                 \
  X(vkDeviceWaitIdle)                 \
  X(vkQueueSubmit)                    \
  X(vkQueueWaitIdle)                  \
  X(vkCreateCommandPool)              \
  X(vkDestroyCommandPool)             \
  X(vkAllocateCommandBuffers)         \
  X(vkFreeCommandBuffers)             \
  X(vkBeginCommandBuffer)             \
  X(vkEndCommandBuffer)               \
  X(vkResetCommandBuffer)             \
  X(vkCreateFence)                    \
  X(vkDestroyFence)                   \
  X(vkWaitForFences)                  \
  X(vkGetFenceStatus)                 \
  X(vkResetFences)                    \
  X(vkCreateSemaphore)                \
  X(vkDestroySemaphore)               \
  X(vkCreateBuffer)                   \
  X(vkDestroyBuffer)                  \
  X(vkGetBufferMemoryRequirements)    \
  X(vkBindBufferMemory)               \
  X(vkCreateImage)                    \
  X(vkDestroyImage)                   \
  X(vkGetImageMemoryRequirements)     \
  X(vkGetImageSubresourceLayout)      \
  X(vkBindImageMemory)                \
  X(vkCreateImageView)                \
  X(vkDestroyImageView)               \
  X(vkCreateSampler)                  \
  X(vkDestroySampler)                 \
  X(vkAllocateMemory)                 \
  X(vkFreeMemory)                     \
  X(vkMapMemory)                      \
  X(vkUnmapMemory)                    \
  X(vkCreateShaderModule)             \
  X(vkDestroyShaderModule)            \
  X(vkCreateDescriptorSetLayout)      \
  X(vkDestroyDescriptorSetLayout)     \
  X(vkCreatePipelineLayout)           \
  X(vkDestroyPipelineLayout)          \
  X(vkCreateGraphicsPipelines)        \
  X(vkDestroyPipeline)                \
  X(vkCreateRenderPass)               \
  X(vkDestroyRenderPass)              \
  X(vkCreateFramebuffer)              \
  X(vkDestroyFramebuffer)             \
  X(vkCreateDescriptorPool)           \
  X(vkDestroyDescriptorPool)          \
  X(vkAllocateDescriptorSets)         \
  X(vkFreeDescriptorSets)             \
  X(vkUpdateDescriptorSets)           \
  X(vkCmdPipelineBarrier)             \
  X(vkCmdCopyBufferToImage)           \
  X(vkCmdCopyImageToBuffer)           \
  X(vkCmdCopyImage)                   \
  X(vkCmdClearAttachments)            \
  X(vkCmdBeginRenderPass)             \
  X(vkCmdEndRenderPass)               \
  X(vkCmdBindPipeline)                \
  X(vkCmdBindDescriptorSets)          \
  X(vkCmdPushConstants)               \
  X(vkCmdSetViewport)                 \
  X(vkCmdSetScissor)                  \
  X(vkCmdDraw)                        \
  X(vkCreateSwapchainKHR)             \
  X(vkDestroySwapchainKHR)            \
  X(vkGetSwapchainImagesKHR)          \
  X(vkAcquireNextImageKHR)            \
  X(vkQueuePresentKHR)                \
  X(vkGetMemoryHostPointerPropertiesEXT)

struct Functions {
  // The root of the table: it comes from dlsym, and every other pointer is fetched through it, so
  // it has to be set first.
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
// Pastes the name into its Vulkan typedef: vkCmdDraw becomes `PFN_vkCmdDraw vkCmdDraw = nullptr;`.
#define ZELTA_VK_DECLARE(name) PFN_##name name = nullptr;
  ZELTA_VK_GLOBAL_FUNCTIONS(ZELTA_VK_DECLARE)
  ZELTA_VK_INSTANCE_FUNCTIONS(ZELTA_VK_DECLARE)
  ZELTA_VK_DEVICE_FUNCTIONS(ZELTA_VK_DECLARE)
#undef ZELTA_VK_DECLARE
};

// A zeroed create-info structure of the given type.
template <class T>
T make(VkStructureType type) {
  // Value initialisation leaves pNext null and counts and flags zero, so callers set just the
  // fields that differ. A plain `T value;` would hand stray pointers to the driver.
  T value{};
  value.sType = type;
  return value;
}

// "VK_ERROR_DEVICE_LOST" and the like, for messages.
std::string result_name(VkResult result);

// "`what` (VK_ERROR_…)": a failed call as a message says it.
std::string failed(std::string_view what, VkResult result);

}  // namespace ui::vk
