#pragma once
// What the two sides of a child run share: the messages on their socket and the helpers that
// move them.
#include <cstddef>
#include <cstdint>

namespace childrun {

// Parent to child: a job, then its input bytes.
struct TJobHeader {
  uint32_t Magic;
  uint32_t Reserved;
  uint64_t Job;  // the job function's address: the child is a fork of the same program
  uint64_t InputBytes;
  int64_t MemoryBytes;
};
constexpr uint32_t kJobMagic = 0x424F4A43;

// Child to parent: kAccepted once the job and its input are in, then pieces (a 32-bit byte
// count and its bytes), then kEndOfWork when the job went well.
constexpr uint32_t kAccepted = 0xFFFFFFFEu;
constexpr uint32_t kEndOfWork = 0xFFFFFFFFu;
constexpr uint32_t kLargestPiece = 1u << 30;

// A child waits this long for its job, then leaves.
constexpr int32_t kIdleMs = 2000;
// The exit code of a child whose job leaked memory (sanitizer builds).
constexpr int kLeakExit = 4;
// CPU seconds a job may use in any case: a child whose parent is gone ends even when it hangs.
constexpr int32_t kJobCpuSeconds = 900;

// All bytes or false; no SIGPIPE (a peer that is gone is an answer, not the end of this process).
bool SendAll(int fd, const void* data, size_t bytes);
// All bytes or false (the end of the stream or an error).
bool ReadAll(int fd, void* data, size_t bytes);
// The process's address space in bytes; -1 unknown.
int64_t AddressSpaceBytes();
// Caps the address space at `held` plus `extra` bytes (0: no cap of ours), never above the hard
// limit.
void CapAddressSpace(int64_t held, int64_t extra);

}  // namespace childrun
