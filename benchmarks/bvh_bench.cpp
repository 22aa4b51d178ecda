// Build speed and tree quality of the CPU BVH: the bench scene's sphere mesh and its top tree
// of 100 placed spheres, and single meshes of about 100 k and 1.6 M triangles. Counters:
// Mtris/s (triangles built per second) and sah (the tree's SAH cost with traversal and
// intersection cost 1, normalised by the root's area). When Embree is installed, its binned
// builder (one thread, binary tree, leaves of up to 4) runs on the same boxes as the yardstick.
#include <benchmark/benchmark.h>
#ifdef QUORRIN_WITH_EMBREE
#include <embree3/rtcore.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <vector>

#include "bvh/build.h"
#include "bvh/pack.h"

namespace {

using namespace quorrin::bvh;

struct Mesh {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
};

// The bench scene's sphere: s segments around, s / 2 rings, s × s triangles.
Mesh sphere(std::uint32_t s) {
  const std::uint32_t rings = s / 2;
  Mesh mesh;
  for (std::uint32_t i = 0; i <= rings; ++i) {
    for (std::uint32_t j = 0; j <= s; ++j) {
      const double theta = std::numbers::pi * i / rings, phi = 2 * std::numbers::pi * j / s;
      mesh.positions.insert(
          mesh.positions.end(),
          {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
           static_cast<float>(std::sin(theta) * std::sin(phi))});
    }
  }
  for (std::uint32_t i = 0; i < rings; ++i) {
    for (std::uint32_t j = 0; j < s; ++j) {
      const std::uint32_t b = i * (s + 1) + j;
      mesh.indices.insert(mesh.indices.end(), {b, b + s + 1, b + 1, b + 1, b + s + 1, b + s + 2});
    }
  }
  return mesh;
}

double area(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  return 2 * (dx * dy + dy * dz + dz * dx);
}

double weight(std::uint32_t entry) { return is_inner(entry) ? 1 : entry_count(entry); }

// Every inner node costs 1 and every leaf its count, each weighted by its area over the root's.
double sah_cost(const Bvh& bvh) {
  if (bvh.root == NO_NODE) return 0;
  if (!is_inner(bvh.root)) return entry_count(bvh.root);
  const auto& box = bvh.root_box;
  const double root_area = area({box[0], box[1], box[2]}, {box[3], box[4], box[5]});
  double cost = 1;
  for (const Node& node : bvh.nodes) {
    cost += area(node.a_min, node.a_max) / root_area * weight(node.a);
    cost += area(node.b_min, node.b_max) / root_area * weight(node.b);
  }
  return cost;
}

void report(benchmark::State& state, std::size_t triangles, double sah) {
  state.counters["Mtris/s"] = benchmark::Counter(static_cast<double>(triangles) * 1e-6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["sah"] = sah;
}

// Sphere segments: the bench scene's 16,384 triangles, then 102,400 and 1,638,400.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(128)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
}

// One mesh tree from its triangles' boxes.
void BM_MeshTree(benchmark::State& state) {
  const Mesh mesh = sphere(static_cast<std::uint32_t>(state.range(0)));
  const std::vector<float> boxes = triangle_boxes(mesh.positions, mesh.indices);
  double sah = 0;
  for (auto _ : state) {
    const Bvh tree = build(boxes, MESH_MAX_LEAF, MESH_STACK);
    sah = sah_cost(tree);
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  report(state, boxes.size() / 6, sah);
}
BENCHMARK(BM_MeshTree)->Apply(sizes);

#ifdef QUORRIN_WITH_EMBREE
// A binary tree made by Embree's callbacks; count 0 marks an inner node.
struct EmbreeNode {
  std::size_t count = 0;
  EmbreeNode* child[2] = {};
  RTCBounds bounds[2] = {};
};

double embree_area(const RTCBounds& b) {
  const double dx = b.upper_x - b.lower_x, dy = b.upper_y - b.lower_y, dz = b.upper_z - b.lower_z;
  return 2 * (dx * dy + dy * dz + dz * dx);
}

// The same SAH cost as sah_cost: the children's areas over the root's, weighted.
double embree_cost(const EmbreeNode& node, double root_area) {
  double cost = 0;
  for (int c = 0; c < 2; ++c) {
    const EmbreeNode& child = *node.child[c];
    const double share = embree_area(node.bounds[c]) / root_area;
    cost += child.count ? share * static_cast<double>(child.count)
                        : share + embree_cost(child, root_area);
  }
  return cost;
}

double embree_sah(const EmbreeNode& root) {
  if (root.count) return static_cast<double>(root.count);
  RTCBounds box = root.bounds[0];
  box.lower_x = std::min(box.lower_x, root.bounds[1].lower_x);
  box.lower_y = std::min(box.lower_y, root.bounds[1].lower_y);
  box.lower_z = std::min(box.lower_z, root.bounds[1].lower_z);
  box.upper_x = std::max(box.upper_x, root.bounds[1].upper_x);
  box.upper_y = std::max(box.upper_y, root.bounds[1].upper_y);
  box.upper_z = std::max(box.upper_z, root.bounds[1].upper_z);
  return 1 + embree_cost(root, embree_area(box));
}

void* embree_node(RTCThreadLocalAllocator alloc, unsigned, void*) {
  return new (rtcThreadLocalAlloc(alloc, sizeof(EmbreeNode), 16)) EmbreeNode{};
}
void embree_children(void* node, void** children, unsigned count, void*) {
  for (unsigned c = 0; c < count; ++c) {
    static_cast<EmbreeNode*>(node)->child[c] = static_cast<EmbreeNode*>(children[c]);
  }
}
void embree_bounds(void* node, const RTCBounds** bounds, unsigned count, void*) {
  for (unsigned c = 0; c < count; ++c) static_cast<EmbreeNode*>(node)->bounds[c] = *bounds[c];
}
void* embree_leaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive*, std::size_t count,
                  void*) {
  auto* leaf = new (rtcThreadLocalAlloc(alloc, sizeof(EmbreeNode), 16)) EmbreeNode{};
  leaf->count = count;
  return leaf;
}

void BM_EmbreeMeshTree(benchmark::State& state) {
  const Mesh mesh = sphere(static_cast<std::uint32_t>(state.range(0)));
  const std::vector<float> boxes = triangle_boxes(mesh.positions, mesh.indices);
  std::vector<RTCBuildPrimitive> input(boxes.size() / 6);
  for (std::size_t p = 0; p < input.size(); ++p) {
    const float* b = &boxes[6 * p];
    input[p] = {b[0], b[1], b[2], 0, b[3], b[4], b[5], static_cast<unsigned>(p)};
  }
  RTCDevice device = rtcNewDevice("threads=1");
  RTCBVH bvh = rtcNewBVH(device);
  std::vector<RTCBuildPrimitive> primitives;
  double sah = 0;
  for (auto _ : state) {
    state.PauseTiming();
    primitives = input;  // the builder works in this array
    state.ResumeTiming();
    RTCBuildArguments args = rtcDefaultBuildArguments();
    args.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
    args.maxBranchingFactor = 2;
    args.maxDepth = MESH_STACK;
    args.maxLeafSize = MESH_MAX_LEAF;
    args.bvh = bvh;
    args.primitives = primitives.data();
    args.primitiveCount = primitives.size();
    args.primitiveArrayCapacity = primitives.size();
    args.createNode = embree_node;
    args.setNodeChildren = embree_children;
    args.setNodeBounds = embree_bounds;
    args.createLeaf = embree_leaf;
    const auto* root = static_cast<const EmbreeNode*>(rtcBuildBVH(&args));
    sah = embree_sah(*root);
  }
  rtcReleaseBVH(bvh);
  rtcReleaseDevice(device);
  report(state, input.size(), sah);
}
BENCHMARK(BM_EmbreeMeshTree)->Apply(sizes);
#endif

// The bench scene on the BVH walk: the ground and sphere trees, their packing and the top tree
// over the ground and 100 spheres; the rate counts instanced triangles.
void BM_BenchScene(benchmark::State& state) {
  const Mesh ground{{-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1}, {0, 2, 1, 0, 3, 2}};
  const Mesh ball = sphere(128);
  std::vector<Placed> placed{{0, {20, 0, 0, 0, 0, 20, 0, 0, 0, 0, 20, 0}}};
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      placed.push_back(
          {1, {0.5f, 0, 0, -5.4f + 1.2f * i, 0, 0.5f, 0, 0.5f, 0, 0, 0.5f, -5.4f + 1.2f * j}});
    }
  }
  double sah = 0;
  for (auto _ : state) {
    const Bvh ground_tree =
        build(triangle_boxes(ground.positions, ground.indices), MESH_MAX_LEAF, MESH_STACK);
    const Bvh ball_tree =
        build(triangle_boxes(ball.positions, ball.indices), MESH_MAX_LEAF, MESH_STACK);
    const MeshInput inputs[] = {{ground.positions, ground.indices, ground_tree, 0},
                                {ball.positions, ball.indices, ball_tree, 4}};
    const PackedMeshes packed = pack_meshes(inputs);
    const PackedTop top = pack_top(packed, placed, static_cast<std::uint32_t>(packed.nodes.size()));
    sah = sah_cost(ball_tree);
    benchmark::DoNotOptimize(top.nodes.data());
  }
  report(state, 100 * ball.indices.size() / 3 + 2, sah);
}
BENCHMARK(BM_BenchScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
