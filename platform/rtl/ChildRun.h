#pragma once
// Work done in a short-lived child process, so that a library which aborts, faults or hangs on
// hostile input ends the child only: the caller learns how the child ended and goes on.
//
// The child is a fork of the caller, which may have other threads (Qt, the row pool). Between
// the fork and its end the child therefore does only what is safe there: it calls the library
// (glibc's malloc is safe after fork), writes into a ring of shared slots mapped before the
// fork, talks over its socket and leaves with _exit. Its bytes reach the parent as one stream
// through the ring; the parent waits for them with a time limit and kills a child that hangs.
// The child's address space is capped, its core dumps are off, its standard output and error go
// to the parent (the last lines name what stopped it), and it keeps no other descriptor.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class TChildEnd : uint8_t {
  NotStarted,
  Running,
  Done,       // the work returned true and every byte was handed over
  Failed,     // the work returned false, threw, or the child exited on its own
  Signalled,  // ended by a signal (an abort, a fault)
  TimedOut,   // killed at the time limit
  Stopped,    // killed by Stop: the parent wanted no more
};

struct TChildLimits {
  // Address space the child may take beyond what it inherits from the parent; 0: no cap.
  int64_t MemoryBytes = int64_t{256} << 20;
  // From Start until the child has ended; ExtendTime gives more.
  int32_t TimeoutMs = 10000;
};

class TChildRun {
 public:
  // The ring: `slots` blocks of `slotBytes` each, shared with the child.
  explicit TChildRun(int32_t slots = 4, size_t slotBytes = size_t{1} << 20);
  // Kills a child that still runs and waits for it.
  ~TChildRun();
  TChildRun(const TChildRun&) = delete;
  TChildRun& operator=(const TChildRun&) = delete;

  // Forks. The child runs work(*this) and exits: 0 once the work returned true and its bytes are
  // handed over, 1 when it returned false, 2 when it threw. False when no child could be made
  // (Reason tells why); a run starts once.
  bool Start(const std::function<bool(TChildRun&)>& work, const TChildLimits& limits);

  // --- In the child
  // Appends bytes to the stream; waits while every slot is full. False when the parent is gone.
  bool Send(const void* data, size_t bytes);
  // Hands the bytes sent so far over now, not when their slot is full.
  bool Flush();
  // A new cap on the address space beyond what the child inherited (0: none).
  void SetMemoryLimit(int64_t bytes);

  // --- In the parent
  // Fills `bytes` from the stream. False when the stream ended first (the work is over, the
  // child ended or the time ran out); End and Reason then tell how the child ended.
  bool Receive(void* data, size_t bytes);
  // Waits for the end, dropping bytes not received; how the child ended.
  TChildEnd Finish();
  // Kills the child now: nothing more is wanted from it.
  void Stop();
  // Moves the time limit to `ms` from now.
  void ExtendTime(int32_t ms);

  TChildEnd End() const { return end_; }
  // How the child ended in words ("ended by signal 6 (Aborted)", "took longer than 10 s"),
  // followed by the last line it wrote when there is one.
  std::string Reason() const;
  // The end of what the child wrote to its standard output and error (the last 4 KB).
  const std::string& Output() const { return output_; }

 private:
  bool Running() const { return pid_ > 0; }
  uint8_t* Slot(int32_t index) const { return ring_ + static_cast<size_t>(index) * slotBytes_; }
  [[noreturn]] void RunChild(const std::function<bool(TChildRun&)>& work);
  bool PostSlot();
  bool WaitMessage(uint32_t& message);
  void DrainOutput(bool wait);
  void Reap(TChildEnd kill);
  void CloseParentEnds();

  int32_t slots_;
  size_t slotBytes_;
  uint8_t* ring_ = nullptr;
  size_t ringBytes_ = 0;
  pid_t pid_ = -1;
  int socket_ = -1;  // this side's end of the socket pair
  int output_fd_ = -1;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point deadline_{};
  TChildEnd end_ = TChildEnd::NotStarted;
  std::string startError_;
  std::string output_;
  int status_ = 0;
  bool finished_ = false;  // the child said its work is over
  // The stream's position: slot in use, bytes in it and the bytes of it already taken.
  int32_t slot_ = 0;
  size_t filled_ = 0;
  size_t taken_ = 0;
  bool holding_ = false;
  int32_t inFlight_ = 0;  // child: slots posted and not yet given back
  uint8_t message_[4] = {};
  int32_t messageBytes_ = 0;
  int64_t inheritedBytes_ = 0;
};
