// Preloaded into a program run by a bench (LD_PRELOAD): counts the heap allocations that the
// program and its libraries make through malloc and its kin. SIGUSR1 marks a moment (the bench
// sends it once the program's screen is up) and touches the file named by MURAL_ALLOC_MARK, so
// that the bench knows the mark is set. At exit the counts go to the file named by
// MURAL_ALLOC_COUNT: "<allocations in all> <allocations after the mark>". With
// MURAL_ALLOC_TRACE naming a file, each allocation after the mark adds its backtrace there.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long> allocations{0};
std::atomic<long> atMark{-1};
int traceFd = -1;
thread_local bool tracing = false;

void Counted() {
  ++allocations;
  if (traceFd < 0 || atMark.load() < 0 || tracing) return;
  tracing = true;
  void* frames[16];
  int n = backtrace(frames, 16);
  static const char kRule[] = "-- allocation after the mark:\n";
  ssize_t ignored = write(traceFd, kRule, sizeof kRule - 1);
  (void)ignored;
  backtrace_symbols_fd(frames, n, traceFd);
  tracing = false;
}

void OnMark(int) {
  atMark = allocations.load();
  const char* path = getenv("MURAL_ALLOC_MARK");
  if (path != nullptr) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
}

__attribute__((constructor)) void Start() {
  const char* tracePath = getenv("MURAL_ALLOC_TRACE");
  if (tracePath != nullptr) traceFd = open(tracePath, O_WRONLY | O_CREAT | O_APPEND, 0644);
  struct sigaction sa {};
  sa.sa_handler = OnMark;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
}

__attribute__((destructor)) void Finish() {
  const char* path = getenv("MURAL_ALLOC_COUNT");
  if (path == nullptr) return;
  long total = allocations.load(), mark = atMark.load();
  char line[64];
  int n = snprintf(line, sizeof line, "%ld %ld\n", total, mark < 0 ? -1 : total - mark);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, static_cast<size_t>(n));
  (void)ignored;
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  Counted();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  Counted();
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
  Counted();
  return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
  Counted();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  Counted();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  Counted();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"
