#pragma once
// What the resampling engines share: row tables over a bitmap that stay valid while threads read
// or write them, progress reporting, and the row-parallel loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace resample {

// Every row of a source bitmap as a stable address. Rows of a bitmap held in memory or in a
// TBitmap are used where they are; a bitmap paged from a temporary file hands out one row at a
// time, so its rows are copied.
class SourceRows {
 public:
  explicit SourceRows(TIEBitmap* bitmap);
  const uint8_t* Row(int32_t y) const { return rows_[static_cast<size_t>(y)]; }

 private:
  std::vector<const uint8_t*> rows_;
  std::vector<uint8_t> copy_;
};

// Every row of a destination bitmap as a stable address; rows of a file-paged bitmap are written
// into a block first and go to the file by Flush (or on destruction).
class DestRows {
 public:
  explicit DestRows(TIEBitmap* bitmap);
  ~DestRows() { Flush(); }
  DestRows(const DestRows&) = delete;
  DestRows& operator=(const DestRows&) = delete;
  uint8_t* Row(int32_t y) const { return rows_[static_cast<size_t>(y)]; }
  void Flush();

 private:
  TIEBitmap* bitmap_;
  std::vector<uint8_t*> rows_;
  std::vector<uint8_t> block_;
  bool paged_ = false;
};

// Work buffers are sized in 64 bits and checked before they are asked for: one above this many
// bytes (a picture of millions of rows shrunk with a wide kernel) raises EOutOfMemory instead.
constexpr int64_t kMaxWorkBytes = int64_t{1} << 30;
// count x size as a size_t, or EOutOfMemory saying what needed how much.
size_t WorkBytes(int64_t count, int64_t size, const char* what);

// Calls the progress procedure when there is one.
inline void Report(TIEProgressRec* progress, int64_t percent) {
  if (progress && progress->ProgressProc) progress->ProgressProc(progress->Sender, static_cast<int32_t>(percent));
}

// Reports a value only when it differs from the last one reported.
class ChangedReporter {
 public:
  explicit ChangedReporter(TIEProgressRec* progress) : progress_(progress) {}
  void operator()(int64_t percent) {
    if (percent != last_) {
      last_ = percent;
      Report(progress_, percent);
    }
  }

 private:
  TIEProgressRec* progress_;
  int64_t last_ = -1;
};

// Worker threads of the engines that split rows: PELU_RESAMPLE_THREADS when it holds a positive
// number, else the machine's processor count. Any count gives the same bytes.
int32_t ThreadCount();

// Runs body(row) for rows 0 .. count - 1 on ThreadCount() threads; the calling thread takes part
// and, after each row it finishes, calls done(rows finished so far, across all threads), then
// done(count) once at the end. Rows must be independent of each other.
void ParallelRows(int32_t count, const std::function<void(int32_t row)>& body,
                  const std::function<void(int32_t finished)>& done);

// Instruction sets of the vector forms of the 8-bit kernel passes. The scalar form stays the
// reference; the vector forms give its bytes exactly.
enum class VectorLevel : int32_t { Scalar = 0, Sse41 = 1, Avx2 = 2 };

// The widest set the processor has, at most the ceiling (Avx2 unless lowered).
VectorLevel UsableVectorLevel();

// Lowers (or raises back) the ceiling process-wide, for comparing the forms; returns the old one.
VectorLevel SetVectorCeiling(VectorLevel ceiling);

// One kernel pass over 8-bit samples in the form the vector code reads: for every destination
// pixel a run of consecutive taps (zero weights where the list has none) over a source that is
// mirrored past both ends, weights in chunks of 8 16-bit lanes, and 1/sum for the division.
struct DenseTaps {
  int32_t padLeft = 0;            // mirrored positions before source position 0
  std::vector<int32_t> mirror;    // padded position -> source position
  std::vector<int32_t> first;     // per destination pixel: its first padded position
  std::vector<int32_t> chunk;     // per destination pixel: its first chunk in `weight`
  std::vector<int32_t> chunks;    // per destination pixel: how many chunks
  std::vector<int16_t> weight;
  std::vector<int32_t> limit;     // 255 * sum: totals above it give 255
  std::vector<float> reciprocal;  // 1 / sum
};

// A destination row of the horizontal pass: `source` holds `channels` (1, 3 or 4) bytes per
// pixel; `planes` is scratch the function sizes itself (one per thread).
void HorizontalRowVector(VectorLevel level, int32_t channels, const uint8_t* source, const DenseTaps& taps,
                         uint8_t* out, int32_t outPixels, std::vector<int16_t>& planes, const uint8_t* next = nullptr,
                         size_t nextBytes = 0);

// A destination row of the vertical pass: the weighted sum of rows[index[t]] over `samples`
// bytes, divided by `sum` (its limit and reciprocal as in DenseTaps).
void VerticalRowVector(VectorLevel level, const uint8_t* const* rows, const int32_t* index, const int32_t* weight,
                       int32_t taps, int32_t sum, int32_t limit, float reciprocal, uint8_t* out, int32_t samples);

// Weighted taps of every destination column (or row), stored flat.
struct Contributors {
  std::vector<int32_t> start;  // size + 1 offsets into index and weight
  std::vector<int32_t> index;
  std::vector<int32_t> at;  // each tap's position before mirroring
  std::vector<int32_t> weight;
  std::vector<int64_t> sum;
  int64_t maxAbsSum = 0;
};

// The lists of both passes of a W x H to w x h kernel resampling (built on the row pool).
void BuildContributors(int32_t W, int32_t w, int32_t H, int32_t h, TResampleKernel k, Contributors& cols,
                       Contributors& rows);

// One pass's list with the forms the vector passes read (filled when `vectors`).
struct PassTaps {
  Contributors list;
  bool vectors = false;  // FitsVectors(list)
  DenseTaps dense;       // MakeDense(list, src), for a horizontal pass
  DenseTaps division;    // SetDivision(list), for a vertical pass
};

// The whole horizontal pass of a narrow source (W pixels of `channels` bytes, H rows) into `out`
// (H rows of w pixels): worked column by column over all rows at once, the vertical pass's sums
// run across rows, for sources so narrow that a row holds too few samples to fill the vectors.
// `cols` must fit the vector passes; `division` holds its limits and reciprocals.
void HorizontalColumnsVector(VectorLevel level, int32_t channels, const uint8_t* const* source, int32_t W, int32_t H,
                             const Contributors& cols, const DenseTaps& division, uint8_t* out, int32_t w);

// The list of a src to dst pass, kept from an earlier call with the same sizes and kernel when
// there was one: resampling many small pictures of few sizes (texture cells) evaluates the kernel
// once per size. Null for a list too large to keep; the caller then builds its own.
std::shared_ptr<const PassTaps> KeptPassTaps(int32_t src, int32_t dst, TResampleKernel k);

// Whether the vector passes give this list's bytes: 16-bit weights, 32-bit totals, and sums the
// float division is exact for.
bool FitsVectors(const Contributors& list);

// The division of the vertical vector pass (limits and reciprocals) of the list's sums.
void SetDivision(DenseTaps& dense, const Contributors& list);

// A list (fitting the vector passes) in their dense form over a source of `srcSize` pixels.
DenseTaps MakeDense(const Contributors& list, int32_t srcSize);

// Re-allocates `destination` in `format` at its own size when it has another format. False when
// it is empty or cannot be had.
bool EnsureFormat(TIEBitmap* destination, TIEPixelFormat format);

}  // namespace resample
