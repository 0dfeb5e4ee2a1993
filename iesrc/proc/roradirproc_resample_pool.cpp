// The worker pool behind ParallelRows: threads started once and kept, rows handed out in equal
// chunks, the calling thread working beside them.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace resample {

namespace {

// How long a thread looks for work (or a caller for its helpers) before it sleeps: about a
// tenth of a millisecond, so that the passes of one resize, which follow each other closely,
// find the threads awake instead of waiting for the scheduler to wake them.
constexpr int kSpins = 4096;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// One call's rows. Chunks go to whoever asks next, so a thread slowed by other work on the
// machine takes fewer of them.
struct TRowJob {
  const std::function<void(int32_t row)>* Body = nullptr;
  int32_t Count = 0;
  int32_t Chunk = 1;
  int32_t Helpers = 0;  // pool threads that take part
  std::atomic<int32_t> Next{0};
  std::atomic<int32_t> Finished{0};
  std::atomic<bool> Failed{false};
  std::mutex ErrorLock;
  std::exception_ptr Error;

  // Runs chunks until none is left; rows done by this call.
  template <class AfterChunk>
  void Work(AfterChunk&& after) {
    for (;;) {
      const int32_t first = Next.fetch_add(Chunk, std::memory_order_relaxed);
      if (first >= Count || Failed.load(std::memory_order_relaxed)) return;
      const int32_t last = std::min(Count, first + Chunk);
      try {
        for (int32_t y = first; y < last; ++y) (*Body)(y);
      } catch (...) {
        std::lock_guard<std::mutex> lock(ErrorLock);
        if (!Error) Error = std::current_exception();
        Failed = true;
        return;
      }
      after(Finished.fetch_add(last - first, std::memory_order_acq_rel) + (last - first));
    }
  }
};

class TRowPool {
 public:
  // False when another call holds the pool (the caller then runs without it).
  bool Run(TRowJob& job, const std::function<void(int32_t finished)>& done) {
    std::unique_lock<std::mutex> use(useLock_, std::try_to_lock);
    if (!use.owns_lock()) return false;
    Grow(job.Helpers);
    {
      std::lock_guard<std::mutex> lock(lock_);
      job_ = &job;
      pending_ = job.Helpers;
      ++generation_;
    }
    wake_.notify_all();
    job.Work([&](int32_t finished) {
      if (done) done(finished);
    });
    for (int spin = 0; spin < kSpins && pending_.load(std::memory_order_acquire) != 0; ++spin) Pause();
    std::unique_lock<std::mutex> lock(lock_);
    idle_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
    return true;
  }

 private:
  void Grow(int32_t helpers) {
    while (static_cast<int32_t>(threads_.size()) < helpers) {
      const int32_t index = static_cast<int32_t>(threads_.size());
      threads_.emplace_back([this, index] { Serve(index); });
      threads_.back().detach();
    }
  }

  void Serve(int32_t index) {
    uint64_t seen = 0;
    for (;;) {
      TRowJob* job = nullptr;
      for (int spin = 0; spin < kSpins && generation_.load(std::memory_order_acquire) == seen; ++spin) Pause();
      {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (!job_ || index >= job_->Helpers) continue;
        job = job_;
      }
      job->Work([](int32_t) {});
      std::lock_guard<std::mutex> lock(lock_);
      if (--pending_ == 0) idle_.notify_one();
    }
  }

  std::mutex useLock_;
  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::vector<std::thread> threads_;
  TRowJob* job_ = nullptr;
  // Changed under lock_; read without it only while spinning.
  std::atomic<int32_t> pending_{0};
  std::atomic<uint64_t> generation_{0};
};

// Kept for the life of the process: its threads wait on it until exit. A child of fork has
// none of the threads: it starts a pool of its own.
TRowPool* g_pool = nullptr;

TRowPool& Pool() {
  static const bool once = [] {
    g_pool = new TRowPool;
    ::pthread_atfork(nullptr, nullptr, [] { g_pool = new TRowPool; });
    return true;
  }();
  (void)once;
  return *g_pool;
}

}  // namespace

void ParallelRows(int32_t count, const std::function<void(int32_t row)>& body,
                  const std::function<void(int32_t finished)>& done) {
  // Small pictures (texture cells are 16 to 128 rows) run on the caller's thread.
  constexpr int32_t kMinParallelRows = 256;
  const int32_t threads = count < kMinParallelRows ? 1 : std::min(ThreadCount(), std::max(count / 4, 1));
  if (threads <= 1) {
    for (int32_t y = 0; y < count; ++y) {
      body(y);
      if (done) done(y + 1);
    }
    return;
  }
  TRowJob job;
  job.Body = &body;
  job.Count = count;
  // Eight chunks per thread: equal shares, yet enough of them to even out a slow thread.
  job.Chunk = std::max(1, (count + threads * 8 - 1) / (threads * 8));
  job.Helpers = threads - 1;
  if (!Pool().Run(job, done)) {
    // The pool is busy with another caller: threads of this call's own.
    std::vector<std::thread> own;
    own.reserve(static_cast<size_t>(job.Helpers));
    for (int32_t t = 0; t < job.Helpers; ++t) own.emplace_back([&] { job.Work([](int32_t) {}); });
    job.Work([&](int32_t finished) {
      if (done) done(finished);
    });
    for (auto& t : own) t.join();
  }
  if (job.Error) std::rethrow_exception(job.Error);
  if (done) done(count);
}

}  // namespace resample
