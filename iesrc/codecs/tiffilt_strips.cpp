// TIFF strips and tiles: each one's bytes fetched within the stream, decompressed row by row,
// the predictor undone, samples unpacked or scaled, then stored.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

// The bytes of a strip or tile where they lie.
struct TBlock {
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
};

// The bytes of strip or tile `index`, cut to what the stream holds, into the page's buffer of
// plane `plane`.
TBlock ReadBlock(const TIFFDirectoryReader& r, const TTIFFVars& v, const std::vector<int64_t>& offsets,
                 const std::vector<int64_t>& counts, size_t index, int64_t plain, TTIFFBlockWork& work,
                 size_t plane = 0) {
  // TIFFBlockSize has already cut the size to what the stream holds, so zero or less means the
  // index has no offset or the offset lies outside the stream; the block is then empty.
  const int64_t size = TIFFBlockSize(r, v, offsets, counts, index, plain);
  if (size <= 0) return {};
  uint8_t* data = work.Bytes(plane, size);
  // A short read also gives an empty block, never part of one.
  if (!r.ReadAt(offsets[index], data, size)) return {};
  return {data, size};
}

// A JPEG block through the page's decompressor, or else through one of its own.
void StoreJPEGBlock(const TTIFFVars& v, TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows,
                    const TBlock& block, TIEProgressRec& progress, bool ownProgress, TTIFFBlockWork& work) {
  // The page's only block reports its rows as a JPEG file does: that takes the plain route.
  if (!ownProgress) {
    // The decompressor is made at the first JPEG block and kept in the work for every later strip
    // or tile of the page.
    if (!work.JPEG) work.JPEG = std::make_unique<TTIFFJPEGBlocks>(v);
    if (work.JPEG->Store(bitmap, x, y, width, rows, block.Data, block.Size, progress)) return;
  }
  // Reached for a page of one strip, or when the shared decompressor does not store the block.
  StoreTIFFJPEG(v, bitmap, x, y, width, rows, block.Data, block.Size, progress, ownProgress);
}

// Samples of 2 to 7 bits (and palette indexes of 1 bit) one per byte, most significant first.
bool Unpacks(const TTIFFVars& v) {
  // Eight bits or more, and 1-bit samples that are not palette indexes, go to StoreTIFFRow packed
  // as they are.
  return v.BitsPerSample < 8 && (v.BitsPerSample > 1 || v.Photometric == 3);
}
// Each sample reads two bytes, so that one crossing a byte boundary is whole; callers therefore
// leave bytes past the row. With 4 bits, sample 1 is at bit 4 and byte 0, and the shift is 16 - 4
// - 4 = 8, which gives the low nibble of the first byte.
void Unpack(const uint8_t* packed, uint8_t* out, int64_t count, int32_t bits) {
  const uint32_t mask = (1u << bits) - 1;
  int64_t bit = 0;
  for (int64_t i = 0; i < count; ++i, bit += bits) {
    const int64_t byte = bit >> 3;
    const uint32_t word = uint32_t{packed[byte]} << 8 | packed[byte + 1];
    out[i] = static_cast<uint8_t>((word >> (16 - bits - (bit & 7))) & mask);
  }
}

// Subsampled YCbCr: a row of blocks covers `vs` pixel rows; it becomes those rows of Y, Cb, Cr.
void ExpandYCbCrBlocks(const uint8_t* blocks, int32_t width, int32_t hs, int32_t vs, int32_t line, uint8_t* out) {
  // Each block holds hs*vs luma samples, row by row, then one Cb and one Cr shared by them all.
  // With hs 2, vs 2 and width 5 there are 3 blocks of 6 bytes; pixel 4 is block 2, column 0, with
  // luma at u[line*2] and chroma at u[4] and u[5].
  const int64_t across = (int64_t{width} + hs - 1) / hs;
  const int32_t unit = hs * vs + 2;
  for (int64_t b = 0; b < across; ++b) {
    const uint8_t* u = blocks + b * unit;
    for (int32_t i = 0; i < hs; ++i) {
      const int64_t x = b * hs + i;
      // The last block can reach past the width; its extra columns are dropped.
      if (x >= width) break;
      uint8_t* p = out + int64_t{x} * 3;
      // Output is 3 bytes a pixel in the order Y, Cb, Cr.
      p[0] = u[line * hs + i];
      p[1] = u[hs * vs];
      p[2] = u[hs * vs + 1];
    }
  }
}

