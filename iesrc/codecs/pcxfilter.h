#pragma once
// The PCX and DCX codec: run-length coded PCX pictures (1-bit, planar and packed indexed
// layouts, 8-bit palette, 24-bit three-plane) between a stream and a TIEBitmap, and DCX files,
// which hold several PCX pictures behind a table of page offsets. Reader in pcxfilter.cpp, writer
// in pcxfilter_write.cpp, DCX in pcxfilter_dcx.cpp.
#include <cstdint>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/roradirio_params.h"

// Reads the picture at the position; `size` is the number of bytes the caller gives it (never
// more than the stream holds is read). 1 bit in one plane arrives as ie1g (as ie24RGB when the
// header gives two distinct colours other than black and white), every other layout as ie24RGB. Headers the reader cannot decode, and failures, set the abort flag.
void ReadPCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress,
                   int64_t size);

// Writes the bitmap at the position: 1 bit (BitsPerSample 1), 4 or 8 bits through a palette, or
// 24 bits in three planes (BitsPerSample 8, SamplesPerPixel 3), run-length coded with
// PCX_Compression.
void WritePCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// The DCX magic and a table of page offsets, each inside the stream; the position is restored.
bool IsDCXStream(TStream* stream);
// Reads page DCX_ImageIndex (clamped to the pages there are).
void ReadDCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);
// Inserts the bitmap as page DCX_ImageIndex (appended past the last page) into the DCX that the
// stream holds (an empty stream starts one) and rewrites the stream, only when the new DCX was
// built without an abort.
void WriteDCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// ---------------------------------------------------------------------------------------------
// Line coders

// Where a run-length decoder stands between lines: the rest of a run cut at a line's end.
struct TPCXRunState {
  int32_t Left = 0;
  uint8_t Value = 0;
};

// Fills `count` bytes of `line` from data[pos..size): raw bytes, or run-length packets that first
// complete a run left from the line before; a run passing the line's end is cut and its rest kept.
// Data ending early leaves zeros.
void DecodePCXLine(const uint8_t* data, int64_t size, int64_t& pos, uint8_t* line, int32_t count, bool runLength,
                   TPCXRunState& state);
// The run-length part of it, for data that comes in pieces: fills line[filled..count) and tells
// how far it got; a count byte whose value is not in data[pos..size) is left for the next piece.
int32_t DecodePCXRuns(const uint8_t* data, int64_t size, int64_t& pos, uint8_t* line, int32_t filled, int32_t count,
                      TPCXRunState& state);

// Appends `count` samples run-length coded: runs of up to 63 and single samples of 192 or more as
// a count byte and the sample, other single samples as themselves; a zero byte when count is odd.
void EncodePCXLine(const uint8_t* samples, int32_t count, std::vector<uint8_t>& out);
