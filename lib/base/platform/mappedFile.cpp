#include "mappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "utility.h"

namespace tulim {

namespace {

// A read of a mapped page past the end of a file that another process cut short raises SIGBUS,
// which ends the process. The mappings being read are listed here, and a handler in front of
// whatever handled SIGBUS before puts zero pages in place of the lost ones, so that the read
// goes on; the reader then finds the file shorter (mappedFile::cut) and says so. A fault
// outside these ranges goes on to the handler that was there before, or to the default action.
//
// The handler reads the list without a lock: each range is written under a sequence count,
// odd while it changes, so that a range read while another thread changes it is never taken.
constexpr int GUARD_SLOTS = 64;  // files mapped at once; more are read into memory instead

struct guardedRange {
  std::atomic<bool> taken{false};
  std::atomic<uint32_t> sequence{0};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> cut{false};
};

guardedRange g_ranges[GUARD_SLOTS];
struct sigaction g_before;
uintptr_t g_pageSize = 4096;

static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the SIGBUS handler reads the ranges without a lock");

// Zero pages in place of the lost ones when the fault lies in a listed range; false when it does not.
bool zeroFill(uintptr_t at) {
  for (guardedRange& range : g_ranges) {
    const uint32_t before = range.sequence.load(std::memory_order_acquire);
    if (before % 2 != 0) continue;
    // Acquire loads: the second look at the count cannot come before them.
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    const uintptr_t end = range.end.load(std::memory_order_acquire);
    if (range.sequence.load(std::memory_order_relaxed) != before || at < begin || at >= end) continue;
    const uintptr_t page = at / g_pageSize * g_pageSize;
    // mmap is a plain system call on this platform, safe in a signal handler.
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
      return false;
    range.cut.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void onBusError(int signal, siginfo_t* info, void* context) {
  if (info->si_code == BUS_ADRERR && zeroFill(reinterpret_cast<uintptr_t>(info->si_addr))) return;
  if (g_before.sa_flags & SA_SIGINFO) {
    g_before.sa_sigaction(signal, info, context);
  } else if (g_before.sa_handler == SIG_DFL || g_before.sa_handler == SIG_IGN) {
    // The faulting read runs again on return and ends the process as it would have without us.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &plain, nullptr);
  } else {
    g_before.sa_handler(signal);
  }
}

void guardInstall() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The action before is known before ours can run.
    sigaction(SIGBUS, nullptr, &g_before);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
  });
}

void rangeWrite(guardedRange& range, uintptr_t begin, uintptr_t end) {
  // Release stores: a reader that sees a new bound sees the odd count before it.
  range.sequence.fetch_add(1, std::memory_order_relaxed);
  range.begin.store(begin, std::memory_order_release);
  range.end.store(end, std::memory_order_release);
  range.sequence.fetch_add(1, std::memory_order_release);
}

// A free slot listing [data, data + size), or -1 when all are taken.
int guardTake(const char* data, size_t size) {
  guardInstall();
  for (int k = 0; k < GUARD_SLOTS; k++) {
    guardedRange& range = g_ranges[k];
    if (range.taken.exchange(true, std::memory_order_acquire)) continue;
    range.cut.store(false, std::memory_order_relaxed);
    rangeWrite(range, reinterpret_cast<uintptr_t>(data), reinterpret_cast<uintptr_t>(data) + size);
    return k;
  }
  return -1;
}

void guardRelease(int k) {
  rangeWrite(g_ranges[k], 0, 0);
  g_ranges[k].taken.store(false, std::memory_order_release);
}

}  // namespace

mappedFile::mappedFile(const std::string& path) : m_path(path) {
  filePtr fp = openFilePtr(path, "rb");
  struct stat info;
  if (fstat(fileno(fp.get()), &info) != 0)
    errorThrowf("Cannot read file %s (line %d of %s)", path.c_str(), TULIM_HERE);
  if (info.st_size <= 0) return;
  m_fd = fcntl(fileno(fp.get()), F_DUPFD_CLOEXEC, 0);
  if (m_fd < 0) errorThrowf("Cannot read file %s (line %d of %s)", path.c_str(), TULIM_HERE);
  const size_t size = static_cast<size_t>(info.st_size);
  void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, m_fd, 0);
  if (at == MAP_FAILED) {
    close(m_fd);
    errorThrowf("Cannot read file %s (line %d of %s)", path.c_str(), TULIM_HERE);
  }
  m_data = static_cast<const char*>(at);
  m_size = size;
  m_guard = guardTake(m_data, m_size);
  if (m_guard >= 0) return;
  // Unguarded, a cut would end the process: the bytes are read into memory of their own.
  munmap(at, size);
  m_data = nullptr;
  m_copy.reset(new char[size]);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(m_fd, m_copy.get() + done, size - done, static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  // A file cut before it was read whole reads as the mapping would: zeros past the cut.
  std::fill(m_copy.get() + done, m_copy.get() + size, '\0');
  m_data = m_copy.get();
}

void mappedFile::release(size_t offset) const {
  if (m_guard < 0) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t length = std::min(offset, m_size) / page * page;
  if (length > 0) madvise(const_cast<char*>(m_data), length, MADV_DONTNEED);
}

bool mappedFile::cut() const {
  if (m_fd < 0) return false;
  if (m_guard >= 0 && g_ranges[m_guard].cut.load(std::memory_order_relaxed)) return true;
  struct stat info;
  return fstat(m_fd, &info) != 0 || static_cast<size_t>(info.st_size) < m_size;
}

void mappedFile::checkWhole() const {
  if (cut())
    errorThrowf("Error: file %s was cut short while it was read (line %d of %s)", m_path.c_str(), TULIM_HERE);
}

mappedFile::~mappedFile() {
  if (m_guard >= 0) {
    guardRelease(m_guard);
    munmap(const_cast<char*>(m_data), m_size);
  }
  if (m_fd >= 0) close(m_fd);
}

}  // namespace tulim