// 8-bit RGB with the horizontal predictor, into a 24-bit bitmap: the sums go straight into the
// bitmap's B, G, R order, one pass instead of undoing the predictor and then storing.
bool StoresPredictedRGB(const TTIFFVars& v, TIEBitmap* bitmap) {
  const uint16_t c = v.Compression;
  // Codes 5, 8 and 32946 are the LZW and Deflate codes, the same ones that UndoTIFFPredictor
  // accepts.
  return v.Predictor == 2 && (c == 5 || c == 8 || c == 32946) && v.Photometric == 2 && v.SamplesPerPixel == 3 &&
         v.BitsPerSample == 8 && bitmap->PixelFormat() == ie24RGB;
}

void StorePredictedRGBRow(TIEBitmap* bitmap, int32_t y, int32_t x, const uint8_t* row, int32_t width) {
  // Rows off the bitmap are skipped, and a tile that runs past the right edge is cut there.
  if (y < 0 || y >= bitmap->Height() || x >= bitmap->Width() || width <= 0) return;
  const int32_t n = std::min(width, bitmap->Width() - x);
  uint8_t* d = static_cast<uint8_t*>(bitmap->GetScanLine(y)) + 3 * int64_t{x};
  // The running sums start at zero, so the first pixel is stored as its own bytes, as the
  // predictor leaves it.
  uint8_t r = 0, g = 0, b = 0;
  for (int32_t i = 0; i < n; ++i, d += 3, row += 3) {
    // The file gives R, G, B, but the bitmap row takes B, G, R, so the sum of the first sample
    // goes to byte 2.
    d[2] = r = static_cast<uint8_t>(r + row[0]);
    d[1] = g = static_cast<uint8_t>(g + row[1]);
    d[0] = b = static_cast<uint8_t>(b + row[2]);
  }
}

bool Subsampled(const TTIFFVars& v) {
  // Code 7 blocks are left out here, and 1x1 subsampling is stored like any interleaved data.
  return v.Photometric == 6 && v.Compression != 7 && (v.YCbCrSubsampling[0] != 1 || v.YCbCrSubsampling[1] != 1);
}

bool IsSGILog(const TTIFFVars& v) { return v.Photometric == kTIFFLogL || v.Photometric == kTIFFLogLuv; }

// ThunderScan rows are read as libtiff reads them, into one buffer for every strip of the page:
// pixels a row's codes leave unset keep what the block before had there (zero at first), and
// after a row whose codes do not make the width the rest of the block keeps it all.
void StoreThunderScanRows(const TTIFFVars& v, TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows,
                          const TBlock& data, int64_t length, TIEProgressRec& progress, bool rowProgress,
                          TTIFFBlockWork& work) {
  // Room past the last row for unpacking, which reads a byte ahead.
  const size_t held = static_cast<size_t>(length) * static_cast<size_t>(rows) + 8;
  // The buffer only grows, so its rows stay from one strip to the next; this is what lets unset
  // pixels keep the block before's values.
  if (work.HeldRows.size() < held) work.HeldRows.resize(held, 0);
  // Slot 1 holds one byte per pixel for the 4-bit values after unpacking.
  uint8_t* unpacked = work.ZeroRow(1, static_cast<size_t>(width));
  int64_t consumed = 0;
  bool whole = true;
  for (int32_t r = 0; r < rows && !IEAborted(progress); ++r) {
    uint8_t* row = work.HeldRows.data() + length * r;
    // Once a row fails, no later row of this block is decoded; those rows are stored from what the
    // held buffer already has.
    if (whole) whole = DecodeThunderScanRow(data.Data, data.Size, consumed, row, width);
    // ThunderScan pixels are 4 bits, and each becomes one byte before storing.
    Unpack(row, unpacked, width, 4);
    StoreTIFFRow(v, bitmap, y + r, x, unpacked, width);
    if (rowProgress) IEProgressRow(progress);
  }
}

