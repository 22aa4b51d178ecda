// Bringing the GPU copy of a scene up to date, and reading a frame back, on this machine's
// device. Each timed step ends once the device has finished the work it queued. Times in
// milliseconds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <random>

#include "bench/test_scene.h"
#include "gpu/inspection.h"
#include "gpu/renderer.h"
#include "random_texture.h"

namespace quorrin {
namespace {

using gpu::Inspection;
using gpu::Picture;
using gpu::Renderer;

std::optional<Renderer> renderer(benchmark::State& state) {
  auto created = Renderer::create();
  if (!created) {
    state.SkipWithError(created.error().c_str());
    return std::nullopt;
  }
  return std::move(*created);
}

Scene bench_scene(std::uint32_t width = 1400, std::uint32_t height = 800) {
  bench::SceneOptions options;
  options.width = width;
  options.height = height;
  Scene scene;
  for (Inbound& message : bench::test_scene(options)) scene.apply(std::move(message));
  return scene;
}

// A scene of one mesh drawn once with one material, under a plain sky, seen at 64 × 64.
Scene one_mesh_scene(Mesh mesh, const Material& material) {
  Scene scene;
  scene.apply(inbound::Mesh{1, std::move(mesh)});
  scene.apply(inbound::Material{1, material});
  scene.apply(inbound::Instances{{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 1}}});
  scene.apply(
      inbound::Camera{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1},
                      {0.36f, 0, 0, 0, 0, 0.36f, 0, 0, 0, 0, 0, -4.9995f, 0, 0, -1, 5.0005f}});
  scene.apply(inbound::View{64, 64});
  return scene;
}

// The bench scene's first sync on a fresh renderer: two meshes, 101 instances, 1.6 M placed
// triangles (mesh hierarchies, packing, the top level, materials and lights).
void BM_SyncBenchSceneFresh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Renderer> r = renderer(state);
    if (!r) return;
    Scene scene = bench_scene();
    state.ResumeTiming();
    r->sync(scene);
    r->wait();
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncBenchSceneFresh)->Unit(benchmark::kMillisecond)->Iterations(3);

// Moving one sphere of the bench scene: the top level and the instance records again.
void BM_SyncAfterMovingOneInstance(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Scene scene = bench_scene();
  r->sync(scene);
  r->wait();
  std::vector<Instance> instances = scene.instances();
  float step = 0.1f;
  for (auto _ : state) {
    instances[50].transform[3] += step;
    step = -step;
    scene.apply(inbound::Instances{instances});
    r->sync(scene);
    r->wait();
  }
}
BENCHMARK(BM_SyncAfterMovingOneInstance)->Unit(benchmark::kMillisecond)->Iterations(10);

// Syncs the scene, then times a sync after each new roughness for one material, which
// leaves the maps in use as they are.
void time_roughness_edits(benchmark::State& state, Renderer& r, Scene& scene, std::uint32_t id) {
  r.sync(scene);
  r.wait();
  Material edited = scene.materials().at(id);
  for (auto _ : state) {
    edited.params[0] = edited.params[0] == 0.5f ? 0.6f : 0.5f;
    scene.apply(inbound::Material{id, edited});
    r.sync(scene);
    r.wait();
  }
}

// A new roughness for one of the bench scene's materials: the material records, the
// instances and the lights are built again.
void BM_SyncAfterMaterialEdit(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Scene scene = bench_scene();
  time_roughness_edits(state, *r, scene, 1);
}
BENCHMARK(BM_SyncAfterMaterialEdit)->Unit(benchmark::kMillisecond)->Iterations(10);

// A new camera on the bench scene: nothing to upload, the picture only starts again.
void BM_SyncAfterCameraMove(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Scene scene = bench_scene();
  r->sync(scene);
  r->wait();
  inbound::Camera camera{scene.camera_matrix(), scene.camera_projection()};
  float step = 0.1f;
  for (auto _ : state) {
    camera.matrix[12] += step;
    step = -step;
    scene.apply(camera);
    r->sync(scene);
    r->wait();
  }
}
BENCHMARK(BM_SyncAfterCameraMove)->Unit(benchmark::kMillisecond)->Iterations(100);

// 300 small textures, each the base colour map of a material of its own: more keys than
// there are layers.
void BM_SyncMaterialEditWith300Maps(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Scene scene = one_mesh_scene(bench::sphere_mesh(16), Material{});
  std::vector<Instance> instances;
  for (std::uint32_t i = 0; i < 300; ++i) {
    scene.apply(inbound::Texture{i, bench::random_texture(64, 64, TextureFormat::Srgb8, i)});
    Material m;
    m.maps[SLOT_BASE].texture = i;
    scene.apply(inbound::Material{100 + i, m});
    instances.push_back(
        {{1, 0, 0, 3.0f * static_cast<float>(i), 0, 1, 0, 0, 0, 0, 1, 0}, 1, 100 + i});
  }
  scene.apply(inbound::Instances{instances});
  time_roughness_edits(state, *r, scene, 100);
}
BENCHMARK(BM_SyncMaterialEditWith300Maps)->Unit(benchmark::kMillisecond)->Iterations(5);

