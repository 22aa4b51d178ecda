#include "gpu/gpu_scene.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/bytes.h"
#include "base/check.h"
#include "bvh/records.h"
#include "gpu/textures.h"
#include "upload/lamps.h"
#include "upload/sky_table.h"
#include "upload/sky_texels.h"

namespace quorrin::gpu {

using upload::EnvCell;
using upload::GpuInstance;
using upload::GpuLight;
using upload::GpuMaterial;
using upload::GpuVertex;
using upload::MAP_SIDE;
using upload::MapKey;

namespace {

// A storage buffer holding contents, then more (when contents is whole words).
Buffer storage(const Device& device, std::string_view name, std::span<const std::uint8_t> contents,
               std::span<const std::uint8_t> more = {}) {
  QUORRIN_CHECK(more.empty() || contents.size() % 4 == 0);
  // At least one element of every record the bindings carry, and whole words for the copy.
  constexpr std::uint64_t smallest =
      std::max({sizeof(GpuInstance), sizeof(GpuVertex), sizeof(EnvCell), sizeof(bvh::Node),
                sizeof(bvh::Tri)});
  const std::uint64_t size = std::max((contents.size() + more.size() + 3) / 4 * 4, smallest);
  WGPUBufferDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
  descriptor.size = size;
  Buffer buffer = Buffer::adopt(wgpuDeviceCreateBuffer(device.get(), &descriptor));
  // New buffers start zeroed, so only the contents are written: the whole words straight
  // from the caller's memory (they may be hundreds of megabytes), then any last partial word.
  std::uint64_t offset = 0;
  for (std::span<const std::uint8_t> part : {contents, more}) {
    const std::size_t whole = part.size() / 4 * 4;
    if (whole > 0) wgpuQueueWriteBuffer(device.queue(), buffer.get(), offset, part.data(), whole);
    if (whole < part.size()) {
      std::uint8_t tail[4] = {};
      std::copy(part.begin() + static_cast<std::ptrdiff_t>(whole), part.end(), tail);
      wgpuQueueWriteBuffer(device.queue(), buffer.get(), offset + whole, tail, sizeof tail);
    }
    offset += part.size();
  }
  return buffer;
}

// Runs step(0) to step(count - 1), each but the first on a thread of its own; on this thread
// whatever no thread can be had for.
template <class Step>
void run_each(std::size_t count, const Step& step) {
  std::vector<std::thread> helpers;
  std::size_t i = 1;
  try {
    for (; i < count; ++i) helpers.emplace_back(step, i);
  } catch (const std::system_error&) {
    for (std::size_t rest = i; rest < count; ++rest) step(rest);
  }
  if (count > 0) step(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

GpuScene GpuScene::create(const Device& device, const Options& options) {
  GpuScene s;
  s.options_ = options;
  s.maps_ = layer_texture(device.get(), 0);
  s.sky_.texture = env_texture(device.get(), 1, 1);
  s.sky_.cells = storage(device, "sky cells", {});
  s.instances_ = storage(device, "instances", {});
  s.materials_ = storage(device, "materials", std::vector<std::uint8_t>(sizeof(GpuMaterial)));
  s.lights_ = storage(device, "lights", std::vector<std::uint8_t>(sizeof(GpuLight)));
  s.nodes_ = storage(device, "nodes", {});
  s.empty_ = storage(device, "empty", {});
  return s;
}

upload::Allowance GpuScene::allowance(const Device& device) const {
  const WGPULimits& limits = device.limits();
  return {std::min(limits.maxStorageBufferBindingSize, options_.binding_cap), limits.maxBufferSize};
}

bool GpuScene::update(const Device& device, const Scene& scene, const Changes& changed) {
  if (std::optional<std::string> misfit =
          upload::scene_misfit(scene, allowance(device), options_.emitter_sampling)) {
    device.failure_record()->record(*misfit);
    return false;
  }
  if (changed.textures) {
    upload_sky(device, scene);
    upload_maps(device, scene, true);
  } else if (changed.materials) {
    upload_maps(device, scene, false);  // may find the maps in use unchanged
  }
  if (changed.geometry) upload_geometry(device, scene);
  const bool placed =
      changed.geometry || changed.instances || changed.materials || changed.textures;
  if (placed && !upload_placement(device, scene)) return false;
  if (changed.lights) gather_lamps(scene);
  if (changed.lights || placed) upload_lights(device);
  return true;
}

void GpuScene::describe(upload::GpuCamera& camera) const {
  camera.sky_picture = sky_.picture ? 1.0f : 0.0f;
  camera.sky_columns = sky_.picture ? sky_.columns : 0;
  camera.sky_rows = sky_.picture ? sky_.rows : 0;
  camera.lamps = static_cast<std::uint32_t>(lamps_.size());
  camera.rect_lamps = rect_lamps_;
  camera.emitters = static_cast<std::uint32_t>(emitters_.size());
  camera.emitter_weight = emitter_weight_;
  camera.top_root = top_root_;
}

const Buffer& GpuScene::vertices() const { return geometry_ ? geometry_->vertices : empty_; }

const Buffer& GpuScene::triangles() const {
  return geometry_ && geometry_->triangles ? geometry_->triangles : empty_;
}

void GpuScene::upload_sky(const Device& device, const Scene& scene) {
  const std::uint32_t id = scene.sky_texture();
  auto found =
      static_cast<std::int32_t>(id) >= 0 ? scene.textures().find(id) : scene.textures().end();
  sky_.picture = found != scene.textures().end();
  sky_.columns = sky_.rows = 0;
  if (sky_.picture && options_.sky_sampling) {
    // A black sky keeps its grid at 0 x 0 and the previous cell buffer: nothing reads it.
    if (std::optional<upload::SkyGrid> grid =
            phases_.time("sky", [&] { return upload::sky_grid(found->second); })) {
      sky_.columns = grid->columns;
      sky_.rows = grid->rows;
      sky_.cells = phases_.time(
          "upload", [&] { return storage(device, "sky cells", bytes_of(grid->cells)); });
    }
  }
  const std::uint32_t largest = device.limits().maxTextureDimension2D;
  if (sky_.picture && found->second.width <= largest && found->second.height <= largest) {
    const quorrin::Texture& picture = found->second;  // the scene's texture, not a handle
    sky_.texture = env_texture(device.get(), picture.width, picture.height);
    const auto halves = phases_.time("sky", [&] { return upload::sky_halves(picture); });
    WGPUTexelCopyTextureInfo destination{sky_.texture.get(), 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferLayout layout{0, picture.width * 8, picture.height};
    WGPUExtent3D size{picture.width, picture.height, 1};
    phases_.time("upload", [&] {
      wgpuQueueWriteTexture(device.queue(), &destination, halves.data(), halves.size() * 2, &layout,
                            &size);
    });
  } else {
    sky_.picture = false;
    sky_.texture = env_texture(device.get(), 1, 1);
  }
}

void GpuScene::upload_maps(const Device& device, const Scene& scene, bool textures_changed) {
  std::set<MapKey> keys =
      upload::map_keys(scene.materials(), scene.textures(), scene.sky_texture());
  // Resampling is the slow part: skip it when neither the textures nor the maps in use changed.
  // The keys are those of the last build, not those of map_layers_, which leaves out the keys
  // beyond the layer limit.
  if (!textures_changed && keys == map_keys_) return;

  const std::uint32_t limit =
      std::min({device.limits().maxTextureArrayLayers, 256u, options_.layer_cap});
  map_layers_ = upload::assign_layers(keys, limit);
  map_keys_ = std::move(keys);
  maps_ = layer_texture(device.get(), static_cast<std::uint32_t>(map_layers_.size()));
  // The layers are resampled as many at a time as there are cores, each into its own scratch
  // area, and written in layer order.
  const std::vector<std::pair<MapKey, std::int32_t>> layers(map_layers_.begin(), map_layers_.end());
  const std::size_t at_once = std::max(std::thread::hardware_concurrency(), 1u);
  std::vector<List<std::uint8_t>> texels(std::min(at_once, layers.size()));
  for (std::size_t first = 0; first < layers.size(); first += at_once) {
    const std::size_t count = std::min(at_once, layers.size() - first);
    auto resample = [&](std::size_t i) {
      const MapKey& key = layers[first + i].first;
      texels[i] = upload::layer_texels(scene.textures().at(key.texture), key);
    };
    phases_.time("maps", [&] { run_each(count, resample); });
    phases_.time("upload", [&] {
      for (std::size_t i = 0; i < count; ++i) {
        WGPUTexelCopyTextureInfo destination{
            maps_.get(),
            0,
            {0, 0, static_cast<std::uint32_t>(layers[first + i].second)},
            WGPUTextureAspect_All};
        WGPUTexelCopyBufferLayout layout{0, MAP_SIDE * 4, MAP_SIDE};
        WGPUExtent3D size{MAP_SIDE, MAP_SIDE, 1};
        wgpuQueueWriteTexture(device.queue(), &destination, texels[i].data(), texels[i].size(),
                              &layout, &size);
      }
    });
  }
}

void GpuScene::upload_geometry(const Device& device, const Scene& scene) {
  if (scene.meshes().empty()) {
    geometry_.reset();
    return;
  }
  upload::GeometryLayout layout =
      phases_.time("trees", [&] { return upload::layout_geometry(scene, mesh_bvhs_); });
  Geometry g;
  phases_.time("upload", [&] {
    g.vertices = storage(device, "vertices", bytes_of(layout.vertices));
    g.triangles = storage(device, "triangles", bytes_of(layout.packed.tris));
  });
  layout.vertices = {};  // uploaded: the instances step needs only the packed trees and slots
  g.layout = std::move(layout);
  geometry_ = std::move(g);
}

bool GpuScene::upload_placement(const Device& device, const Scene& scene) {
  upload::InstanceLayout layout = phases_.time("placement", [&] {
    return upload::layout_instances(scene, geometry_ ? &geometry_->layout : nullptr, map_layers_,
                                    options_.emitter_sampling);
  });
  if (std::optional<std::string> misfit = upload::nodes_misfit(layout.nodes, allowance(device))) {
    device.failure_record()->record(*misfit);
    return false;
  }
  features_ = layout.materials.features;
  const Phases::Clock::time_point start = Phases::Clock::now();
  materials_ = storage(device, "materials", bytes_of(layout.materials.records));
  emitters_ = std::move(layout.emitters.records);
  emitter_weight_ = layout.emitters.weight;
  if (geometry_) {
    // The top tree follows the mesh trees in one buffer, written from where each part lies.
    nodes_ = storage(device, "nodes", bytes_of(geometry_->layout.packed.nodes),
                     bytes_of(layout.top_nodes));
  }
  top_root_ = layout.top_root;
  instances_ = storage(device, "instances", bytes_of(layout.records));
  phases_.add("upload", Phases::since(start));
  return true;
}

void GpuScene::gather_lamps(const Scene& scene) {
  upload::Lamps gathered = upload::gather_lamps(scene.lights());
  lamps_ = std::move(gathered.records);
  rect_lamps_ = gathered.rect_lamps;
}

void GpuScene::upload_lights(const Device& device) {
  lights_ = storage(device, "lights", bytes_of(upload::light_records(lamps_, emitters_)));
}

}  // namespace quorrin::gpu
