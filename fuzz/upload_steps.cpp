#include "upload_steps.h"

#include <algorithm>

#include "protocol/decode.h"
#include "upload/fit.h"
#include "upload/lamps.h"
#include "upload/layout.h"
#include "upload/sky_table.h"
#include "upload/sky_texels.h"

namespace quorrin {
namespace {

constexpr std::uint32_t MAP_LAYER_LIMIT = 256;  // the most map layers the renderer keeps
// A kind byte that names no message: bring the copy up to date here, as the server does after
// it has drained a burst of messages.
constexpr std::uint8_t SYNC = 0;
// The limits every WebGPU device offers at least.
constexpr upload::Allowance ALLOWANCE{std::uint64_t{128} << 20, std::uint64_t{256} << 20};

// What the renderer keeps between syncs.
struct Kept {
  upload::MeshTrees trees;
  upload::MapLayers layers;
  std::optional<upload::GeometryLayout> geometry;
  upload::Lamps lamps;
};

void prepare_sky(const Scene& scene) {
  auto found = scene.textures().find(scene.sky_texture());
  if (static_cast<std::int32_t>(scene.sky_texture()) < 0 || found == scene.textures().end()) return;
  (void)upload::sky_grid(found->second);
  (void)upload::sky_halves(found->second);
}

// The layers' texels are left out: resampling one is the same full-size work whatever the
// texture, seconds under the sanitizers, which would leave the fuzzer no time for the rest.
void prepare_maps(const Scene& scene, Kept& kept) {
  std::set<upload::MapKey> keys =
      upload::map_keys(scene.materials(), scene.textures(), scene.sky_texture());
  kept.layers = upload::assign_layers(keys, MAP_LAYER_LIMIT);
}

// The order of the renderer's sync, without the GPU resources.
void prepare(const Scene& scene, Kept& kept) {
  const Changes changed = scene.changes;
  if (upload::scene_misfit(scene, ALLOWANCE, true)) return;
  if (changed.textures) prepare_sky(scene);
  if (changed.textures || changed.materials) prepare_maps(scene, kept);
  if (changed.geometry) {
    kept.geometry.reset();
    if (!scene.meshes().empty()) kept.geometry = upload::layout_geometry(scene, kept.trees);
  }
  upload::Emitters emitters;
  if (changed.geometry || changed.instances || changed.materials || changed.textures) {
    upload::InstanceLayout placed = upload::layout_instances(
        scene, kept.geometry ? &*kept.geometry : nullptr, kept.layers, true);
    if (upload::nodes_misfit(placed.nodes, ALLOWANCE)) return;
    emitters = std::move(placed.emitters);
  }
  if (changed.lights) kept.lamps = upload::gather_lamps(scene.lights());
  (void)upload::light_records(kept.lamps.records, emitters.records);
}

}  // namespace

std::size_t run_upload_steps(std::span<const std::uint8_t> input) {
  Scene scene;
  Kept kept;
  std::size_t applied = 0;
  const auto sync = [&] {
    if (scene.changes.any()) prepare(scene, kept);
    scene.changes.clear();
  };
  while (!input.empty()) {
    const std::uint8_t kind = input[0];
    if (kind == SYNC || input.size() < 3) {
      sync();
      input = input.subspan(1);
      continue;
    }
    const std::size_t length = std::min<std::size_t>(input[1] | input[2] << 8, input.size() - 3);
    const std::span<const std::uint8_t> payload = input.subspan(3, length);
    input = input.subspan(3 + length);
    if (Decoded<Inbound> message = decode(kind, payload)) {
      scene.apply(std::move(*message));
      ++applied;
    }
  }
  sync();
  return applied;
}

}  // namespace quorrin
