#include "protocol/list.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "wire.h"

namespace quorrin {
namespace {

// Lists cross between ordinary and bulk memory as they grow; every copy keeps its values.
TEST(List, GrowsCopiesAndMovesAcrossTheBulkSize) {
  const std::size_t bulk = BULK_BYTES / sizeof(std::uint32_t);
  List<std::uint32_t> list(bulk - 1);
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::uint32_t(i);
  list.resize(3 * bulk);  // reallocates into bulk memory
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.data()) % BULK_BYTES, 0u);
  for (std::size_t i = bulk - 1; i < list.size(); ++i) list[i] = std::uint32_t(i);
  List<std::uint32_t> copy = list;
  List<std::uint32_t> moved = std::move(list);
  ASSERT_EQ(copy.size(), 3 * bulk);
  EXPECT_EQ(copy, moved);
  for (std::size_t i = 0; i < copy.size(); i += 4099) ASSERT_EQ(copy[i], i);
  moved.resize(10);
  moved.shrink_to_fit();  // back into ordinary memory
  EXPECT_EQ(moved[9], 9u);
}

TEST(List, LargeTextureDecodesIntact) {
  const std::uint32_t side = 1024;  // 4 MiB of texels
  wire::Bytes texels(std::size_t{side} * side * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(i * 7 + i / 4096);
  auto message = wire::decoded_as<inbound::Texture>(
      KIND_TEXTURE,
      wire::cat({wire::u32(1), wire::u32(side), wire::u32(side), wire::u8(1), texels}));
  EXPECT_TRUE(std::equal(texels.begin(), texels.end(), message.texture.texels.begin(),
                         message.texture.texels.end()));
}

}  // namespace
}  // namespace quorrin
