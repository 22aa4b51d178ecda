#pragma once
// The bytes of a contiguous list of plain records, for uploads and files.
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>

namespace quorrin {

template <class List>
std::span<const std::uint8_t> bytes_of(const List& list) {
  using Element = std::remove_cvref_t<decltype(*std::data(list))>;
  static_assert(std::is_trivially_copyable_v<Element>);
  return {reinterpret_cast<const std::uint8_t*>(std::data(list)),
          std::size(list) * sizeof(Element)};
}

}  // namespace quorrin
