// The child's side of a child run: its set-up after the fork, its one job, the leak check of
// the sanitizer build and what a job may call. Everything here is safe in the child of a
// multi-threaded program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/rtl/ChildRun.h"
#include "platform/rtl/ChildRun_private.h"
#include "platform/rtl/Numbers.h"

#if defined(__SANITIZE_ADDRESS__)
#define PELU_CHILD_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELU_CHILD_LEAK_CHECK 1
#endif
#endif
#ifdef PELU_CHILD_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstring>
#include <string>

// The sanitizer's count of bytes in use (its allocator header is not shipped with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace childrun {

bool SendAll(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::send(fd, p, bytes, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t bytes) {
  auto* p = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::recv(fd, p, bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

int64_t AddressSpaceBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const long long pages = std::strtoll(text, nullptr, 10);
  int64_t bytes = 0;
  if (pages <= 0 || !CheckedMul<int64_t>(pages, ::sysconf(_SC_PAGESIZE), &bytes)) return -1;
  return bytes;
}

void CapAddressSpace(int64_t held, int64_t extra) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
  rlim_t wanted = RLIM_INFINITY;
  if (extra > 0 && held >= 0) wanted = static_cast<rlim_t>(SaturatingAdd<int64_t>(held, extra));
  if (limit.rlim_max != RLIM_INFINITY && (wanted == RLIM_INFINITY || wanted > limit.rlim_max)) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace childrun

namespace {

using namespace childrun;

void CloseFrom(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  rlimit files{};
  int last = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    last = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
  }
  for (int fd = first; fd < last; ++fd) ::close(fd);
}

// A job may use this much more CPU time, counted from now.
void CapCpu() {
  rusage used{};
  rlimit limit{};
  if (::getrusage(RUSAGE_SELF, &used) != 0 || ::getrlimit(RLIMIT_CPU, &limit) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1 + kJobCpuSeconds);
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_CPU, &limit);
}

#ifdef PELU_CHILD_LEAK_CHECK
// The stacks of the parent's other threads, which the fork did not bring along: the sanitizer
// scans only the stacks of the threads it finds, so what those threads held would look leaked.
// Their stacks are anonymous mappings just above a guard page; the child never writes them, so
// they can hold nothing that the job allocated. This thread's own stack is scanned anyway.
void KeepOtherStacksAsRoots() {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string maps;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    maps.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  const auto here = reinterpret_cast<uintptr_t>(&buffer);
  constexpr uintptr_t kMostGuardBytes = uintptr_t{1} << 20;
  uintptr_t guardStart = 0, guardEnd = 0;
  for (size_t at = 0; at < maps.size();) {
    size_t end = maps.find('\n', at);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(at, end - at);
    at = end + 1;
    unsigned long start = 0, stop = 0, offset = 0, inode = 0;
    char perms[8] = {};
    unsigned major = 0, minor = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %x:%x %lu %n", &start, &stop, perms, &offset, &major, &minor, &inode, &pathAt) < 7) {
      continue;
    }
    const std::string path = pathAt > 0 ? line.substr(static_cast<size_t>(pathAt)) : std::string();
    const bool anonymous = inode == 0 && path.empty();
    const bool writable = perms[0] == 'r' && perms[1] == 'w';
    const bool afterGuard = anonymous && guardEnd == start && guardEnd - guardStart <= kMostGuardBytes;
    if (writable && (afterGuard || path == "[stack]") && !(start <= here && here < stop)) {
      __lsan_register_root_region(reinterpret_cast<void*>(start), stop - start);
    }
    if (anonymous && std::strcmp(perms, "---p") == 0) {
      guardStart = start, guardEnd = stop;
    } else {
      guardStart = guardEnd = 0;
    }
  }
}

int64_t HeapBytes() { return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()); }

// True when the job left blocks that nothing reaches; the sanitizer's report goes to the parent
// with the child's output. Only a job that left memory behind is looked at: a leak of the
// parent's own is the parent's to report.
bool LeakedSince(int64_t heldBefore) {
  if (HeapBytes() <= heldBefore) return false;
  // The job is over; the scan needs room of its own.
  CapAddressSpace(-1, 0);
  KeepOtherStacksAsRoots();
  return __lsan_do_recoverable_leak_check() != 0;
}
#else
int64_t HeapBytes() { return 0; }
bool LeakedSince(int64_t) { return false; }
#endif

}  // namespace

void TChildRun::ServeJob(int socket, int output) {
  // Faults and aborts end the child by their signal, whatever handlers the parent installed.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigset_t faults;
  sigemptyset(&faults);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU}) {
    ::sigaction(signal, &plain, nullptr);
    sigaddset(&faults, signal);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
  // Standard output and error go to the parent, the socket becomes descriptor 3 and nothing
  // else stays open: a sibling holding our ends would hide this child's end from the parent.
  const int s = ::fcntl(socket, F_DUPFD, 10);
  const int o = ::fcntl(output, F_DUPFD, 10);
  if (s < 0 || o < 0 || ::dup2(o, 1) < 0 || ::dup2(o, 2) < 0 || ::dup2(s, 3) < 0) ::_exit(3);
  socket_ = 3;
  CloseFrom(4);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);

  pollfd next{socket_, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&next, 1, kIdleMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) ::_exit(0);
  TJobHeader header{};
  if (!ReadAll(socket_, &header, sizeof header)) ::_exit(0);
  if (header.Magic != kJobMagic || header.InputBytes > SIZE_MAX) ::_exit(3);
  std::vector<uint8_t> input;
  int code = 0;
  int64_t heldBefore = 0;
  try {
    input.resize(static_cast<size_t>(header.InputBytes));
    if (!ReadAll(socket_, input.data(), input.size()) || !SendAll(socket_, &kAccepted, sizeof kAccepted)) ::_exit(0);
    heldBytes_ = AddressSpaceBytes();
    CapAddressSpace(heldBytes_, header.MemoryBytes);
    CapCpu();
    heldBefore = HeapBytes();
    const auto job = reinterpret_cast<TChildJob>(static_cast<uintptr_t>(header.Job));
    code = job(*this, input.data(), input.size()) ? 0 : 1;
  } catch (...) {
    code = 2;
  }
  // Failed jobs too: a decoder's error paths are where it leaks.
  if (LeakedSince(heldBefore)) code = kLeakExit;
  if (code != 0 || !SendAll(socket_, &kEndOfWork, sizeof kEndOfWork)) ::_exit(code != 0 ? code : 1);
  ::_exit(0);
}

bool TChildRun::Send(const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(bytes, kLargestPiece));
    if (!SendAll(socket_, &piece, sizeof piece) || !SendAll(socket_, p, piece)) return false;
    p += piece;
    bytes -= piece;
  }
  return true;
}

void TChildRun::SetMemoryLimit(int64_t bytes) { CapAddressSpace(heldBytes_, bytes); }
