// The CPU reference walk (src/bvh/traverse, the kernel's walk step for step) on the bench
// scene, with 2 threads: camera rays at 700 x 400, diffuse bounce rays from where those hit
// (cosine-distributed about the surface's facing normal), and any-hit shadow rays from there
// toward the sun. Next to it, the kernel's own walk on the GPU device over exactly the same
// rays and packed trees: a small entry point that calls the kernel's `trace_ray` once per
// ray (BM_Kernel*). Counter: Mrays (per second) over the whole ray set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench/test_scene.h"
#include "bvh/build.h"
#include "bvh/pack.h"
#include "bvh/traverse.h"
#include "gpu/device.h"
#include "gpu/helpers.h"
#include "gpu/kernel.h"
#include "shaders/shaders.h"
#include "upload/records.h"

namespace {

using namespace quorrin;
using bvh::Vec3;

constexpr std::uint32_t WIDTH = 700, HEIGHT = 400, THREADS = 2;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 unit(const Vec3& a) { return scale(a, 1.0f / std::sqrt(dot(a, a))); }

struct Ray {
  Vec3 o, d;
};

// The bench scene's meshes and instances, built and packed as the renderer does.
struct WalkScene {
  std::vector<bvh::Node> nodes;
  std::vector<bvh::Tri> tris;
  std::vector<bvh::WalkInstance> instances;
  std::uint32_t top_root = bvh::NO_NODE;

  bvh::Hit trace(const Ray& r, bool any_hit) const {
    return bvh::trace_ray(nodes, tris, instances, top_root, r.o, r.d, 1e30f, any_hit);
  }
};

WalkScene bench_walk_scene() {
  std::vector<Mesh> meshes;
  std::map<std::uint32_t, std::uint32_t> mesh_index;
  std::vector<bvh::Placed> placed;
  for (Inbound& message : bench::test_scene({})) {
    if (auto* mesh = std::get_if<inbound::Mesh>(&message)) {
      mesh_index[mesh->id] = static_cast<std::uint32_t>(meshes.size());
      meshes.push_back(mesh->mesh);
    } else if (auto* list = std::get_if<inbound::Instances>(&message)) {
      for (const Instance& i : list->instances) placed.push_back({i.mesh, i.transform});
    }
  }
  for (bvh::Placed& p : placed) p.mesh = mesh_index.at(p.mesh);
  std::vector<bvh::Bvh> trees;
  for (const Mesh& m : meshes)
    trees.push_back(bvh::build(bvh::triangle_boxes(m.positions, m.indices), bvh::MESH_MAX_LEAF,
                               bvh::MESH_STACK));
  std::vector<bvh::MeshInput> inputs;
  std::uint32_t first_vertex = 0;
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    inputs.push_back({meshes[m].positions, meshes[m].indices, trees[m], first_vertex});
    first_vertex += static_cast<std::uint32_t>(meshes[m].positions.size() / 3);
  }
  bvh::PackedMeshes packed = bvh::pack_meshes(inputs);
  bvh::PackedTop top =
      bvh::pack_top(packed, placed, static_cast<std::uint32_t>(packed.nodes.size()));
  WalkScene scene;
  scene.nodes = packed.nodes;
  scene.nodes.insert(scene.nodes.end(), top.nodes.begin(), top.nodes.end());
  scene.tris = packed.tris;
  scene.top_root = top.root;
  for (std::size_t k = 0; k < top.order.size(); ++k)
    scene.instances.push_back({top.to_object[k], packed.roots[placed[top.order[k]].mesh]});
  return scene;
}

// Through the middle of each pixel from the bench camera: at (0, 6, 12), tilted 25.8 degrees
// down, 50 degrees of vertical field of view.
std::vector<Ray> camera_rays() {
  const Vec3 eye{0, 6, 12}, right{1, 0, 0}, up{0, 0.9004471f, -0.4349655f},
      ahead{0, -0.4349655f, -0.9004471f};
  const float half = 0.4663077f, aspect = static_cast<float>(WIDTH) / HEIGHT;
  std::vector<Ray> rays;
  for (std::uint32_t y = 0; y < HEIGHT; ++y) {
    for (std::uint32_t x = 0; x < WIDTH; ++x) {
      const float px = (2 * (x + 0.5f) / WIDTH - 1) * half * aspect;
      const float py = (1 - 2 * (y + 0.5f) / HEIGHT) * half;
      rays.push_back({eye, unit(add(ahead, add(scale(right, px), scale(up, py))))});
    }
  }
  return rays;
}

