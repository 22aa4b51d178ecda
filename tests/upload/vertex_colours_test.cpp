// Vertex colours in the vertex buffer: two to a record after every mesh's vertices, found
// from the instance record as the kernel finds them, clamped as the kernel reads them.
#include <gtest/gtest.h>

#include <bit>
#include <map>

#include "upload/layout.h"

namespace quorrin::upload {
namespace {

Mesh triangle_mesh(std::uint32_t vertices) {
  Mesh m;
  for (std::uint32_t i = 0; i < vertices; ++i) {
    m.positions.push_back(static_cast<float>(i));
    m.positions.push_back(static_cast<float>(i % 2));
    m.positions.push_back(0);
  }
  for (std::uint32_t i = 0; i + 2 < vertices; ++i) {
    m.indices.push_back(i);
    m.indices.push_back(i + 1);
    m.indices.push_back(i + 2);
  }
  return m;
}

// Vertex `i` (a global vertex number) of an instance's mesh, as vertex_colour reads it.
std::array<float, 4> colour_as_read(const std::vector<GpuVertex>& vertices,
                                    const GpuInstance& instance, std::uint32_t i) {
  const std::uint32_t c = i + instance.colours;
  return std::bit_cast<GpuColourPair>(vertices.at(c >> 1)).colours[c & 1];
}

TEST(VertexColours, EachVertexFindsItsOwnColourAfterAllVertices) {
  Scene scene;
  scene.apply(inbound::Mesh{1, triangle_mesh(4)});  // no colours, first in id order
  Mesh coloured = triangle_mesh(3);                 // an odd count: the last pair half used
  coloured.colours.emplace(List<float>{0.1f, 0.2f, 0.3f, 1,  //
                                       -1, 2, 0.5f, 1.5f,    // clamped as read
                                       0, 0, 1, -0.25f});
  scene.apply(inbound::Mesh{2, coloured});
  Mesh also = triangle_mesh(3);
  also.colours.emplace(List<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f});
  scene.apply(inbound::Mesh{3, also});
  scene.apply(inbound::Material{1, Material{}});
  scene.apply(inbound::Instances{{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 1},
                                  {{1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0}, 2, 1},
                                  {{1, 0, 0, 9, 0, 1, 0, 0, 0, 0, 1, 0}, 3, 1}}});

  MeshTrees trees;
  GeometryLayout g = layout_geometry(scene, trees);
  // 10 vertices, then 2 records for mesh 2's 3 colours and 2 for mesh 3's.
  ASSERT_EQ(g.vertices.size(), 14u);
  EXPECT_EQ(g.slots.at(1).flags & HAS_COLOURS, 0u);
  EXPECT_EQ(g.slots.at(2).flags & HAS_COLOURS, HAS_COLOURS);

  MapLayers layers;
  InstanceLayout placed = layout_instances(scene, &g, layers, false);
  EXPECT_TRUE(placed.materials.features.vertex_colours);
  ASSERT_EQ(placed.records.size(), 3u);
  using C = std::array<float, 4>;
  const std::map<std::uint32_t, std::array<C, 3>> expected = {
      {2, {C{0.1f, 0.2f, 0.3f, 1}, C{0, 2, 0.5f, 1}, C{0, 0, 1, 0}}},
      {3, {C{1, 0, 0, 1}, C{0, 1, 0, 1}, C{0, 0, 1, 0.5f}}}};
  for (const GpuInstance& record : placed.records) {
    // Instances 1, 2, 3 stand at x = 0, 5, 9: the inverse's translation tells them apart.
    const float x = -record.to_object[0][3];
    const std::uint32_t mesh = x == 0 ? 1 : x == 5 ? 2 : 3;
    EXPECT_EQ((record.flags & HAS_COLOURS) != 0, mesh != 1) << "mesh " << mesh;
    if (mesh == 1) continue;
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(colour_as_read(g.vertices, record, g.slots.at(mesh).base_vertex + i),
                expected.at(mesh)[i])
          << "mesh " << mesh << " vertex " << i;
    }
  }
  Scene plain;
  plain.apply(inbound::Mesh{1, triangle_mesh(4)});
  plain.apply(inbound::Instances{{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 1}}});
  MeshTrees plain_trees;
  GeometryLayout pg = layout_geometry(plain, plain_trees);
  EXPECT_EQ(pg.vertices.size(), 4u);
  EXPECT_FALSE(layout_instances(plain, &pg, layers, false).materials.features.vertex_colours);
}

}  // namespace
}  // namespace quorrin::upload
