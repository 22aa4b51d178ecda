#pragma once
// Small scenes for the path and entry tests, assembled as the renderer uploads them: meshes
// in world space (one instance each, no transform), their trees built and packed, materials,
// lamps, emitters and the camera block, bound to every binding of the walk backend's kernel.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bvh/build.h"
#include "bvh/pack.h"
#include "factories.h"
#include "support/harness.h"

namespace quorrin::test {

struct Mesh {
  std::vector<float> positions;        // three per vertex
  std::vector<std::uint32_t> indices;  // three per triangle, counter-clockwise from outside
};

using Point = std::array<float, 3>;

// A closed sphere of flat triangles: an octahedron split `levels` times, pushed onto the
// sphere. Each split makes four triangles of one.
inline Mesh sphere(Point centre, float radius, int levels) {
  std::vector<std::array<Point, 3>> tris;
  const Point axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int sx : {0, 1})
    for (int sy : {2, 3})
      for (int sz : {4, 5}) {
        bool odd = (sx + sy + sz) % 2 == 1;  // keep every face counter-clockwise from outside
        tris.push_back(odd ? std::array{axes[sx], axes[sz], axes[sy]}
                           : std::array{axes[sx], axes[sy], axes[sz]});
      }
  auto unit = [](Point p) {
    float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return Point{p[0] / len, p[1] / len, p[2] / len};
  };
  auto mid = [&](Point a, Point b) { return unit({a[0] + b[0], a[1] + b[1], a[2] + b[2]}); };
  for (int level = 0; level < levels; ++level) {
    std::vector<std::array<Point, 3>> split;
    for (auto [a, b, c] : tris) {
      Point ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      split.insert(split.end(), {{a, ab, ca}, {ab, b, bc}, {ca, bc, c}, {ab, bc, ca}});
    }
    tris = split;
  }
  Mesh mesh;
  for (const auto& tri : tris)
    for (const Point& p : tri) {
      mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size() / 3));
      for (int k = 0; k < 3; ++k) mesh.positions.push_back(centre[k] + radius * p[k]);
    }
  return mesh;
}

// A flat rectangle about its centre; its front (counter-clockwise) side faces half_u × half_v.
inline Mesh quad(Point centre, Point half_u, Point half_v) {
  Mesh mesh;
  for (float su : {-1.0f, 1.0f})
    for (float sv : {-1.0f, 1.0f})
      for (int k = 0; k < 3; ++k)
        mesh.positions.push_back(centre[k] + su * half_u[k] + sv * half_v[k]);
  // Corners: 0 (−u, −v), 1 (−u, +v), 2 (+u, −v), 3 (+u, +v).
  mesh.indices = {0, 2, 3, 0, 3, 1};
  return mesh;
}

class PathScene {
 public:
  PathScene() {
    cam.brightest = 3.4028235e38f;  // no cut
    sky.texels.resize(4);
  }

  GpuCamera cam = test_camera();
  std::vector<GpuMaterial> materials;
  std::vector<GpuLight> lights;  // lamps (rect lamps first), then emitters
  std::vector<EnvCell> cells;
  harness::Image sky;  // the sky picture; unread unless cam.sky_picture is 1

  // Places a mesh with a material (an index into `materials`).
  void place(Mesh mesh, std::uint32_t material) {
    meshes_.push_back(std::move(mesh));
    mesh_materials_.push_back(material);
  }

  // Appends every triangle of the placed meshes whose material shines, with their alias
  // table, after the lamps (call once the lamps and materials are in).
  void add_emitters() {
    std::vector<double> weights;
    std::vector<GpuEmitter> emitters;
    for (std::size_t m = 0; m < meshes_.size(); ++m) {
      const GpuMaterial& mat = materials[mesh_materials_[m]];
      const double weights_rgb[3] = {0.2126, 0.7152, 0.0722};
      double bright = 0;
      for (int k = 0; k < 3; ++k)
        bright += weights_rgb[k] * std::max(0.0f, mat.emissive[k] * mat.emissive_intensity);
      if (bright <= 0) continue;
      const Mesh& mesh = meshes_[m];
      for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        Point c[3];
        for (int i = 0; i < 3; ++i)
          for (int k = 0; k < 3; ++k) c[i][k] = mesh.positions[3 * mesh.indices[t + i] + k];
        Point e1{c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        Point e2{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        double x = e1[1] * e2[2] - e1[2] * e2[1], y = e1[2] * e2[0] - e1[0] * e2[2],
               z = e1[0] * e2[1] - e1[1] * e2[0];
        weights.push_back(0.5 * std::sqrt(x * x + y * y + z * z) * bright);
        GpuEmitter e;
        e.a = c[0];
        e.b = c[1];
        e.c = c[2];
        e.material = static_cast<float>(mesh_materials_[m]);
        emitters.push_back(e);
      }
    }
    auto table = alias_cells(weights);
    double total = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      emitters[i].keep = table[i].keep;
      emitters[i].other = static_cast<float>(table[i].other);
      lights.push_back(light_of(emitters[i]));
      total += weights[i];
    }
    cam.emitters = static_cast<std::uint32_t>(weights.size());
    cam.emitter_weight = static_cast<float>(total);
  }