// For each camera ray that hits: a diffuse bounce ray and a shadow ray toward the sun, both
// from just above the surface on the side the camera ray came from.
void secondary_rays(const WalkScene& scene, const std::vector<Ray>& primary,
                    std::vector<Ray>& diffuse, std::vector<Ray>& shadow) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  const Vec3 to_sun = unit({0.4f, 1.0f, 0.3f});
  for (const Ray& r : primary) {
    bvh::Hit hit = scene.trace(r, false);
    if (!hit.found) continue;
    const bvh::Tri& tri = scene.tris[hit.primitive];
    const auto& m = scene.instances[hit.instance].to_object;
    // Normals go to the world by the transpose of the world-to-object rows.
    const Vec3 n_obj = cross(tri.e1, tri.e2);
    Vec3 n = unit({m[0] * n_obj[0] + m[4] * n_obj[1] + m[8] * n_obj[2],
                   m[1] * n_obj[0] + m[5] * n_obj[1] + m[9] * n_obj[2],
                   m[2] * n_obj[0] + m[6] * n_obj[1] + m[10] * n_obj[2]});
    if (dot(n, r.d) > 0) n = scale(n, -1);
    const Vec3 p = add(add(r.o, scale(r.d, hit.t)), scale(n, 1e-4f));
    const Vec3 a = std::abs(n[0]) > 0.5f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 t = unit(cross(a, n)), b = cross(n, t);
    const float r2 = u01(rng), phi = 6.2831853f * u01(rng), s = std::sqrt(r2);
    const Vec3 d = add(add(scale(t, s * std::cos(phi)), scale(b, s * std::sin(phi))),
                       scale(n, std::sqrt(1 - r2)));
    diffuse.push_back({p, unit(d)});
    shadow.push_back({p, to_sun});
  }
}

struct RaySets {
  WalkScene scene = bench_walk_scene();
  std::vector<Ray> camera = camera_rays(), diffuse, shadow;
  RaySets() { secondary_rays(scene, camera, diffuse, shadow); }
};

const RaySets& ray_sets() {
  static const RaySets sets;
  return sets;
}

void walk(benchmark::State& state, std::vector<Ray> RaySets::*set, bool any_hit) {
  const RaySets& sets = ray_sets();
  const std::vector<Ray>& rays = sets.*set;
  std::uint64_t found = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::array<std::uint64_t, THREADS> hits{};
    for (std::uint32_t k = 0; k < THREADS; ++k) {
      threads.emplace_back([&, k] {
        for (std::size_t i = k; i < rays.size(); i += THREADS)
          hits[k] += sets.scene.trace(rays[i], any_hit).found;
      });
    }
    for (std::thread& t : threads) t.join();
    found = hits[0] + hits[1];
  }
  state.counters["Mrays"] = benchmark::Counter(
      static_cast<double>(rays.size()) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["rays"] = static_cast<double>(rays.size());
  state.counters["hit"] = static_cast<double>(found) / static_cast<double>(rays.size());
}

// One ray per invocation through the kernel's `trace_ray`; the hits are counted so that the
// walk cannot be optimised away.
constexpr const char* WALK_RAYS = R"wgsl(
struct Ray { o: vec3f, any_hit: u32, d: vec3f, pad: u32 }
@group(0) @binding(16) var<storage, read> rays: array<Ray>;
@group(0) @binding(17) var<storage, read_write> hits: array<u32>;
@compute @workgroup_size(64) fn walk_rays(@builtin(global_invocation_id) g: vec3u) {
  if (g.x >= arrayLength(&rays)) {
    return;
  }
  let r = rays[g.x];
  hits[g.x] = u32(trace_ray(r.o, r.d, 1e30, r.any_hit != 0u).found);
}
)wgsl";

struct GpuRay {
  Vec3 o;
  std::uint32_t any_hit;
  Vec3 d;
  std::uint32_t pad;
};
static_assert(sizeof(GpuRay) == 32);

// The walk entry compiled on the device with the scene's trees, instances and camera bound.
class DeviceWalk {
 public:
  static const DeviceWalk& get() {
    static const DeviceWalk walk;
    return walk;
  }
  const std::string& error() const { return error_; }

  // Binds one ray set; dispatches then trace it once each, waited for.
  gpu::BindGroup bind(const std::vector<Ray>& rays, bool any_hit) const {
    std::vector<GpuRay> records;
    for (const Ray& r : rays) records.push_back({r.o, any_hit ? 1u : 0u, r.d, 0});
    gpu::Buffer ray_buffer = buffer(std::as_bytes(std::span(records)), WGPUBufferUsage_Storage);
    gpu::Buffer hit_buffer =
        buffer(std::vector<std::byte>(rays.size() * 4), WGPUBufferUsage_Storage);
    const WGPUBindGroupEntry entries[] = {
        gpu::bind_buffer(upload::BINDING_CAMERA, camera_),
        gpu::bind_buffer(upload::BINDING_INSTANCES, instances_),
        gpu::bind_buffer(upload::BINDING_NODES, nodes_),
        gpu::bind_buffer(upload::BINDING_TRIS, tris_),
        gpu::bind_buffer(16, ray_buffer),
        gpu::bind_buffer(17, hit_buffer),
    };
    gpu::BindGroupLayout layout =
        gpu::BindGroupLayout::adopt(wgpuComputePipelineGetBindGroupLayout(pipeline_.get(), 0));
    return gpu::create_bind_group(device_->get(), "walk", layout.get(), entries);
  }