// Rows of one contiguous strip or tile, stored from pixel (x, y).
void StoreBlockRows(const TTIFFVars& v, TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows,
                    const TBlock& data, TIEProgressRec& progress, bool rowProgress, TTIFFBlockWork& work) {
  const int32_t s = v.SamplesPerPixel, b = v.BitsPerSample;
  const int64_t size = data.Size;
  if (Subsampled(v)) {
    // The factors are clamped to 1..4, so no entry can make blocks of zero or unbounded size.
    const int32_t hs = std::clamp(v.YCbCrSubsampling[0], 1, 4), vs = std::clamp(v.YCbCrSubsampling[1], 1, 4);
    // A decoded row is one row of blocks: width 5 with hs 2 and vs 2 gives 3 blocks of 2*2+2
    // bytes, which is 18 bytes.
    const int64_t length = (int64_t{width} + hs - 1) / hs * (hs * vs + 2);
    // Rounding up gives a strip whose rows are not a multiple of vs its last row of blocks: rows 7
    // and vs 2 give 4.
    const int32_t blockRows = static_cast<int32_t>((int64_t{rows} + vs - 1) / vs);
    TTIFFRowDecoder decoder(v, data.Data, size, length, width, &work, blockRows);
    uint8_t* blocks = work.ZeroRow(0, static_cast<size_t>(length) + 2);
    uint8_t* row = work.ZeroRow(1, static_cast<size_t>(width) * 3 + 2);
    for (int32_t br = 0; br < blockRows && !IEAborted(progress); ++br) {
      if (!decoder.Next(blocks)) return IEFail(progress, "tiff strip data is damaged");
      for (int32_t line = 0; line < vs && int64_t{br} * vs + line < rows; ++line) {
        ExpandYCbCrBlocks(blocks, width, hs, vs, line, row);
        StoreTIFFRow(v, bitmap, y + br * vs + line, x, row, width);
        if (rowProgress) IEProgressRow(progress);
      }
    }
    return;
  }
  // A negative length from TIFFRowLength is taken as a row too long to hold.
  const int64_t length = TIFFRowLength(v, width, s);
  if (length < 0) return IEFail(progress, "tiff rows are too long");
  // Code 32809 (ThunderScan) keeps its rows across strips, so it takes its own path.
  if (v.Compression == 32809) {
    return StoreThunderScanRows(v, bitmap, x, y, width, rows, data, length, progress, rowProgress, work);
  }
  TTIFFRowDecoder decoder(v, data.Data, size, length, width, &work, rows);
  // Room past the row for unpacking, which reads a byte ahead.
  uint8_t* row = work.ZeroRow(0, static_cast<size_t>(length) + 8);
  if (IsSGILog(v)) {
    const bool grey = v.Photometric == kTIFFLogL;
    std::vector<uint32_t> pixels(static_cast<size_t>(width));
    std::vector<uint8_t> colour(static_cast<size_t>(width) * 3);
    for (int32_t r = 0; r < rows && !IEAborted(progress); ++r) {
      decoder.Next(row);
      // The row's bytes are copied into 32-bit storage, one value per pixel, for conversions that
      // take a uint32_t array.
      std::memcpy(pixels.data(), row, pixels.size() * sizeof(uint32_t));
      if (grey) {
        SGILogToGrey(pixels.data(), width, colour.data());
      } else if (v.Compression == 34677) {
        SGILogLuv24ToRGB(pixels.data(), width, colour.data());
      } else {
        SGILogLuvToRGB(pixels.data(), width, colour.data());
      }
      // Log data becomes 8-bit samples, stored as one-sample grey (photometric 1) or three-sample
      // RGB (photometric 2).
      StoreTIFFRowAs(v, grey ? 1 : 2, grey ? 1 : 3, 8, bitmap, y + r, x, colour.data(), width);
      if (rowProgress) IEProgressRow(progress);
    }
    return;
  }
  std::unique_ptr<TTIFFSampleRow> scaled;
  // When samples need scaling, TTIFFSampleRow takes each row and stores it, and no unpack buffer
  // is made.
  if (TIFFNeedsSampleScaling(v)) scaled = std::make_unique<TTIFFSampleRow>(v, width);
  // A size of zero is asked when rows are not unpacked.
  uint8_t* unpacked = work.ZeroRow(1, !scaled && Unpacks(v) ? static_cast<size_t>(s) * width : 0);
  const bool predictedRGB = StoresPredictedRGB(v, bitmap);
  for (int32_t r = 0; r < rows && !IEAborted(progress); ++r) {
    // The pointer returned is what is used from here on, not `row`; null ends the page as damaged.
    uint8_t* stored = decoder.NextInPlace(row);
    if (!stored) return IEFail(progress, "tiff strip data is damaged");
    if (predictedRGB) {
      // The predictor sums are made while storing, so UndoTIFFPredictor is skipped for these rows.
      StorePredictedRGBRow(bitmap, y + r, x, stored, width);
      if (rowProgress) IEProgressRow(progress);
      continue;
    }
    // Undone for all samples of the row at once; it does nothing for codes other than 5, 8 and
    // 32946.
    UndoTIFFPredictor(v, stored, width, s);
    if (scaled) {
      scaled->Take(stored);
      scaled->Store(bitmap, y + r, x);
    } else {
      if (Unpacks(v)) {
        // The count is samples times pixels, so each sample of a pixel gets its own byte.
        Unpack(stored, unpacked, int64_t{s} * width, b);
        stored = unpacked;
      }
      StoreTIFFRow(v, bitmap, y + r, x, stored, width);
    }
    if (rowProgress) IEProgressRow(progress);
  }
}