// Copying a 1920 × 1080 output texture to a mapped buffer and unpacking its rows.
void BM_ReadFrame1080p(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Scene scene = bench_scene(1920, 1080);
  r->sync(scene);
  r->wait();
  for (auto _ : state) {
    std::optional<Picture> picture = r->read_frame();
    if (!picture) return state.SkipWithError("no frame");
    benchmark::DoNotOptimize(picture->pixels.data());
  }
}
BENCHMARK(BM_ReadFrame1080p)->Unit(benchmark::kMillisecond)->Iterations(10);

using bench::random_texture;

// Sixteen 2048 × 2048 textures, half sRGB and half linear, each a base colour or roughness
// map of its own material: one texture stored again makes sync rebuild every layer.
void BM_SyncSixteenMaps2048(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Scene scene = one_mesh_scene(bench::sphere_mesh(16), Material{});
  std::vector<Instance> instances;
  for (std::uint32_t i = 0; i < 16; ++i) {
    scene.apply(inbound::Texture{
        i, random_texture(2048, 2048, i % 2 ? TextureFormat::Linear8 : TextureFormat::Srgb8, i)});
    Material m;
    m.maps[i % 2 ? SLOT_ROUGHNESS : SLOT_BASE].texture = i;
    scene.apply(inbound::Material{100 + i, m});
    instances.push_back({{1, 0, 0, 3.0f * i, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 100 + i});
  }
  scene.apply(inbound::Instances{instances});
  r->sync(scene);
  r->wait();
  const Texture again = scene.textures().at(0);
  for (auto _ : state) {
    scene.apply(inbound::Texture{0, again});
    r->sync(scene);
    r->wait();
  }
  state.counters["layers"] = static_cast<double>(16);
}
BENCHMARK(BM_SyncSixteenMaps2048)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sky step for a 4096 × 2048 float picture: the 1024 × 512 sampling grid and its alias
// table, and the half-float texture.
void BM_SyncSky4096x2048(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Scene scene = one_mesh_scene(bench::sphere_mesh(16), Material{});
  scene.apply(inbound::Texture{7, random_texture(4096, 2048, TextureFormat::Float32, 5)});
  scene.apply(inbound::Environment{{1, 1, 1}, 1, 7, 0});
  r->sync(scene);
  r->wait();
  if (Inspection(*r).sky_columns() != 1024) return state.SkipWithError("no sky grid");
  const Texture again = scene.textures().at(7);
  for (auto _ : state) {
    scene.apply(inbound::Texture{7, again});
    r->sync(scene);
    r->wait();
  }
}
BENCHMARK(BM_SyncSky4096x2048)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100,000 emissive triangles (a 250 × 200 grid of quads): a material change reruns the
// emitter step, its alias table and the light buffer.
void BM_SyncEmissive100k(benchmark::State& state) {
  std::optional<Renderer> r = renderer(state);
  if (!r) return;
  Mesh grid;
  const std::uint32_t nx = 250, ny = 200;
  for (std::uint32_t y = 0; y <= ny; ++y)
    for (std::uint32_t x = 0; x <= nx; ++x) {
      const float p[3] = {float(x) / nx, float(y) / ny, 0.1f * float((x * 7 + y * 3) % 5)};
      grid.positions.insert(grid.positions.end(), p, p + 3);
    }
  for (std::uint32_t y = 0; y < ny; ++y)
    for (std::uint32_t x = 0; x < nx; ++x) {
      const std::uint32_t a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
      const std::uint32_t corners[6] = {a, b, d, a, d, c};
      grid.indices.insert(grid.indices.end(), corners, corners + 6);
    }
  Material glow;
  glow.emissive = {1, 0.8f, 0.6f, 5};
  Scene scene = one_mesh_scene(std::move(grid), glow);
  r->sync(scene);
  r->wait();
  if (Inspection(*r).emitters().size() != 100000) return state.SkipWithError("not 100 k emitters");
  for (auto _ : state) {
    glow.emissive[3] = glow.emissive[3] == 5 ? 6.0f : 5.0f;
    scene.apply(inbound::Material{1, glow});
    r->sync(scene);
    r->wait();
  }
}
BENCHMARK(BM_SyncEmissive100k)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace quorrin

BENCHMARK_MAIN();