  void dispatch(WGPUBindGroup group, std::size_t rays) const {
    auto encoder =
        gpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device_->get(), nullptr));
    auto pass = gpu::ComputePass::adopt(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline_.get());
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(),
                                             static_cast<std::uint32_t>((rays + 63) / 64), 1, 1);
    wgpuComputePassEncoderEnd(pass.get());
    auto commands = gpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    WGPUCommandBuffer submitted = commands.get();
    wgpuQueueSubmit(device_->queue(), 1, &submitted);
    device_->wait();
  }

  std::optional<std::string> failure() const { return device_->failure(); }

 private:
  DeviceWalk() {
    auto device = gpu::Device::open();
    if (!device) {
      error_ = device.error();
      return;
    }
    device_.emplace(std::move(*device));
    const WalkScene& scene = ray_sets().scene;
    std::vector<upload::GpuInstance> instances;
    for (const bvh::WalkInstance& i : scene.instances) {
      upload::GpuInstance g;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) g.to_object[r][c] = i.to_object[4 * r + c];
      g.root = i.root;
      instances.push_back(g);
    }
    upload::GpuCamera camera{};
    camera.top_root = scene.top_root;
    camera_ = buffer(std::as_bytes(std::span(&camera, 1)), WGPUBufferUsage_Uniform);
    instances_ = buffer(std::as_bytes(std::span(instances)), WGPUBufferUsage_Storage);
    nodes_ = buffer(std::as_bytes(std::span(scene.nodes)), WGPUBufferUsage_Storage);
    tris_ = buffer(std::as_bytes(std::span(scene.tris)), WGPUBufferUsage_Storage);
    const std::string source = gpu::kernel_source(true) + "\n" + WALK_RAYS;
    auto made = device_->scoped("walk pipeline", [&] {
      gpu::ShaderModule module = device_->shader_module("walk", source);
      WGPUComputePipelineDescriptor descriptor{};
      descriptor.label = gpu::label("walk");
      descriptor.compute.module = module.get();
      descriptor.compute.entryPoint = gpu::label("walk_rays");
      return gpu::ComputePipeline::adopt(
          wgpuDeviceCreateComputePipeline(device_->get(), &descriptor));
    });
    if (!made) {
      error_ = made.error();
      return;
    }
    pipeline_ = std::move(*made);
  }

  gpu::Buffer buffer(std::span<const std::byte> bytes, WGPUBufferUsage usage) const {
    WGPUBufferDescriptor descriptor{};
    descriptor.usage = usage | WGPUBufferUsage_CopyDst;
    descriptor.size = std::max<std::size_t>((bytes.size() + 3) / 4 * 4, 256);
    gpu::Buffer b = gpu::Buffer::adopt(wgpuDeviceCreateBuffer(device_->get(), &descriptor));
    wgpuQueueWriteBuffer(device_->queue(), b.get(), 0, bytes.data(), bytes.size() / 4 * 4);
    return b;
  }

  std::optional<gpu::Device> device_;
  gpu::Buffer camera_, instances_, nodes_, tris_;
  gpu::ComputePipeline pipeline_;
  std::string error_;
};

// CPU seconds of the whole process, the driver's worker threads included.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void kernel_walk(benchmark::State& state, std::vector<Ray> RaySets::*set, bool any_hit) {
  const DeviceWalk& device = DeviceWalk::get();
  if (!device.error().empty()) return state.SkipWithError(device.error().c_str());
  const std::vector<Ray>& rays = ray_sets().*set;
  gpu::BindGroup group = device.bind(rays, any_hit);
  device.dispatch(group.get(), rays.size());  // first use of the pipeline, not timed
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) device.dispatch(group.get(), rays.size());
  const double cpu = process_cpu_seconds() - cpu_before;
  if (auto failure = device.failure()) return state.SkipWithError(failure->c_str());
  state.counters["Mrays"] = benchmark::Counter(
      static_cast<double>(rays.size()) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["rays"] = static_cast<double>(rays.size());
  // On a busy machine the CPU time per ray is steadier than the rate.
  state.counters["cpu_ns_per_ray"] =
      cpu * 1e9 / (static_cast<double>(rays.size()) * static_cast<double>(state.iterations()));
}

void BM_WalkCameraRays(benchmark::State& state) { walk(state, &RaySets::camera, false); }
void BM_WalkDiffuseRays(benchmark::State& state) { walk(state, &RaySets::diffuse, false); }
void BM_WalkShadowRays(benchmark::State& state) { walk(state, &RaySets::shadow, true); }
BENCHMARK(BM_WalkCameraRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkDiffuseRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkShadowRays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KernelWalkCameraRays(benchmark::State& state) {
  kernel_walk(state, &RaySets::camera, false);
}
void BM_KernelWalkDiffuseRays(benchmark::State& state) {
  kernel_walk(state, &RaySets::diffuse, false);
}
void BM_KernelWalkShadowRays(benchmark::State& state) {
  kernel_walk(state, &RaySets::shadow, true);
}
BENCHMARK(BM_KernelWalkCameraRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KernelWalkDiffuseRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KernelWalkShadowRays)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
