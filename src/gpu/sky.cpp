#include "base/bytes.h"
#include "gpu/renderer.h"
#include "gpu/textures.h"
#include "upload/sky_table.h"
#include "upload/sky_texels.h"

namespace quorrin::gpu {

void Renderer::upload_sky(const Scene& scene) {
  const std::uint32_t id = scene.sky_texture();
  auto found =
      static_cast<std::int32_t>(id) >= 0 ? scene.textures().find(id) : scene.textures().end();
  sky_picture_ = found != scene.textures().end();
  sky_columns_ = sky_rows_ = 0;
  if (sky_picture_ && options_.sky_sampling) {
    // A black sky keeps its grid at 0 x 0 and the previous cell buffer: nothing reads it.
    if (std::optional<upload::SkyGrid> grid = upload::sky_grid(found->second)) {
      sky_columns_ = grid->columns;
      sky_rows_ = grid->rows;
      sky_cell_buffer_ = storage("sky cells", bytes_of(grid->cells));
    }
  }
  const std::uint32_t largest = device_.limits().maxTextureDimension2D;
  if (sky_picture_ && found->second.width <= largest && found->second.height <= largest) {
    const quorrin::Texture& picture = found->second;  // the scene's texture, not a handle
    sky_texture_ = env_texture(device_.get(), picture.width, picture.height);
    const auto halves = upload::sky_halves(picture);
    WGPUTexelCopyTextureInfo destination{sky_texture_.get(), 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferLayout layout{0, picture.width * 8, picture.height};
    WGPUExtent3D size{picture.width, picture.height, 1};
    wgpuQueueWriteTexture(device_.queue(), &destination, halves.data(), halves.size() * 2, &layout,
                          &size);
  } else {
    sky_picture_ = false;
    sky_texture_ = env_texture(device_.get(), 1, 1);
  }
}

}  // namespace quorrin::gpu
