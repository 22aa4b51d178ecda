#pragma once
// The list type of bulk data taken off the wire (vertex lists, indices, texels). Its elements
// are left uninitialised when the list is sized, so that copying a message's block into it is
// the only pass over the memory: a plain vector would zero hundreds of megabytes first.
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorrin {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  static_assert(std::is_trivial_v<T>);
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using List = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace quorrin
