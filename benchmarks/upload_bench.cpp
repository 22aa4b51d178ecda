// The CPU work of the scene upload: resampling map textures into layers, the sky's sampling
// grid and half-float texels, and the collection of emissive triangles. Times in milliseconds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "random_texture.h"
#include "upload/emitters.h"
#include "upload/map_layers.h"
#include "upload/sky_table.h"
#include "upload/sky_texels.h"

namespace quorrin::upload {
namespace {

using bench::random_texture;

// Sixteen 2048 × 2048 textures, half sRGB and half linear, each into one layer.
void resample_16_layers(benchmark::State& state) {
  std::vector<Texture> textures;
  for (std::uint32_t i = 0; i < 16; ++i)
    textures.push_back(
        random_texture(2048, 2048, i % 2 ? TextureFormat::Linear8 : TextureFormat::Srgb8, i));
  for (auto _ : state)
    for (std::uint32_t i = 0; i < 16; ++i)
      benchmark::DoNotOptimize(layer_texels(textures[i], {i, Wrap::Repeat, Wrap::Mirror, false}));
}
BENCHMARK(resample_16_layers)->Unit(benchmark::kMillisecond);

// One 4096 × 4096 sRGB texture into one layer.
void resample_4096_to_1024(benchmark::State& state) {
  Texture texture = random_texture(4096, 4096, TextureFormat::Srgb8, 99);
  for (auto _ : state)
    benchmark::DoNotOptimize(layer_texels(texture, {0, Wrap::Repeat, Wrap::Repeat, false}));
}
BENCHMARK(resample_4096_to_1024)->Unit(benchmark::kMillisecond);

// A 4096 × 2048 float sky: its sampling grid, and its half-float texels.
void sky_grid_4096x2048(benchmark::State& state) {
  Texture sky = random_texture(4096, 2048, TextureFormat::Float32, 5);
  for (auto _ : state) benchmark::DoNotOptimize(sky_grid(sky));
}
BENCHMARK(sky_grid_4096x2048)->Unit(benchmark::kMillisecond);

void sky_halves_4096x2048(benchmark::State& state) {
  Texture sky = random_texture(4096, 2048, TextureFormat::Float32, 5);
  for (auto _ : state) benchmark::DoNotOptimize(sky_halves(sky));
}
BENCHMARK(sky_halves_4096x2048)->Unit(benchmark::kMillisecond);

// 100 instances of an emissive mesh of 1000 triangles.
void collect_100k_emitters(benchmark::State& state) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coordinate(-1, 1);
  Mesh mesh;
  mesh.positions.resize(3000 * 3);
  for (float& p : mesh.positions) p = coordinate(rng);
  mesh.indices.resize(3000);
  for (std::uint32_t i = 0; i < 3000; ++i) mesh.indices[i] = i;
  mesh.uvs.emplace(3000 * 2, 0.5f);
  Material light;
  light.emissive = {1, 0.8f, 0.6f, 5};
  std::vector<PlacedEmitter> placed;
  for (std::uint32_t i = 0; i < 100; ++i)
    placed.push_back(
        {{1, 0, 0, static_cast<float>(i), 0, 1, 0, 0, 0, 0, 1, 0}, &mesh, &light, i % 7});
  for (auto _ : state) benchmark::DoNotOptimize(collect_emitters(placed));
}
BENCHMARK(collect_100k_emitters)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorrin::upload

BENCHMARK_MAIN();
