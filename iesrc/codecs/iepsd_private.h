#pragma once
// What the PSD reader's and writer's topic files share: the read context, channel rows held in
// memory, and the mode and format tables.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "iesrc/codecs/iepsd.h"

struct TPSDHeader {
  int32_t Channels = 0;
  int64_t Rows = 0;
  int64_t Columns = 0;
  int32_t Depth = 0;
  int32_t Mode = 0;
};

struct PSDContext {
  PSDContext(TIEBoundedReader& in, TIOParamsVals& params, const TIEProgressRec& progress)
      : In(in), Params(params), Progress(progress) {}
  TIEBoundedReader& In;
  TIOParamsVals& Params;
  TIEProgressRec Progress;
  TPSDHeader Header;
  std::vector<uint8_t> Palette;  // 768 bytes, or empty
  int32_t TransparentIndex = -1;
  TIEPSDLayerList* Layers = nullptr;
  bool LoadLayers = false;
  TIEBitmap* Work = nullptr;
  bool MergedTransparency = false;
  bool ThumbnailLoaded = false;
  bool ICCLoaded = false;
};

// The format a mode and depth decode into; ieNull when the reader does not decode it.
TIEPixelFormat PSDFormatOf(int32_t mode, int32_t depth);

// The rows of one or more channels, read into memory as one block: where each row's bytes are and
// how they are stored. Rows the data does not hold come out blank and mark the block short.
class TPSDRows {
 public:
  // Takes `length` bytes at the reader's position (in place when the reader holds them) and the
  // rows' byte counts `counts` (compression 1; null for compression 0: rowBytes each).
  TPSDRows(TIEBoundedReader& in, int64_t length, int32_t compression, const uint16_t* counts, int64_t rows,
           int64_t rowBytes);
  // Unpacks row `row` (counted through the whole block) into `out`, rowBytes long.
  void ReadPSDRow(int64_t row, uint8_t* out);
  bool Short() const { return short_.load(std::memory_order_relaxed); }
  int64_t RowBytes() const { return rowBytes_; }

 private:
  std::vector<uint8_t> hold_;
  std::vector<int64_t> offsets_;  // compression 1: where each row starts
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int32_t compression_ = 0;
  const uint16_t* counts_ = nullptr;
  int64_t rowBytes_ = 0;
  std::atomic<bool> short_ = false;  // rows may be read on several threads
};

// One PackBits row: `n` packed bytes into `rowBytes` bytes of `out`, the rest left zero. A header
// byte of -128 is skipped; nothing is written past the row.
void PSDUnpackBits(const uint8_t* p, int64_t n, uint8_t* out, int64_t rowBytes);

// A channel's table of row byte counts (compression 1), bounded by the channel's end `end`.
bool ReadPSDRowCounts(TIEBoundedReader& in, int64_t rows, int64_t end, std::vector<uint16_t>& counts);

// Channel c from the rows of `rows` starting at row `first`, samples of `depth` bits, decoded into
// the bitmap (already allocated at the mode's format): colour channels into their place in each
// pixel, the transparency channel into the alpha channel; channels without a place are left out.
void ReadPSDChannel(PSDContext& ctx, TIEBitmap* bitmap, int32_t c, TPSDRows& rows, int64_t first, int32_t depth);
// A transparency channel decoded whole into the alpha channel: 8-bit samples as they are, 16-bit
// ones by their high byte.
void ReadPSDAlphaRows(TIEBitmap* bitmap, TPSDRows& rows, int64_t first, int32_t depth);

void ReadPSDImageResources(PSDContext& ctx);
void ReadPSDLayers(PSDContext& ctx);
void ReadPSDMerged(PSDContext& ctx, TIEBitmap* bitmap);

// ---------------------------------------------------------------------------------------------
// Writing

struct TPSDModeDepth {
  int32_t Mode = -1;
  int32_t Depth = 0;
};

// The mode a format is written as ({-1, 0} when none) and the format each layer is made into.
TPSDModeDepth PSDModeOf(TIEPixelFormat f);
TIEPixelFormat PSDLayerFormatOf(TPSDModeDepth m);
int32_t PSDColourChannels(TIEPixelFormat f);

// Patches a 32-bit big-endian length at `field` with the bytes from field + 4 to the position.
void PSDPatchLength(TIEStreamWriter& out, int64_t field);

// Channels first .. first + channels - 1 of a bitmap as PackBits rows, channel after channel, with
// their 16-bit byte counts before them; progress after each channel when given. A plane depth of
// 8 or 16 writes the bitmap as one plane of 8-bit samples (an alpha channel, a mask) at that depth.
void WritePSDChannels(TIEStreamWriter& out, TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth,
                      TIEProgressRec* progress);

// Channels packed as WritePSDChannels writes them, held in memory so that they can be written
// more than once. Each row has a slot of its worst-case size (a little over its samples), so that
// rows can be packed on any number of threads.
struct TPSDPackedChannels {
  struct TFree {
    void operator()(uint8_t* block) const;
  };
  int32_t Rows = 0;
  int64_t Slot = 0;             // bytes from one row's slot to the next
  std::vector<uint8_t> Counts;  // 16-bit big-endian byte counts, channel after channel
  std::vector<std::unique_ptr<uint8_t[], TFree>> Data;
  int32_t Channels() const { return static_cast<int32_t>(Data.size()); }
};
TPSDPackedChannels PackPSDChannels(TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth);

// Runs body(row, scratch) for rows 0 .. count - 1: on the row pool, each thread with scratch of
// its own of `scratchBytes`, when every row it touches is plain memory; else on this thread
// (rows of other storage are mapped or converted one at a time).
void PSDEachRow(bool inMemory, int32_t count, size_t scratchBytes,
                const std::function<void(int32_t row, uint8_t* scratch)>& body);
// Packed channels first .. first + channels - 1: their byte counts, then their rows.
void WritePSDPacked(TIEStreamWriter& out, const TPSDPackedChannels& packed, int32_t first, int32_t channels,
                    TIEProgressRec* progress);

void WritePSDImageResources(TIEStreamWriter& out, TIOParamsVals& params, TIEBitmap* bitmap);
// The layer and mask section; `depth` is the file's sample depth.
// The colour channels of the first layer whose bitmap is `merged` are kept in `mergedPacked`.
void WritePSDLayerSection(TIEStreamWriter& out, TIEProgressRec& progress, const std::vector<TIELayer*>& layers,
                          int32_t depth, TIEBitmap* merged, TPSDPackedChannels& mergedPacked);
