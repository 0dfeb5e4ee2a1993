#pragma once
// What the PSD reader's and writer's topic files share: the read context, channel rows held in
// memory, and the mode and format tables.
#include <atomic>
#include <cstdint>
#include <deque>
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
  // The merged image's first channel past its colours is its transparency.
  bool MergedTransparency = false;
  bool ThumbnailLoaded = false;
  bool ICCLoaded = false;
};

// The format a mode, depth and channel count decode into; ieNull when the reader does not decode it.
TIEPixelFormat PSDFormatOf(int32_t mode, int32_t depth, int32_t channels);
// The depth of the samples rows hand out: 32-bit floats come as 16-bit words.
inline int32_t PSDSampleDepth(int32_t depth) { return depth == 32 ? 16 : depth; }
// The colour channels a decoded format takes from the file.
int32_t PSDColoursOf(TIEPixelFormat f);

// The rows of one or more channels, read into memory as one block: where each row's bytes are and
// how they are stored. Rows the data does not hold come out blank and mark the block short.
class TPSDRows {
 public:
  // Takes `length` bytes at the reader's position (in place when the reader holds them) and the
  // rows' byte counts `counts` (compression 1; null for compression 0: rowBytes each). Rows of
  // `floats` hold 32-bit float samples.
  TPSDRows(TIEBoundedReader& in, int64_t length, int32_t compression, const uint16_t* counts, int64_t rows,
           int64_t rowBytes, bool floats = false);
  // Unpacks row `row` (counted through the whole block) into `out`, rowBytes long; float samples
  // then become 16-bit big-endian words at its start.
  void ReadPSDRow(int64_t row, uint8_t* out);
  bool Short() const { return short_.load(std::memory_order_relaxed); }
  int64_t RowBytes() const { return rowBytes_; }

 private:
  std::unique_ptr<uint8_t[]> hold_;
  std::vector<int64_t> offsets_;  // compression 1: where each row starts
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int32_t compression_ = 0;
  const uint16_t* counts_ = nullptr;
  int64_t rowBytes_ = 0;
  bool floats_ = false;
  std::atomic<bool> short_ = false;  // rows may be read on several threads
};

// One PackBits row: `n` packed bytes into `rowBytes` bytes of `out`, the rest left zero. A header
// byte of -128 is skipped; nothing is written past the row.
void PSDUnpackBits(const uint8_t* p, int64_t n, uint8_t* out, int64_t rowBytes);
// `samples` big-endian 32-bit floats in place into 16-bit big-endian words: clamped to 0..1 and
// scaled to 65535, rounded.
void PSDFloatsToWords(uint8_t* row, int64_t samples);
// The fewest bytes `rows` rows of `rowBytes` bytes can come from: raw, or PackBits at its best
// (two bytes for a run of 128) plus each row's 16-bit count; saturated, never overflowing.
int64_t PSDMinimumBytes(int64_t rows, int64_t rowBytes, int32_t compression);

// A channel's table of row byte counts (compression 1), bounded by the channel's end `end`.
bool ReadPSDRowCounts(TIEBoundedReader& in, int64_t rows, int64_t end, std::vector<uint16_t>& counts);

// Layer channel c from the rows of `rows` starting at row `first`, samples of `depth` bits (as
// the rows hand them out), decoded into the bitmap (already allocated at the mode's format):
// colour channels into their place in each pixel, the transparency channel (-1, or the first
// past the colours) into the alpha channel; channels without a place are left out.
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
// The bytes of one channel's row of `width` pixels in the file (the format's sample size).
int64_t PSDChannelRowBytes(TIEPixelFormat f, int64_t width);

// Patches a 32-bit big-endian length at `field` with the bytes from field + 4 to the position.
void PSDPatchLength(TIEStreamWriter& out, int64_t field);

// Channels first .. first + channels - 1 of a bitmap as PackBits rows with their 16-bit byte
// counts. A plane depth of 8 or 16 takes the bitmap as one plane of 8-bit samples (an alpha
// channel, a mask) at that depth. The rows are either packed into blocks, each row in a slot of
// its worst-case size so that any thread can pack it, or only counted: then their places are
// reserved when they are written, and they are packed straight into them at the end.
struct TPSDPackedChannels {
  struct TFree {
    void operator()(uint8_t* block) const;
  };
  TIEBitmap* Source = nullptr;
  bool InMemory = false;  // the source's rows are plain memory
  int32_t First = 0;
  int32_t Count = 0;
  int32_t PlaneDepth = 0;
  int32_t Rows = 0;
  int64_t RowBytes = 0;
  int64_t Slot = 0;             // bytes from one row's slot to the next
  std::vector<uint8_t> Counts;  // 16-bit big-endian byte counts, channel after channel
  bool Counted = false;                                  // rows counted, not packed
  std::vector<std::unique_ptr<uint8_t[], TFree>> Data;  // the packed rows' blocks
  std::vector<std::vector<int64_t>> Places;  // when only counted: per channel, where its rows go
  TIEProgressRec* Progress = nullptr;        // told how the packing into the places goes
  int32_t Channels() const { return Count; }
};
TPSDPackedChannels PackPSDChannels(TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth,
                                   bool countOnly);

// The writer's channel sets. Bound for a memory stream (and read from pictures in memory), rows
// are counted first and packed into the stream by Finish, once every place is known.
class TPSDRowStore {
 public:
  explicit TPSDRowStore(TStream* stream);
  // The set stays valid as long as the store.
  TPSDPackedChannels& Pack(TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth);
  // Channels first .. first + channels - 1 of a set: their byte counts, then their rows (or room
  // for them); progress after each channel when given.
  void Write(TIEStreamWriter& out, TPSDPackedChannels& packed, int32_t first, int32_t channels,
             TIEProgressRec* progress);
  // A set written for the last time: its blocks go (counted rows wait for Finish).
  void Done(TPSDPackedChannels& packed);
  // Every counted row into its places.
  void Finish();

 private:
  TMemoryStream* memory_;
  std::deque<TPSDPackedChannels> sets_;
};

// Runs body(row, scratch) for rows 0 .. count - 1: on the row pool, each thread with scratch of
// its own of `scratchBytes`, when every row it touches is plain memory; else on this thread
// (rows of other storage are mapped or converted one at a time). `done`, when given, hears on
// this thread how many rows are finished.
void PSDEachRow(bool inMemory, int32_t count, size_t scratchBytes,
                const std::function<void(int32_t row, uint8_t* scratch)>& body,
                const std::function<void(int32_t finished)>& done = nullptr);

void WritePSDImageResources(TIEStreamWriter& out, TIOParamsVals& params, TIEBitmap* bitmap);
// The layer and mask section; `depth` is the file's sample depth.
// The colour channels of the first layer whose bitmap is `merged` are pointed to by `mergedPacked`.
void WritePSDLayerSection(TIEStreamWriter& out, TIEProgressRec& progress, TPSDRowStore& store,
                          const std::vector<TIELayer*>& layers, int32_t depth, TIEBitmap* merged,
                          TPSDPackedChannels*& mergedPacked);
