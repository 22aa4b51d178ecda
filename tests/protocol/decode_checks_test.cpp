// The checks particular to each kind, in the order they are made.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "protocol/framing.h"
#include "wire.h"

namespace quorrin {
namespace {

using namespace wire;

struct Case {
  const char* name;
  std::uint8_t kind;
  Bytes payload;
  std::string expected;
};

void expect_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.kind, c.payload), c.expected) << c.name;
}

Bytes mesh_header(std::uint32_t vertices, std::uint32_t indices, std::uint8_t flags = 0) {
  return cat({u32(7), u32(vertices), u32(indices), u8(flags)});
}

// Indices 0 … n−1 over n vertices, with the given ones changed.
Bytes indices_with(std::size_t n,
                   std::initializer_list<std::pair<std::size_t, std::uint32_t>> changes) {
  std::vector<std::uint32_t> list(n);
  for (std::size_t i = 0; i < n; ++i) list[i] = static_cast<std::uint32_t>(i);
  for (auto [at, value] : changes) list[at] = value;
  Bytes bytes;
  for (std::uint32_t i : list) bytes = cat({bytes, u32(i)});
  return bytes;
}

TEST(DecodeChecks, Mesh) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Bytes three_positions = repeat(f32(0.5f), 9);
  expect_all({
      {"header only", KIND_MESH, mesh_header(3, 3), "message ends inside positions"},
      {"no vertices", KIND_MESH, mesh_header(0, 3), "mesh 7: 0 vertices"},
      {"vertices before indices", KIND_MESH, mesh_header(0, 4), "mesh 7: 0 vertices"},
      {"too many vertices", KIND_MESH, mesh_header((1u << 26) + 1, 3), "mesh 7: 67108865 vertices"},
      {"most vertices, cut short", KIND_MESH, mesh_header(1u << 26, 3),
       "message ends inside positions"},
      {"no indices", KIND_MESH, mesh_header(3, 0), "mesh 7: 0 indices"},
      {"indices not in threes", KIND_MESH, mesh_header(3, 4), "mesh 7: 4 indices"},
      {"too many indices", KIND_MESH, mesh_header(3, (3u << 26) + 3), "mesh 7: 201326595 indices"},
      {"most indices, cut short", KIND_MESH, cat({mesh_header(3, 3u << 26), three_positions}),
       "message ends inside indices"},
      {"index past the vertices", KIND_MESH,
       cat({mesh_header(3, 3), three_positions, indices_with(3, {{2, 3}})}),
       "mesh 7: index 3 past 3 vertices"},
      {"first index past, in list order", KIND_MESH,
       cat({mesh_header(3, 3), three_positions, u32(0), u32(9), u32(4)}),
       "mesh 7: index 9 past 3 vertices"},
      {"first index past, deep in a long list", KIND_MESH,
       cat({mesh_header(300, 300), repeat(f32(0), 900),
            indices_with(300, {{200, 301}, {250, 999}})}),
       "mesh 7: index 301 past 300 vertices"},
      {"last index past", KIND_MESH,
       cat({mesh_header(300, 300), repeat(f32(0), 900), indices_with(300, {{299, 300}})}),
       "mesh 7: index 300 past 300 vertices"},
      {"lists are read before indices are checked", KIND_MESH,
       cat({mesh_header(3, 3), repeat(f32(0), 8), f32(nan), indices_with(3, {{0, 5}})}),
       "positions holds a value that is not finite"},
      {"a cut list with a NaN in it is cut", KIND_MESH, cat({mesh_header(3, 3), f32(nan), f32(0)}),
       "message ends inside positions"},
      {"normals follow the positions", KIND_MESH,
       cat({mesh_header(1, 3, 1), repeat(f32(0.5f), 3), u32(0), u32(0), u32(0)}),
       "message ends inside indices"},
      {"a NaN in the uvs", KIND_MESH,
       cat({mesh_header(1, 3, 2), repeat(f32(0), 3), f32(0), f32(nan), u32(0), u32(0), u32(0)}),
       "uvs holds a value that is not finite"},
  });
}