// One strip or tile of each plane, interleaved row by row into contiguous pixels at (x, y).
void StorePlanarRows(const TTIFFVars& v, TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows,
                     const std::vector<TBlock>& planes, TIEProgressRec& progress, bool rowProgress,
                     TTIFFBlockWork& work) {
  const int32_t s = v.SamplesPerPixel;
  // A plane's row holds one sample per pixel.
  const int64_t length = TIFFRowLength(v, width, 1);
  if (length < 0) return IEFail(progress, "tiff rows are too long");
  std::vector<std::unique_ptr<TTIFFRowDecoder>> decoders;
  for (const auto& plane : planes) {
    // One decoder per plane, each walking its own block, so the planes advance in step, row by
    // row.
    decoders.push_back(std::make_unique<TTIFFRowDecoder>(v, plane.Data, plane.Size, length, width));
  }
  std::unique_ptr<TTIFFSampleRow> scaled;
  if (TIFFNeedsSampleScaling(v)) scaled = std::make_unique<TTIFFSampleRow>(v, width);
  const int32_t bytes = v.BitsPerSample / 8;
  uint8_t* planeRow = work.ZeroRow(0, static_cast<size_t>(length) + 8);
  uint8_t* row = work.ZeroRow(1, scaled ? 0 : static_cast<size_t>(length) * s + 8);
  for (int32_t r = 0; r < rows && !IEAborted(progress); ++r) {
    for (int32_t c = 0; c < s; ++c) {
      // A plane that runs short fails the whole page.
      if (!decoders[c]->Next(planeRow)) return IEFail(progress, "tiff strip data is damaged");
      // The predictor works on each plane alone, with one sample per pixel.
      UndoTIFFPredictor(v, planeRow, width, 1);
      if (scaled) {
        // The scaled row gathers the planes one at a time and is stored once all are taken.
        scaled->Take(planeRow, c);
        continue;
      }
      for (int32_t px = 0; px < width; ++px) {
        // Sample c of pixel px goes to (px*s + c)*bytes: with 3 samples of 2 bytes, pixel 1,
        // sample 2 lands at byte 10.
        std::memcpy(&row[(int64_t{px} * s + c) * bytes], &planeRow[int64_t{px} * bytes], bytes);
      }
    }
    if (scaled) {
      scaled->Store(bitmap, y + r, x);
    } else {
      StoreTIFFRow(v, bitmap, y + r, x, row, width);
    }
    if (rowProgress) IEProgressRow(progress);
  }
}

}  // namespace

