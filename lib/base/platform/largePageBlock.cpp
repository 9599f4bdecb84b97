#include "largePageBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace tulim {

namespace {

#if defined(__linux__) && defined(__x86_64__) && defined(MADV_HUGEPAGE)
#define TULIM_LARGE_PAGES 1
constexpr size_t LARGE_PAGE = size_t{2} << 20;
// Smaller blocks stay on the heap: the system zeroes a whole large page for them, which costs
// more than the faults of the small pages they fill. A new process that wrote a fresh block
// once took (CPU time, medians of 150 alternated processes, a 2 MB large page against 4 KB
// pages on an x86-64 virtual machine): 512 KB 0.87 ms against 0.65, 1 MB 1.03 against 1.06,
// 1.25 MB 1.05 against 1.21, 1.75 MB 1.26 against 1.66. With small pages only, two runs of
// the bench task (its 1.3 MB of mixtures and of layout) took 79.1 ms instead of 78.1 on its
// image and 108.3 instead of 106.6 on its text (medians of 40 and 30 alternated rounds).
constexpr size_t LARGE_PAGE_MIN_BYTES = LARGE_PAGE / 2;
#endif

}  // namespace

largePageBlock::largePageBlock(size_t bytes) {
#ifdef TULIM_LARGE_PAGES
  if (bytes < LARGE_PAGE_MIN_BYTES) {
    m_data = ::operator new(bytes);
    return;
  }
  // Large pages must start on a large page boundary: map one more, keep an aligned run of
  // whole large pages and hand back the rest, which was never touched.
  const size_t length = (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
  void* at = mmap(nullptr, length + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t aligned = (start + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
  if (aligned > start) munmap(at, aligned - start);
  if (start + LARGE_PAGE > aligned) munmap(reinterpret_cast<void*>(aligned + length), start + LARGE_PAGE - aligned);
  m_data = reinterpret_cast<void*>(aligned);
  m_mapped = length;
  // Only advice: where the system refuses it or has no large page free, small pages serve.
  madvise(m_data, m_mapped, MADV_HUGEPAGE);
#else
  m_data = ::operator new(bytes);
#endif
}

largePageBlock::~largePageBlock() {
  if (m_mapped)
    munmap(m_data, m_mapped);
  else
    ::operator delete(m_data);
}

}  // namespace tulim
