#include "protocol/list.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quorrin {

void* allocate_bulk(std::size_t bytes) {
  void* memory = nullptr;
  if (posix_memalign(&memory, BULK_BYTES, bytes) != 0) throw std::bad_alloc();
  // Only advice: without huge pages the memory is as good, just slower to touch first.
  madvise(memory, bytes, MADV_HUGEPAGE);
  return memory;
}

void release_bulk(void* memory, std::size_t) { std::free(memory); }

}  // namespace quorrin