void UndoTIFFPredictor(const TTIFFVars& v, uint8_t* row, int32_t width, int32_t samples) {
  const uint16_t c = v.Compression;
  // Only LZW (5) and Deflate (8, 32946) rows have their predictor undone here; any other code
  // leaves the row untouched.
  if (!(c == 5 || c == 8 || c == 32946)) return;
  const int64_t count = int64_t{width} * samples;
  // The floating-point predictor is undone only for SampleFormat 3.
  if (v.Predictor == 3 && v.SampleFormat == 3) {
    // Each value's bytes were spread over byte planes, most significant first, then differenced
    // across the row with a step of one pixel.
    const int32_t bytes = v.BitsPerSample / 8;
    const int64_t total = count * bytes;
    // The differencing is undone over all bytes, with a step of `samples` bytes, before the byte
    // planes are put back together.
    for (int64_t i = samples; i < total; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
    std::vector<uint8_t> planes(row, row + total);
    for (int64_t k = 0; k < count; ++k) {
      for (int32_t j = 0; j < bytes; ++j) {
        // Byte j of value k sits at j*count + k in the planes. With 4 bytes and 2 values, value
        // 1's top byte is planes[1], and it goes to row[7] in a little-endian file or row[4] in a
        // big-endian one.
        row[k * bytes + (v.LittleEndian ? bytes - 1 - j : j)] = planes[static_cast<size_t>(j * count + k)];
      }
    }
    return;
  }
  // Any predictor other than 2 and 3 leaves the row as it is.
  if (v.Predictor != 2) return;
  if (v.BitsPerSample == 8 && samples == 3) {
    // For 3 samples of 8 bits, the three running sums are kept in variables instead of reading
    // back the pixel before.
    uint8_t r = row[0], g = row[1], b = row[2];
    for (int64_t i = 3; i < count; i += 3) {
      row[i] = r = static_cast<uint8_t>(row[i] + r);
      row[i + 1] = g = static_cast<uint8_t>(row[i + 1] + g);
      row[i + 2] = b = static_cast<uint8_t>(row[i + 2] + b);
    }
  } else if (v.BitsPerSample == 8) {
    // Each sample adds the same sample of the pixel before it, wrapping at 256.
    for (int64_t i = samples; i < count; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
  } else if (v.BitsPerSample == 16) {
    // `hi` indexes the more significant byte of each 16-bit sample in file order: byte 1 in a
    // little-endian file.
    const int hi = v.LittleEndian ? 1 : 0, lo = 1 - hi;
    for (int64_t i = samples; i < count; ++i) {
      uint8_t* p = row + 2 * i;
      const uint8_t* q = row + 2 * (i - samples);
      // The sum wraps at 65536, matching differences taken modulo 2^16.
      const uint16_t sum = static_cast<uint16_t>((p[hi] << 8 | p[lo]) + (q[hi] << 8 | q[lo]));
      p[hi] = static_cast<uint8_t>(sum >> 8);
      p[lo] = static_cast<uint8_t>(sum);
    }
  } else if (v.BitsPerSample == 32) {
    // Each 32-bit sample is read in file byte order, added with wrap, and written back in that
    // order; sample sizes other than 8, 16 and 32 are left alone.
    for (int64_t i = samples; i < count; ++i) {
      uint8_t* p = row + 4 * i;
      const uint8_t* q = row + 4 * (i - samples);
      uint32_t a = 0, d = 0;
      for (int k = 0; k < 4; ++k) {
        const int at = v.LittleEndian ? 3 - k : k;
        a = a << 8 | p[at];
        d = d << 8 | q[at];
      }
      const uint32_t sum = a + d;
      for (int k = 0; k < 4; ++k) p[v.LittleEndian ? k : 3 - k] = static_cast<uint8_t>(sum >> (8 * k));
    }
  }
}

int64_t TIFFBlockSize(const TIFFDirectoryReader& r, const TTIFFVars& v, const std::vector<int64_t>& offsets,
                      const std::vector<int64_t>& counts, size_t index, int64_t plain) {
  // Returns 0 for a missing offset or one outside the stream, which callers take as an empty
  // block.
  if (index >= offsets.size()) return 0;
  // Offsets are counted from r.Base, where the TIFF starts inside the stream.
  const int64_t at = offsets[index] + r.Base;
  if (offsets[index] < 0 || at < 0 || at >= r.Size) return 0;
  const int64_t rest = r.Size - at;
  // Uncompressed blocks take the computed size `plain`, not the count, cut to the stream: with
  // Size 1000, at 900 and plain 300, the block is 100 bytes.
  if (v.Compression == 1 && plain > 0) return std::min(plain, rest);
  const int64_t size = index < counts.size() ? counts[index] : 0;
  // A missing, zero, negative or too large count gives everything up to the end of the stream.
  return size <= 0 || size > rest ? rest : size;
}

void DecodeTIFFStrips(const TIFFDirectoryReader& r, TTIFFVars& v, TIEBitmap* bitmap, TIEProgressRec& progress) {
  // Progress is counted in rows of the page.
  IEProgressStart(progress, v.Height);
  const int32_t perStrip = static_cast<int32_t>(v.RowsPerStrip);
  const bool planar = v.PlanarConfig == 2 && v.SamplesPerPixel > 1;
  // The row length times a strip's rows gives the uncompressed strip size passed to TIFFBlockSize.
  const int64_t row = TIFFRowLength(v, v.Width, planar ? 1 : v.SamplesPerPixel);
  TTIFFBlockWork work;
  if (planar) {
    // Planar offsets list each strip of plane 0, then of plane 1 and so on: with 3 samples and 12
    // offsets there are 4 per plane, and strip 1 of plane 2 is index 9.
    const size_t perPlane = v.StripOffsets.size() / v.SamplesPerPixel;
    int32_t y = 0;
    // The loop stops at the page's height even if more strips are listed, and the last strip gets
    // only the rows left.
    for (size_t a = 0; a < perPlane && y < v.Height && !IEAborted(progress); ++a, y += perStrip) {
      const int32_t rows = std::min(perStrip, v.Height - y);
      std::vector<TBlock> planes;
      for (int32_t c = 0; c < v.SamplesPerPixel; ++c) {
        // Each plane reads into its own buffer slot, so the blocks of all planes are held at once.
        planes.push_back(ReadBlock(r, v, v.StripOffsets, v.StripByteCounts, c * perPlane + a, IECheckedMul(row, rows),
                                   work, static_cast<size_t>(c)));
      }
      StorePlanarRows(v, bitmap, 0, y, v.Width, rows, planes, progress, true, work);
    }
    return;
  }
  // A single JPEG strip reports its own rows; otherwise each JPEG strip counts one step once
  // stored.
  const bool oneStrip = v.StripOffsets.size() == 1;
  int32_t y = 0;
  for (size_t i = 0; i < v.StripOffsets.size() && y < v.Height && !IEAborted(progress); ++i, y += perStrip) {
    const int32_t rows = std::min(perStrip, v.Height - y);
    const TBlock data = ReadBlock(r, v, v.StripOffsets, v.StripByteCounts, i, IECheckedMul(row, rows), work);
    if (v.Compression == 7) {
      StoreJPEGBlock(v, bitmap, 0, y, v.Width, rows, data, progress, oneStrip, work);
      if (!oneStrip) IEProgressRow(progress);
    } else {
      // Other codes report each row as it is stored.
      StoreBlockRows(v, bitmap, 0, y, v.Width, rows, data, progress, true, work);
    }
  }
}

void DecodeTIFFTiles(const TIFFDirectoryReader& r, TTIFFVars& v, TIEBitmap* bitmap, TIEProgressRec& progress) {
  const bool planar = v.PlanarConfig == 2 && v.SamplesPerPixel > 1;
  // Planar JPEG tiles are refused before anything is read.
  if (planar && v.Compression == 7) return IEFail(progress, "tiff planar JPEG tiles are not supported");
  if (v.TileWidth < 1 || v.TileLength < 1) return IEFail(progress, "tiff tile has no pixels");
  if (!IECheckImageSize("tiff", v.TileWidth, v.TileLength, 0, r.Size, progress)) return;
  // When TIFF_GetTile picks a tile, `across` is 1 and that tile is stored at (0, 0). Otherwise
  // tiles fill the page left to right, then top to bottom: width 1000 and tile width 256 give 4
  // across, so tile 5 is at x 256 and one tile length down.
  const int64_t across = (int64_t{v.Params->TIFF_GetTile >= 0 ? v.TileWidth : v.Width} + v.TileWidth - 1) / v.TileWidth;
  const size_t first = v.Params->TIFF_GetTile >= 0 ? static_cast<size_t>(v.Params->TIFF_GetTile) : 0;
  // A planar page lists every tile of the first plane, then of the second ...
  const size_t perPlane = planar ? v.TileOffsets.size() / v.SamplesPerPixel : v.TileOffsets.size();
  // This is the uncompressed size of one tile, which TIFFBlockSize uses for code 1.
  const int64_t plain = IECheckedMul(TIFFRowLength(v, v.TileWidth, planar ? 1 : v.SamplesPerPixel), v.TileLength);
  // Progress counts tiles, one step each; tile rows do not report.
  IEProgressStart(progress, static_cast<int32_t>(std::min<size_t>(perPlane, INT32_MAX)));
  TTIFFBlockWork work;
  for (size_t t = first; t < perPlane && !IEAborted(progress); ++t) {
    const int64_t k = v.Params->TIFF_GetTile >= 0 ? 0 : static_cast<int64_t>(t);
    const int64_t x = (k % across) * v.TileWidth, y = (k / across) * v.TileLength;
    // Tiles listed past the page's height end the loop.
    if (y >= v.Height) break;
    const int32_t tx = static_cast<int32_t>(x), ty = static_cast<int32_t>(y);
    if (planar) {
      std::vector<TBlock> planes;
      for (int32_t c = 0; c < v.SamplesPerPixel; ++c) {
        planes.push_back(
            ReadBlock(r, v, v.TileOffsets, v.TileByteCounts, c * perPlane + t, plain, work, static_cast<size_t>(c)));
      }
      StorePlanarRows(v, bitmap, tx, ty, v.TileWidth, v.TileLength, planes, progress, false, work);
    } else {
      const TBlock data = ReadBlock(r, v, v.TileOffsets, v.TileByteCounts, t, plain, work);
      if (v.Compression == 7) {
        StoreJPEGBlock(v, bitmap, tx, ty, v.TileWidth, v.TileLength, data, progress, false, work);
      } else {
        StoreBlockRows(v, bitmap, tx, ty, v.TileWidth, v.TileLength, data, progress, false, work);
      }
    }
    IEProgressRow(progress);
    // A chosen tile is the only one stored.
    if (v.Params->TIFF_GetTile >= 0) break;
  }
}