  // Binds every binding of the walk backend's kernel; `accum` holds a width × height
  // picture and room for the catcher sums.
  void bind(harness::Kernel& kernel, std::uint32_t width, std::uint32_t height) {
    std::vector<bvh::Bvh> trees;
    std::vector<bvh::MeshInput> inputs;
    std::vector<GpuVertex> vertices;
    trees.reserve(meshes_.size());
    for (const Mesh& mesh : meshes_)
      trees.push_back(bvh::build(bvh::triangle_boxes(mesh.positions, mesh.indices),
                                 bvh::MESH_MAX_LEAF, bvh::MESH_STACK));
    for (std::size_t m = 0; m < meshes_.size(); ++m) {
      const Mesh& mesh = meshes_[m];
      inputs.push_back(
          {mesh.positions, mesh.indices, trees[m], static_cast<std::uint32_t>(vertices.size())});
      for (std::size_t v = 0; v < mesh.positions.size(); v += 3) {
        GpuVertex record;
        for (int k = 0; k < 3; ++k) record.position[k] = mesh.positions[v + k];
        vertices.push_back(record);
      }
    }
    auto packed = bvh::pack_meshes(inputs);
    std::vector<bvh::Placed> placed;
    for (std::uint32_t m = 0; m < meshes_.size(); ++m)
      placed.push_back({m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}});
    auto top = bvh::pack_top(packed, placed, static_cast<std::uint32_t>(packed.nodes.size()));
    std::vector<GpuInstance> instances;
    for (std::size_t k = 0; k < top.order.size(); ++k) {
      GpuInstance record = test_instance();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) record.to_object[r][c] = top.to_object[k][4 * r + c];
      record.material = mesh_materials_[top.order[k]];
      record.root = packed.roots[top.order[k]];
      instances.push_back(record);
    }
    auto nodes = packed.nodes;
    nodes.insert(nodes.end(), top.nodes.begin(), top.nodes.end());
    cam.top_root = top.root;
    cam.width = width;
    cam.height = height;
    cam.rows = height;

    harness::Image map;
    map.layers = 1;
    map.texels.resize(4);
    harness::Image colour_map = map;
    colour_map.srgb = true;
    // Like the renderer, one zero record where there are none: the bindings' minimum sizes.
    auto or_one = [](auto records) {
      if (records.empty()) records.resize(1);
      return records;
    };
    using namespace upload;
    kernel.uniform(BINDING_CAMERA, cam)
        .storage(BINDING_INSTANCES, instances)
        .storage(BINDING_MATERIALS, or_one(materials))
        .storage(BINDING_LIGHTS, or_one(lights))
        .storage(BINDING_VERTICES, vertices)
        .storage(BINDING_NODES, nodes)
        .storage(BINDING_TRIS, packed.tris)
        .storage(BINDING_ACCUM, std::vector<std::array<float, 4>>(4 * width * height),
                 harness::Access::ReadWrite)
        .storage_texture(BINDING_OUTPUT, width, height)
        .texture(BINDING_MAPS, map)
        .sampler(BINDING_SAMPLER)
        .texture(BINDING_SKY, sky)
        .storage(BINDING_SKY_CELLS, cells)
        .texture(BINDING_COLOUR_MAPS, colour_map);
  }

 private:
  std::vector<Mesh> meshes_;
  std::vector<std::uint32_t> mesh_materials_;
};

}  // namespace quorrin::test
