#pragma once
// The list type of bulk data taken off the wire (vertex lists, indices, texels). Its elements
// are left uninitialised when the list is sized, so that copying a message's block into it is
// the only pass over the memory: a plain vector would zero hundreds of megabytes first.
// Large lists ask for huge pages: first touching fresh memory a small page at a time costs
// far more than copying into it.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorrin {

// Memory for a large list: aligned to a huge page and marked for huge pages where the system
// offers them. Released with release_bulk and the same size.
void* allocate_bulk(std::size_t bytes);
void release_bulk(void* memory, std::size_t bytes);
inline constexpr std::size_t BULK_BYTES = std::size_t{2} << 20;  // from one huge page up

template <class T>
struct DefaultInitAllocator {
  static_assert(std::is_trivial_v<T>);
  using value_type = T;

  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) >= BULK_BYTES) return static_cast<T*>(allocate_bulk(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= BULK_BYTES) return release_bulk(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const DefaultInitAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using List = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace quorrin
