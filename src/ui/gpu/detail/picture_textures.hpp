#pragma once
// The textures of the pictures one renderer draws (PolychromeSprite with a
// picture): a picture has a texture of its own, as large as the device
// allows, so it never competes with glyphs for atlas space. A texture is
// made and uploaded the first time a scene of this renderer draws the
// picture, and freed at the first frame after the last handle of the image
// is gone. Included by the gpu .cpp files only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "ui/gpu/detail/gpu_state.hpp"

namespace ui::detail {

class PictureTextures {
 public:
  // Frees the textures of released pictures, then makes those `scene` draws
  // and this renderer lacks. Before recording the scene.
  void prepare(Gpu::State& gpu, const Scene& scene);
  // The descriptor set of a picture's texture, null when there is none.
  VkDescriptorSet set(std::uint64_t picture) const;
  bool has(std::uint64_t picture) const { return textures_.contains(picture); }
  std::size_t count() const { return textures_.size(); }
  // Frees every texture (the GPU no longer reads them).
  void destroy(Gpu::State& gpu);

 private:
  struct Texture {
    DeviceImage image;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::weak_ptr<const Image> picture;
  };
  static void free(Gpu::State& gpu, Texture& t);

  std::unordered_map<std::uint64_t, Texture> textures_;
};

}  // namespace ui::detail
