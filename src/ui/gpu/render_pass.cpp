// Pipelines, per-frame resources and the recording of a scene: what the
// offscreen and the window renderers share.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/gpu/detail/gpu_state.hpp"
#include "ui/gpu/detail/picture_textures.hpp"
#include "ui/gpu/detail/shaders.hpp"
#include "ui/text/text_system.hpp"

namespace ui {

// The pointers are borrowed from text_system and must not outlive it.
SceneAtlases atlases_of(TextSystem& text_system) {
  return {&text_system.atlas(AtlasKind::Monochrome), &text_system.atlas(AtlasKind::Polychrome)};
}

namespace detail {
namespace {

// A module that already exists is kept, so the shaders are made once for all target formats, and a
// call after a failure goes on with those still absent.
VkResult create_shader(Gpu::State& gpu, std::span<const std::uint32_t> words, VkShaderModule& out) {
  if (out) return VK_SUCCESS;
  auto info = vk::make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  // In bytes, although pCode points to 32-bit words.
  info.codeSize = words.size_bytes();
  info.pCode = words.data();
  return gpu.vk.vkCreateShaderModule(gpu.device, &info, nullptr, &out);
}

// `load`: the pass starts from the target's pixels, which the previous
// frame left in `final_layout`.
VkResult create_render_pass(Gpu::State& gpu, VkFormat format, VkImageLayout final_layout, bool load,
                            VkRenderPass& out) {
  VkAttachmentDescription color{};
  color.format = format;
  color.samples = VK_SAMPLE_COUNT_1_BIT;
  // A load pass keeps what the target holds, for frames that redraw only some rectangles; the
  // other pass clears it all.
  color.loadOp = load ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // UNDEFINED lets the driver discard the old pixels, which is fine before a clear. A load pass
  // has to name the layout the image is really in, or its pixels could be lost.
  color.initialLayout = load ? final_layout : VK_IMAGE_LAYOUT_UNDEFINED;
  color.finalLayout = final_layout;
  VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &ref;
  // In: wait for the swapchain image (acquired at the colour output stage)
  // and for earlier frames' writes. Out: the readback copy of offscreen frames.
  VkSubpassDependency deps[2]{};
  // The transfer stage is here for an earlier readback of the same target: this pass must not
  // write over pixels that are still being copied out.
  deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  deps[0].dstSubpass = 0;
  deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  deps[0].srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  // Blending reads the target in either pass; and the two passes share
  // framebuffers and pipelines, which only compatible passes may, so their
  // dependencies must be the same.
  deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  deps[1].srcSubpass = 0;
  deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  auto info = vk::make<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  info.attachmentCount = 1;
  info.pAttachments = &color;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 2;
  info.pDependencies = deps;
  return gpu.vk.vkCreateRenderPass(gpu.device, &info, nullptr, &out);
}

VkResult create_pipeline(Gpu::State& gpu, VkRenderPass render_pass, VkShaderModule vertex,
                         VkShaderModule fragment, VkPipeline& out) {
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pName = "main";

  // No vertex buffers: the vertex shader makes the four corners of each
  // instance's box and reads the instance from a storage buffer.
  auto input = vk::make<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto assembly = vk::make<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  // Four vertices as a strip make a box of two triangles; record_scene's draw call passes the
  // matching vertex count.
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  // Only the counts are fixed here. The rectangles are dynamic state, so a pipeline outlives a
  // change of target size, but record_scene must set both before it draws.
  auto viewport = vk::make<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  auto raster = vk::make<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Nothing is culled, so the winding of the corners does not matter.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1;
  auto multisample = vk::make<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Premultiplied alpha: "over" for colour and for alpha alike.
  VkPipelineColorBlendAttachmentState blend{};
  // The source colour is not multiplied by alpha again: red 0.25 at alpha 0.5 over red 0.8 gives
  // 0.25 + 0.8 * 0.5 = 0.65. Shader output that is not premultiplied would come out too bright.
  blend.blendEnable = VK_TRUE;
  blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
  blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.colorBlendOp = VK_BLEND_OP_ADD;
  blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  auto blending = vk::make<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blending.attachmentCount = 1;
  blending.pAttachments = &blend;
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  auto dynamic = vk::make<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;

  // There is no depth or stencil state because the render pass has no such attachment; what lies
  // on top is decided by draw order alone.
  auto info = vk::make<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blending;
  info.pDynamicState = &dynamic;
  info.layout = gpu.pipeline_layout;
  info.renderPass = render_pass;
  return gpu.vk.vkCreateGraphicsPipelines(gpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &out);
}

// A view, not a copy: the vector must not change while the span is in use. The bytes go to the
// shader as they are, so T's memory layout has to match the storage buffer's.
template <class T>
std::span<const std::uint8_t> bytes_of(const std::vector<T>& v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(T)};
}

}  // namespace

// Accepts a partly built set, which pipelines_for passes when a step fails, and nulls each handle
// so that a second call does nothing. It does not wait, so the GPU must be done with the
// pipelines.
void destroy_pipelines(Gpu::State& gpu, Pipelines& p) {
  for (VkPipeline& pipeline : p.pipeline) {
    if (pipeline) gpu.vk.vkDestroyPipeline(gpu.device, pipeline, nullptr);
    pipeline = VK_NULL_HANDLE;
  }
  if (p.render_pass) gpu.vk.vkDestroyRenderPass(gpu.device, p.render_pass, nullptr);
  if (p.load_pass) gpu.vk.vkDestroyRenderPass(gpu.device, p.load_pass, nullptr);
  p.render_pass = VK_NULL_HANDLE;
  p.load_pass = VK_NULL_HANDLE;
}

// Builds a set on first use of a format and layout pair and returns the cached one afterwards. The
// pointer leads to the entry in gpu.pipelines and is good only while that entry stays there.
Result<const Pipelines*> pipelines_for(Gpu::State& gpu, VkFormat format, VkImageLayout final_layout) {
  using R = Result<const Pipelines*>;
  const auto key = std::make_pair(format, final_layout);
  if (auto it = gpu.pipelines.find(key); it != gpu.pipelines.end()) return &it->second;
  // Vertex shaders take the even places and fragment shaders the odd ones: kind 3 uses 6 and 7.
  // After a failure the finished modules remain in gpu.shaders for the next call.
  for (int k = 0; k < primitive_kind_count; ++k) {
    const ShaderCode code = shader_code(static_cast<PrimitiveKind>(k));
    VkResult r = create_shader(gpu, code.vertex, gpu.shaders[2 * k]);
    if (r == VK_SUCCESS) r = create_shader(gpu, code.fragment, gpu.shaders[2 * k + 1]);
    if (r != VK_SUCCESS)
      return R::failure("cannot load the renderer's shaders (" + vk::result_name(note(gpu, r)) + ")");
  }
  Pipelines p;
  // Both passes are made together, since the frame decides between clearing and loading only when
  // it is recorded.
  VkResult r = create_render_pass(gpu, format, final_layout, false, p.render_pass);
  if (r == VK_SUCCESS) r = create_render_pass(gpu, format, final_layout, true, p.load_pass);
  for (int k = 0; k < primitive_kind_count && r == VK_SUCCESS; ++k)
    r = create_pipeline(gpu, p.render_pass, gpu.shaders[2 * k], gpu.shaders[2 * k + 1], p.pipeline[k]);
  // Nothing incomplete enters the cache, so a later call for the same pair starts over.
  if (r != VK_SUCCESS) {
    destroy_pipelines(gpu, p);
    return R::failure("cannot create the renderer's pipelines (" + vk::result_name(note(gpu, r)) + ")");
  }
  return &gpu.pipelines.emplace(key, p).first->second;
}

// On failure it returns at once and leaves what it has made in `descriptors` and `slots`;
// destroy_frame_slots skips null handles and can clear up from any point.
VkResult create_frame_slots(Gpu::State& gpu, VkCommandPool pool, std::uint32_t count,
                            VkDescriptorPool& descriptors, std::vector<FrameSlot>& slots) {
  auto& vk = gpu.vk;
  // Each slot has one set with a storage buffer for every primitive kind: with five kinds and two
  // slots, the pool needs 2 sets and 10 descriptors.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, primitive_kind_count * count};
  auto pool_info = vk::make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = count;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &size;
  if (VkResult r = vk.vkCreateDescriptorPool(gpu.device, &pool_info, nullptr, &descriptors);
      r != VK_SUCCESS)
    return r;
  slots.resize(count);
  for (FrameSlot& slot : slots) {
    auto alloc = vk::make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (VkResult r = vk.vkAllocateCommandBuffers(gpu.device, &alloc, &slot.commands); r != VK_SUCCESS)
      return r;
    auto fence = vk::make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // Created signalled, so that a wait on a slot that has never been submitted returns at once
    // and does not hang.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (VkResult r = vk.vkCreateFence(gpu.device, &fence, nullptr, &slot.fence); r != VK_SUCCESS)
      return r;
    // Allocated once and kept; record_scene points it at the slot's current buffer each time.
    auto set = vk::make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    set.descriptorPool = descriptors;
    set.descriptorSetCount = 1;
    set.pSetLayouts = &gpu.instance_layout;
    if (VkResult r = vk.vkAllocateDescriptorSets(gpu.device, &set, &slot.set); r != VK_SUCCESS)
      return r;
  }
  return VK_SUCCESS;
}

// The GPU must have finished with the slots. `pool` has to be alive still, as the command buffers
// are handed back to it.
void destroy_frame_slots(Gpu::State& gpu, VkCommandPool pool, VkDescriptorPool& descriptors,
                         std::vector<FrameSlot>& slots) {
  auto& vk = gpu.vk;
  for (FrameSlot& slot : slots) {
    if (slot.fence) vk.vkDestroyFence(gpu.device, slot.fence, nullptr);
    if (slot.commands) vk.vkFreeCommandBuffers(gpu.device, pool, 1, &slot.commands);
    destroy_host_buffer(gpu, slot.instances);
  }
  slots.clear();
  // Takes the slots' descriptor sets with it, which is why the loop does not free them.
  if (descriptors) vk.vkDestroyDescriptorPool(gpu.device, descriptors, nullptr);
  descriptors = VK_NULL_HANDLE;
}

// A null atlas is skipped, so a caller may pass just one.
void sync_atlases(Gpu& gpu, SceneAtlases atlases) {
  if (atlases.monochrome) gpu.sync_atlas(*atlases.monochrome);
  if (atlases.polychrome) gpu.sync_atlas(*atlases.polychrome);
}

// Records into slot.commands, which the caller must have begun and has to end. The slot's previous
// frame must be finished, because its instance buffer and descriptor set are overwritten here. An
// empty `only` means the whole frame; otherwise just those device-pixel rectangles are redrawn.
VkResult record_scene(Gpu::State& gpu, FrameSlot& slot, const Pipelines& pipelines,
                      VkFramebuffer framebuffer, VkExtent2D extent, const Scene& scene,
                      const FrameOptions& options, bool srgb_target, std::span<const VkRect2D> only,
                      const PictureTextures* pictures) {
  auto& vk = gpu.vk;
  const float scale = options.scale > 0 ? options.scale : 1;
  // Culling works in logical pixels: at scale 2 a rectangle at x = 100 becomes 50. With no
  // rectangles the list stays empty and the whole scene is built.
  std::vector<Bounds> cull;
  for (const VkRect2D& r : only)
    cull.push_back({{static_cast<float>(r.offset.x) / scale, static_cast<float>(r.offset.y) / scale},
                    {static_cast<float>(r.extent.width) / scale, static_cast<float>(r.extent.height) / scale}});
  // The callbacks tell build_frame which atlas pages and pictures the GPU has. The draw loop below
  // looks up both without checking again, so sprites lacking theirs have to be dropped here.
  build_frame(scene, scale,
              [&](AtlasKind kind, std::uint32_t page) -> std::uint32_t {
                const auto& pages = gpu.pages[static_cast<int>(kind)];
                return page < pages.size() ? pages[page].size : 0;
              },
              slot.data, cull,
              [pictures](std::uint64_t id) { return pictures && pictures->has(id); });

  // One storage buffer region per kind, each at least one aligned block so
  // an empty kind still has a valid descriptor.
  const FrameInstances& d = slot.data;
  const std::span<const std::uint8_t> regions[primitive_kind_count] = {
      bytes_of(d.shadows), bytes_of(d.quads), bytes_of(d.underlines), bytes_of(d.monochrome),
      bytes_of(d.polychrome)};
  // Vulkan's limit is a power of two, as is 256, so the larger one satisfies both.
  const VkDeviceSize alignment =
      std::max<VkDeviceSize>(gpu.properties.limits.minStorageBufferOffsetAlignment, 256);
  VkDeviceSize offsets[primitive_kind_count];
  VkDeviceSize ranges[primitive_kind_count];
  VkDeviceSize total = 0;
  // Lays the kinds out one after another. With an alignment of 256, an empty kind followed by one
  // of 300 bytes gets range 256 at offset 0 and range 512 at offset 256, 768 in total.
  for (int k = 0; k < primitive_kind_count; ++k) {
    offsets[k] = total;
    ranges[k] = align_up(std::max<VkDeviceSize>(regions[k].size(), 1), alignment);
    total += ranges[k];
  }
  // The buffer only grows, with half as much again to spare: 100 KiB needed gives 150 KiB, and 64
  // KiB is the least. The old contents need no copying, since every region is written anew below.
  if (slot.instances.size < total) {
    destroy_host_buffer(gpu, slot.instances);
    if (VkResult r = create_host_buffer(gpu, std::max<VkDeviceSize>(total + total / 2, 64 * 1024),
                                        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, slot.instances);
        r != VK_SUCCESS)
      return note(gpu, r);
  }
  auto* mapped = static_cast<std::uint8_t*>(slot.instances.mapped);
  VkDescriptorBufferInfo infos[primitive_kind_count];
  VkWriteDescriptorSet writes[primitive_kind_count];
  for (int k = 0; k < primitive_kind_count; ++k) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!regions[k].empty()) std::memcpy(mapped + offsets[k], regions[k].data(), regions[k].size());
    infos[k] = {slot.instances.buffer, offsets[k], ranges[k]};
    writes[k] = vk::make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[k].dstSet = slot.set;
    writes[k].dstBinding = static_cast<std::uint32_t>(k);
    writes[k].descriptorCount = 1;
    writes[k].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[k].pBufferInfo = &infos[k];
  }
  // `infos` and `writes` are arrays outside the loop because this call reads them through
  // pointers. It must come before the set is bound, since updating a bound set would invalidate
  // the commands being recorded.
  vk.vkUpdateDescriptorSets(gpu.device, primitive_kind_count, writes, 0, nullptr);

  Rgba clear = to_rgba(options.clear);
  // An sRGB target encodes what is written to it, so the clear colour is made linear first: 0.5
  // becomes about 0.214. Alpha is not encoded and stays as it is.
  if (srgb_target) {
    auto linear = [](float c) {
      return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    clear = {linear(clear.r), linear(clear.g), linear(clear.b), clear.a};
  }
  VkClearValue clear_value{};
  // Premultiplied like everything else in the target, and only after the conversion to linear,
  // which applies to the straight colour.
  clear_value.color = {{clear.r * clear.a, clear.g * clear.a, clear.b * clear.a, clear.a}};
  const bool partial = !only.empty();
  auto begin = vk::make<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  // A partial frame has to keep the pixels outside its rectangles, so it loads the target and
  // passes no clear value.
  begin.renderPass = partial ? pipelines.load_pass : pipelines.render_pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, extent};
  begin.clearValueCount = partial ? 0 : 1;
  begin.pClearValues = partial ? nullptr : &clear_value;
  vk.vkCmdBeginRenderPass(slot.commands, &begin, VK_SUBPASS_CONTENTS_INLINE);

  const VkViewport viewport{0, 0, static_cast<float>(extent.width), static_cast<float>(extent.height), 0, 1};
  const VkRect2D whole{{0, 0}, extent};
  const std::span<const VkRect2D> scissors = partial ? only : std::span<const VkRect2D>(&whole, 1);
  vk.vkCmdSetViewport(slot.commands, 0, 1, &viewport);
  if (partial) {
    // The damaged rectangles start from the clear colour, as a whole frame does.
    std::vector<VkClearRect> rects;
    // The clear ignores the bound pipeline state, so it can run before any pipeline is bound and
    // takes its rectangles directly, each on the single layer 0.
    for (const VkRect2D& r : only) rects.push_back({r, 0, 1});
    VkClearAttachment attachment{VK_IMAGE_ASPECT_COLOR_BIT, 0, clear_value};
    vk.vkCmdClearAttachments(slot.commands, 1, &attachment, static_cast<std::uint32_t>(rects.size()), rects.data());
  }
  // Sent as raw bytes, so order and sizes must match the shaders' push constant block; the last
  // field fills it up to 16 bytes. The flag tells the shaders that the target is sRGB.
  struct {
    float width, height;
    std::uint32_t flags;
    float unused;
  } push{viewport.width, viewport.height, srgb_target ? 1u : 0u, 0};
  vk.vkCmdPushConstants(slot.commands, gpu.pipeline_layout,
                        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
  // Set 0 holds the instances and is bound once. It survives pipeline changes because all
  // pipelines share one layout.
  vk.vkCmdBindDescriptorSets(slot.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, gpu.pipeline_layout, 0, 1,
                             &slot.set, 0, nullptr);

  // Each rectangle draws every batch that reaches any of them, clipped to
  // itself: the rectangles do not overlap, so nothing blends twice.
  int bound = -1;
  for (const VkRect2D& scissor : scissors) {
    vk.vkCmdSetScissor(slot.commands, 0, 1, &scissor);
    // Batches are drawn in list order, as later ones blend over earlier ones.
    for (const Batch& batch : d.batches) {
      const int kind = static_cast<int>(batch.kind);
      // The bound pipeline outlasts a change of scissor, so it is switched only when the kind
      // differs, even from one rectangle to the next.
      if (kind != bound) {
        vk.vkCmdBindPipeline(slot.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipeline[kind]);
        bound = kind;
      }
      if (batch.kind == PrimitiveKind::MonochromeSprite || batch.kind == PrimitiveKind::PolychromeSprite) {
        // Indexes gpu.pages, which the page-size callback above indexes by AtlasKind; the two
        // numberings have to agree.
        const int atlas = batch.kind == PrimitiveKind::MonochromeSprite ? 0 : 1;
        const VkDescriptorSet set = batch.picture != 0 ? pictures->set(batch.picture)
                                                       : gpu.pages[atlas][batch.page].set;
        vk.vkCmdBindDescriptorSets(slot.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, gpu.pipeline_layout,
                                   1, 1, &set, 0, nullptr);
      }
      // The instance index seen by the shader starts at batch.first: first 12 and count 3 draw
      // instances 12 to 14 of that kind's region.
      vk.vkCmdDraw(slot.commands, 4, batch.count, 0, batch.first);
    }
  }
  vk.vkCmdEndRenderPass(slot.commands);
  return VK_SUCCESS;
}

}  // namespace detail
}  // namespace ui
