// The child's side of a child run: its set-up after the fork, its loop of jobs and what a job
// may call. Everything here is safe in the child of a multi-threaded program.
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

}  // namespace

void TChildRun::ServeJobs(int socket, int output) {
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

  std::vector<uint8_t> input;
  for (;;) {
    pollfd next{socket_, POLLIN, 0};
    const int ready = ::poll(&next, 1, kIdleMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) ::_exit(0);
    TJobHeader header{};
    if (!ReadAll(socket_, &header, sizeof header)) ::_exit(0);
    if (header.Magic != kJobMagic || header.InputBytes > SIZE_MAX) ::_exit(3);
    int code = 0;
    try {
      // The input is the parent's own; the job's cap comes after it.
      CapAddressSpace(-1, 0);
      input.resize(static_cast<size_t>(header.InputBytes));
      if (!ReadAll(socket_, input.data(), input.size()) || !SendAll(socket_, &kAccepted, sizeof kAccepted)) ::_exit(0);
      heldBytes_ = AddressSpaceBytes();
      CapAddressSpace(heldBytes_, header.MemoryBytes);
      CapCpu();
      const auto job = reinterpret_cast<TChildJob>(static_cast<uintptr_t>(header.Job));
      code = job(*this, input.data(), input.size()) ? 0 : 1;
    } catch (...) {
      code = 2;
    }
    if (code != 0 || !SendAll(socket_, &kEndOfWork, sizeof kEndOfWork)) ::_exit(code != 0 ? code : 1);
  }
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
