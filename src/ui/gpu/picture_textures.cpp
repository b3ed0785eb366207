// Pictures' own textures: made on first draw, freed after their last handle.

#include "ui/gpu/detail/picture_textures.hpp"

#include <cstring>
#include <vector>

#include "ui/image.hpp"

namespace ui::detail {

namespace {

// Copies the pixels through a staging buffer and waits for the copy: a
// picture is uploaded once, on the frame that first shows it.
VkResult upload(Gpu::State& s, const DeviceImage& target, const Image& picture) {
  // The staging buffer exists only inside this call: filled by the CPU, read once by the copy,
  // then destroyed. The target must have been created with transfer-destination usage, as prepare
  // does.
  auto& vk = s.vk;
  HostBuffer staging;
  const auto pixels = picture.pixels();
  if (VkResult r = create_host_buffer(s, pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging);
      r != VK_SUCCESS)
    return r;
  std::memcpy(staging.mapped, pixels.data(), pixels.size());

  const VkResult r = detail::run_upload_commands(s, [&](VkCommandBuffer cmd) {
    // The image is new, so its old contents may be discarded (UNDEFINED) and there is no earlier
    // access to wait for (source mask 0).
    const auto in = layout_change(target.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                              VK_ACCESS_TRANSFER_WRITE_BIT);
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                            0, nullptr, 1, &in);
    // Row length and image height stay 0, which tells Vulkan that the rows are tightly packed;
    // pixels() must therefore hold exactly width * height * 4 bytes without row padding.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {picture.width(), picture.height(), 1};
    vk.vkCmdCopyBufferToImage(cmd, staging.buffer, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Makes the copied texels visible to fragment shaders and moves the image to the layout that
    // prepare writes into its descriptor; sampling it in another layout would be invalid.
    const auto out = layout_change(target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                               VK_ACCESS_SHADER_READ_BIT);
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                            nullptr, 0, nullptr, 1, &out);
  });
  // Not before the commands have finished, since the copy reads this buffer. A failed upload
  // passes here as well, so r is returned only after the cleanup.
  destroy_host_buffer(s, staging);
  return r;
}

}  // namespace

// Also takes a texture that prepare gave up on halfway, so the pool may still be null. It leaves
// the map alone; callers drop the entry themselves.
void PictureTextures::free(Gpu::State& gpu, Texture& t) {
  destroy_image(gpu, t.image);
  // Destroying the pool frees its one set.
  if (t.pool) gpu.vk.vkDestroyDescriptorPool(gpu.device, t.pool, nullptr);
  t.pool = VK_NULL_HANDLE;
  t.set = VK_NULL_HANDLE;
}

// Has to run before record_scene draws the same scene, which looks textures up but makes none. The
// first half drops textures whose pictures are gone, the second makes those the scene needs.
void PictureTextures::prepare(Gpu::State& gpu, const Scene& scene) {
  if (gpu.lost) return;
  // Looks before waiting: idling the queue stalls rendering, so it is done only when at least one
  // picture has expired.
  bool released = false;
  for (const auto& [id, t] : textures_) released = released || t.picture.expired();
  if (released) {
    // Frames in flight may still sample them.
    if (note(gpu, gpu.vk.vkQueueWaitIdle(gpu.queue)) != VK_SUCCESS) return;
    // erase returns the following entry, so the iterator is advanced by hand only for entries that
    // stay.
    for (auto it = textures_.begin(); it != textures_.end();) {
      if (!it->second.picture.expired()) {
        ++it;
        continue;
      }
      free(gpu, it->second);
      it = textures_.erase(it);
    }
  }

  const std::uint32_t largest = gpu.properties.limits.maxImageDimension2D;
  for (const PolychromeSprite& sprite : scene.polychrome_sprites) {
    // Id 0 marks a sprite drawn from the atlas. The lookup also covers repeats: three sprites of
    // one picture cause one upload.
    if (sprite.picture_id == 0 || textures_.contains(sprite.picture_id)) continue;
    // The lock keeps the pixels alive until the upload is done; the map itself holds no share in
    // the picture.
    const std::shared_ptr<const Image> picture = sprite.picture.lock();
    // Larger than the device can sample: not drawn.
    if (!picture || picture->id() != sprite.picture_id || picture->width() > largest ||
        picture->height() > largest)
      continue;
    Texture t;
    t.picture = picture;
    // Each later step runs only while r is still success, so every failure ends in the one cleanup
    // below.
    VkResult r = create_image(gpu, picture->width(), picture->height(), VK_FORMAT_R8G8B8A8_UNORM,
                              VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, t.image);
    if (r == VK_SUCCESS) {
      // A pool for each picture lets its set be released alone, without touching the sets of other
      // pictures.
      VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
      auto pool = vk::make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
      pool.maxSets = 1;
      pool.poolSizeCount = 1;
      pool.pPoolSizes = &size;
      r = gpu.vk.vkCreateDescriptorPool(gpu.device, &pool, nullptr, &t.pool);
    }
    if (r == VK_SUCCESS) {
      auto alloc = vk::make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
      alloc.descriptorPool = t.pool;
      alloc.descriptorSetCount = 1;
      alloc.pSetLayouts = &gpu.texture_layout;
      r = gpu.vk.vkAllocateDescriptorSets(gpu.device, &alloc, &t.set);
    }
    if (r == VK_SUCCESS) {
      // The sampler is null, so texture_layout has to provide an immutable one. The layout named
      // here is the one upload leaves the image in.
      VkDescriptorImageInfo image{VK_NULL_HANDLE, t.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      auto write = vk::make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      write.dstSet = t.set;
      write.descriptorCount = 1;
      write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      write.pImageInfo = &image;
      gpu.vk.vkUpdateDescriptorSets(gpu.device, 1, &write, 0, nullptr);
      r = upload(gpu, t.image, *picture);
    }
    if (note(gpu, r) != VK_SUCCESS) {
      // Out of memory or lost: the picture is skipped this frame and tried again.
      free(gpu, t);
      if (gpu.lost) return;
      continue;
    }
    // Entered only when complete, so set() never hands out a half-built texture.
    textures_.emplace(sprite.picture_id, std::move(t));
  }
}

VkDescriptorSet PictureTextures::set(std::uint64_t picture) const {
  const auto it = textures_.find(picture);
  return it == textures_.end() ? VK_NULL_HANDLE : it->second.set;
}

// Unlike prepare, this does not wait for the queue: no submitted frame may still use these
// textures when it is called.
void PictureTextures::destroy(Gpu::State& gpu) {
  for (auto& [id, t] : textures_) free(gpu, t);
  textures_.clear();
}

}  // namespace ui::detail