TEST(DecodeChecks, Texture) {
  auto header = [](std::uint32_t w, std::uint32_t h, std::uint8_t format) {
    return cat({u32(5), u32(w), u32(h), u8(format)});
  };
  expect_all({
      {"format before size", KIND_TEXTURE, header(0, 16, 3), "texture 5: format 3"},
      {"format 255", KIND_TEXTURE, header(1, 1, 255), "texture 5: format 255"},
      {"no width", KIND_TEXTURE, header(0, 16, 1), "texture 5: 0x16"},
      {"no height", KIND_TEXTURE, header(16, 0, 0), "texture 5: 16x0"},
      {"too wide", KIND_TEXTURE, header(16385, 1, 0), "texture 5: 16385x1"},
      {"too tall", KIND_TEXTURE, header(1, 16385, 2), "texture 5: 1x16385"},
      // 16384 × 16384 × 16 bytes is 2^32: a 32-bit size would wrap to 0 and accept this.
      {"largest float texture, cut short", KIND_TEXTURE, header(16384, 16384, 2),
       "message ends inside texels"},
      {"one texel byte short", KIND_TEXTURE, cat({header(2, 1, 0), Bytes(7, 1)}),
       "message ends inside texels"},
      {"float texels are 16 bytes", KIND_TEXTURE, cat({header(1, 1, 2), Bytes(15, 1)}),
       "message ends inside texels"},
      {"one texel byte over", KIND_TEXTURE, cat({header(2, 1, 0), Bytes(9, 1)}),
       "1 stray bytes after message"},
      // Float texels are light: a NaN or an infinity anywhere names the texture; the same
      // bytes in an 8-bit texture are ordinary values.
      {"NaN texel", KIND_TEXTURE, cat({header(2, 1, 2), f32s({0, 0, 0, 1, 0.5f, NAN, 0, 1})}),
       "texture 5 holds a value that is not finite"},
      {"infinite texel, far into the list", KIND_TEXTURE,
       cat({header(1024, 16, 2), repeat(f32(1), 1024 * 16 * 4 - 1), f32(INFINITY)}),
       "texture 5 holds a value that is not finite"},
      {"float texels, cut short before the bad one", KIND_TEXTURE,
       cat({header(2, 1, 2), f32s({0, 0, 0, 1, NAN})}), "message ends inside texels"},
  });
  const Bytes infinite = repeat(f32(INFINITY), 2);
  EXPECT_TRUE(decode(KIND_TEXTURE, cat({header(2, 1, 1), infinite})));
}

TEST(DecodeChecks, ListCounts) {
  expect_all({
      {"too many instances", KIND_INSTANCES, u32(1048577), "1048577 instances"},
      {"most instances, cut short", KIND_INSTANCES, u32(1048576),
       "message ends inside instance mesh"},
      {"no instances", KIND_INSTANCES, u32(0), "ok"},
      {"too many lamps", KIND_LIGHTS, u32(4097), "4097 lights"},
      {"too many full lamps", KIND_LIGHTS_FULL, u32(4097), "4097 lights"},
      {"most lamps, cut short", KIND_LIGHTS, u32(4096), "message ends inside light kind"},
      {"no lamps", KIND_LIGHTS, u32(0), "ok"},
  });
}

TEST(DecodeChecks, LampKinds) {
  auto lamps = [](std::uint32_t kind, bool full) {
    return cat({u32(1), u32(kind), repeat(f32(0), 13), full ? repeat(f32(0), 7) : Bytes{},
                full ? u32(0) : Bytes{}});
  };
  expect_all({
      {"spot in the short form", KIND_LIGHTS, lamps(2, false), "ok"},
      {"rect in the short form", KIND_LIGHTS, lamps(3, false), "light kind 3"},
      {"rect in the full form", KIND_LIGHTS_FULL, lamps(3, true), "ok"},
      {"kind 4, short", KIND_LIGHTS, lamps(4, false), "light kind 4"},
      {"kind 4, full", KIND_LIGHTS_FULL, lamps(4, true), "light kind 4"},
      {"largest kind", KIND_LIGHTS_FULL, lamps(0xFFFFFFFF, true), "light kind 4294967295"},
  });
}

TEST(DecodeChecks, ViewLimits) {
  expect_all({
      {"largest", KIND_VIEW, cat({u32(8192), u32(8192)}), "ok"},
      {"smallest", KIND_VIEW, cat({u32(1), u32(1)}), "ok"},
      {"no width", KIND_VIEW, cat({u32(0), u32(10)}), "view 0x10"},
      {"no height", KIND_VIEW, cat({u32(10), u32(0)}), "view 10x0"},
      {"too wide", KIND_VIEW, cat({u32(8193), u32(1)}), "view 8193x1"},
      {"too tall", KIND_VIEW, cat({u32(1), u32(8193)}), "view 1x8193"},
  });
}

TEST(DecodeChecks, MapWraps) {
  // A full material 9 whose last slot has this wrap word.
  auto material = [](std::uint32_t wrap) {
    return cat({u32(9), repeat(f32(0.5f), 12), f32(0), u32(0), repeat(f32(1), 8),
                repeat(cat({u32(NO_TEXTURE), repeat(f32(0), 6), u32(0)}), 7), u32(NO_TEXTURE),
                repeat(f32(0), 6), u32(wrap)});
  };
  expect_all({
      {"clamp and mirror", KIND_MATERIAL_FULL, material(0x0201), "ok"},
      {"v is the upper three bytes", KIND_MATERIAL_FULL, material(0x0301), "material 9: wrap 3"},
      {"a valid u byte does not hide v", KIND_MATERIAL_FULL, material(0x010200),
       "material 9: wrap 258"},
      {"u tested first", KIND_MATERIAL_FULL, material(0x0503), "material 9: wrap 3"},
      {"all ones", KIND_MATERIAL_FULL, material(0xFFFFFFFF), "material 9: wrap 255"},
  });
}

TEST(DecodeChecks, UnknownKindsWhateverTheirPayload) {
  expect_all({
      {"kind 0", 0, {}, "unknown message kind 0"},
      {"kind 0 with a payload", 0, u32(1), "unknown message kind 0"},
      {"kind 21", 21, cat({u32(800), u32(600)}), "unknown message kind 21"},
      {"kind 200", 200, {}, "unknown message kind 200"},
      {"kind 255", 255, Bytes(3, 0), "unknown message kind 255"},
  });
}

TEST(DecodeChecks, ControlMessages) {
  expect_all({
      {"quit", KIND_QUIT, {}, "ok"},
      {"quit with a byte", KIND_QUIT, {0}, "1 stray bytes after message"},
      {"frame ack of 8 bytes", KIND_FRAME_ACK, cat({u32(1), u32(2)}),
       "4 stray bytes after message"},
  });
}

TEST(ReadMessage, DecodesEachMessageAndStopsAtTheFirstProblem) {
  const Bytes input = cat({u32(9), u8(KIND_VIEW), u32(800), u32(600),  // a view
                           u32(1), u8(KIND_QUIT),                      // quit
                           u32(2), u8(KIND_VIEW), u8(1)});             // a view cut short
  int fd = memfd_create("messages", 0);
  ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(fd, 0, SEEK_SET);
  InputStream in(fd, 8);

  auto first = read_message(in);
  ASSERT_TRUE(std::holds_alternative<Inbound>(first));
  EXPECT_EQ(std::get<Inbound>(first), Inbound{(inbound::View{800, 600})});
  auto second = read_message(in);
  ASSERT_TRUE(std::holds_alternative<Inbound>(second));
  EXPECT_TRUE(std::holds_alternative<inbound::Quit>(std::get<Inbound>(second)));
  auto third = read_message(in);
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(third));
  EXPECT_EQ(std::get<ProtocolError>(third).text(), "message ends inside view width");
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(read_message(in)));
  close(fd);
}

}  // namespace
}  // namespace quorrin
